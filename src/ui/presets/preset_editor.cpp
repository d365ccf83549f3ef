/*
 * Builds a form for one preset and turns its inputs back into a preset value. The constructor
 * creates the controls, then fills them from the given preset or from defaults. Saving first tests
 * the file name template, then builds the preset, and with a backup path waits for a card check
 * before accepting it. An accepted preset goes into m_saved before finish() is called, because
 * openPresetEditor copies it from there when the dialog reports that it has finished. The waits
 * can outlast the editor, so code that resumes after one tests a QPointer before touching widgets
 * or members.
 */
#include "ui/presets/preset_editor.h"

#include "platform/fs/io_pool.h"
#include "platform/paths.h"
#include "services/cards/card_roots.h"
#include "services/transfer/file_name_template.h"
#include "ui/dialogs/dialog_scroll.h"
#include "ui/dialogs/folder_picker.h"
#include "ui/icons.h"
#include "ui/presets/preset_text.h"
#include "ui/theme.h"
#include "ui/widgets/focus_wheel_combo_box.h"
#include "ui/widgets/toggle_switch.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// White text at the given opacity; `scale` multiplies the inherited point size, so 0.9 turns a 10
// pt font into 9 pt. A scale of 1.0 leaves the font untouched, so the label goes on following its
// parent's font.
QLabel* label(const QString& text, qreal opacity, qreal scale, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, theme::white(opacity));
  label->setPalette(palette);
  if (scale != 1.0) {
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
  }
  return label;
}

// A text input under its label; the label names it for a screen reader.
QLineEdit* input(const QString& name, const QString& hint, const QString& objectName,
                 QVBoxLayout* layout, QWidget* parent, QWidget* trailing = nullptr) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(objectName);
  edit->setPlaceholderText(hint);
  edit->setAccessibleName(name);
  auto* caption = label(name, theme::secondaryTextOpacity, 0.9, parent);
  caption->setBuddy(edit);
  layout->addSpacing(4);
  layout->addWidget(caption);
  // With a trailing widget the two share a row, where the stretch of 1 gives the spare width to
  // the input and leaves the button at its own size. Adding the row to the layout also moves both
  // widgets under the layout's parent, which is how the pick buttons, made as children of the
  // dialog, end up among the scrolled fields.
  if (trailing == nullptr) {
    layout->addWidget(edit);
  } else {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(edit, 1);
    row->addWidget(trailing);
    layout->addLayout(row);
  }
  return edit;
}

// A drop-down under a heavier caption, returned without items. The callers add these with an
// integer as item data, and buildPreset reads that data rather than the position or the text, so
// items can be reordered or reworded without changing what is saved.
QComboBox* choice(const QString& heading, const QString& objectName, QVBoxLayout* layout,
                  QWidget* parent) {
  auto* box = new FocusWheelComboBox(parent);
  box->setObjectName(objectName);
  box->setAccessibleName(heading);
  // The popup list is a widget of its own and takes no name from the box, so it is named as well.
  box->view()->setAccessibleName(heading);
  auto* caption = label(heading, 1.0, 1.0, parent);
  QFont font = caption->font();
  font.setWeight(QFont::DemiBold);
  caption->setFont(font);
  caption->setBuddy(box);
  layout->addSpacing(8);
  layout->addWidget(caption);
  layout->addWidget(box);
  return box;
}

}  // namespace

// The order in the body matters: the input pointers have no value until input() or choice()
// returns, so a handler or call that reads one must come after it. The pick buttons are made in
// the initializer list because input() needs them as its trailing widgets. The preset's values go
// in last, once the items to select exist.
PresetEditor::PresetEditor(const std::optional<TransferPreset>& preset,
                           std::shared_ptr<FolderPicker> folderPicker,
                           std::function<QString()> newId, QWidget* page)
    : ModalDialog(preset ? tr("Edit preset") : tr("New preset"), contentWidth, true, page),
      m_original(preset),
      m_folderPicker(std::move(folderPicker)),
      m_newId(std::move(newId)),
      m_pick(new QPushButton(tr("Pick"), this)),
      m_pickBackup(new QPushButton(tr("Pick"), this)),
      m_backupWarning(new QLabel(this)),
      m_autoStart(new ToggleSwitch(this)),
      m_closeIcon(new QToolButton(this)),
      m_cancel(new QPushButton(tr("Cancel"), this)),
      m_save(new QPushButton(tr("Save"), this)) {
  setObjectName(QStringLiteral("presetEditor"));
  // The title shares its row with the close icon: the dialog's own title line stays empty.
  QLabel* ownTitle = titleLabel();
  ownTitle->hide();
  auto* title = new QLabel(ownTitle->text(), this);
  title->setObjectName(QStringLiteral("editorTitle"));
  title->setFont(ownTitle->font());
  title->setWordWrap(true);
  m_closeIcon->setObjectName(QStringLiteral("closeEditorButton"));
  m_closeIcon->setIcon(icons::cross());
  m_closeIcon->setIconSize(QSize(20, 20));
  m_closeIcon->setAutoRaise(true);
  m_closeIcon->setToolTip(tr("Close"));
  // The button shows an icon without text, so a screen reader needs the name given here.
  m_closeIcon->setAccessibleName(tr("Close"));
  connect(m_closeIcon, &QToolButton::clicked, this, &PresetEditor::finish);
  auto* header = new QHBoxLayout;
  header->addWidget(title, 1);
  header->addWidget(m_closeIcon);

  auto* fields = new QWidget;
  auto* form = new QVBoxLayout(fields);
  form->setContentsMargins(0, 0, 6, 0);
  form->setSpacing(4);
  const QString separator(pathSeparator());
  // One arg() call replaces all four %1 marks. With "/" as the separator the hint reads
  // Photos/{YYYY}/{MM}/{DD}/{SOURCE_NAME}.
  const QString templateHint =
      QStringLiteral("Photos%1{YYYY}%1{MM}%1{DD}%1{SOURCE_NAME}").arg(separator);
  m_name = input(tr("Preset name"), QString(), QStringLiteral("presetNameInput"), form, fields);
  m_pick->setObjectName(QStringLiteral("pickBaseButton"));
  m_pick->setAutoDefault(false);
  theme::makeOutlined(m_pick);
  m_base = input(tr("Base destination (optional)"), tr("Choose a folder"),
                 QStringLiteral("baseDestinationInput"), form, fields, m_pick);
  m_pickBackup->setObjectName(QStringLiteral("pickBackupButton"));
  m_pickBackup->setAutoDefault(false);
  // Both pick buttons read "Pick", so this one gets a name that tells them apart when spoken.
  m_pickBackup->setAccessibleName(tr("Pick backup destination"));
  theme::makeOutlined(m_pickBackup);
  m_backup =
      input(tr("Backup destination (optional)"), tr("A second drive, for a copy of each file"),
            QStringLiteral("backupDestinationInput"), form, fields, m_pickBackup);
  m_backup->setAccessibleDescription(
      tr("Every file is also copied here, into the same subfolders, from the same reading of "
         "the card."));
  m_backup->setToolTip(m_backup->accessibleDescription());
  m_backupWarning->setObjectName(QStringLiteral("backupOnCardWarning"));
  m_backupWarning->setText(
      tr("This folder is on a camera card: a second copy there would be lost with the card. "
         "Choose a folder on another drive."));
  m_backupWarning->setWordWrap(true);
  QPalette warning = m_backupWarning->palette();
  warning.setColor(QPalette::WindowText, QColor::fromRgba(theme::dangerRed));
  m_backupWarning->setPalette(warning);
  // Hidden until saveUnlessBackupOnCard finds the folder on a card.
  m_backupWarning->hide();
  form->addWidget(m_backupWarning);
  // The warning was about the path as it stood at the last Save. Typing makes that verdict stale,
  // and the next Save looks at the new path.
  connect(m_backup, &QLineEdit::textEdited, m_backupWarning, &QWidget::hide);
  m_template = input(tr("Subfolder template (optional)"), templateHint,
                     QStringLiteral("templateInput"), form, fields);
  auto* tokens = label(tr("Tokens: {YYYY} {MM} {DD} {DATE} {SOURCE_NAME} {CARD_NAME}"),
                       theme::hintOpacity, 0.85, fields);
  tokens->setObjectName(QStringLiteral("templateTokens"));
  form->addWidget(tokens);
  m_fileNames =
      input(tr("File names (optional)"), QStringLiteral("{YYYY}-{MM}-{DD}_{hh}{mm}{ss}_{NUMBER}"),
            QStringLiteral("fileNameTemplateInput"), form, fields);
  m_fileNames->setAccessibleDescription(
      tr("Tokens: {YYYY} {MM} {DD} {hh} {mm} {ss} {NAME} {NUMBER} {SEQ} {SEQ:n} {CAMERA} "
         "{CARD_NAME} {JOB}. Empty keeps the card's names."));
  // The tooltip takes the token list here, before showFileNameExample replaces the accessible
  // description with the example or the reason for a refusal.
  m_fileNames->setToolTip(m_fileNames->accessibleDescription());
  m_fileNamesExample = label(QString(), theme::hintOpacity, 0.85, fields);
  m_fileNamesExample->setObjectName(QStringLiteral("fileNameExample"));
  m_fileNamesExample->setWordWrap(true);
  form->addWidget(m_fileNamesExample);
  // Connected after the example label is made, because the handler writes into it. The returned
  // verdict is dropped here; save() asks for it again.
  connect(m_fileNames, &QLineEdit::textChanged, this, [this] { showFileNameExample(); });
  m_include =
      input(tr("Include extensions (comma-separated, optional)"),
            QStringLiteral(".cr3,.arw,.jpg,.mp4"), QStringLiteral("includeInput"), form, fields);
  m_exclude = input(tr("Exclude folders (comma-separated, optional)"),
                    QStringLiteral("cache, thumbnails, proxies"), QStringLiteral("excludeInput"),
                    form, fields);

  m_duplicates = choice(tr("Duplicates"), QStringLiteral("duplicatesInput"), form, fields);
  // The enum value travels as item data: findData selects by it below, and buildPreset casts it
  // back.
  for (const DuplicateAction action : allDuplicateActions) {
    m_duplicates->addItem(prettyEnum(storedName(action)), static_cast<int>(action));
  }
  m_sort = choice(tr("Sort"), QStringLiteral("sortInput"), form, fields);
  for (const SortMode mode : allSortModes) {
    // This label() is the overload for a sort mode, which gives the item's text, not the helper
    // above that makes a QLabel.
    m_sort->addItem(label(mode), static_cast<int>(mode));
  }
  // Its own widget, so that the caption and the choice show and hide together.
  m_dateFromField = new QWidget(fields);
  m_dateFromField->setObjectName(QStringLiteral("dateFromField"));
  auto* dateFromLayout = new QVBoxLayout(m_dateFromField);
  dateFromLayout->setContentsMargins(0, 0, 0, 0);
  dateFromLayout->setSpacing(4);
  m_dateFrom =
      choice(tr("Date from"), QStringLiteral("dateFromInput"), dateFromLayout, m_dateFromField);
  for (const DateSource source : allDateSources) {
    m_dateFrom->addItem(label(source), static_cast<int>(source));
  }
  form->addWidget(m_dateFromField);
  // Hiding the field does not reset it: buildPreset stores the date source whatever the sort mode,
  // so switching away from Date and back keeps the choice.
  connect(m_sort, &QComboBox::currentIndexChanged, this, [this] {
    m_dateFromField->setVisible(static_cast<SortMode>(m_sort->currentData().toInt()) ==
                                SortMode::byDate);
  });

  m_onlyNew = new QCheckBox(tr("Only files not imported before"), fields);
  m_onlyNew->setObjectName(QStringLiteral("onlyNewFilesInput"));
  m_onlyNew->setAccessibleName(m_onlyNew->text());
  m_onlyNew->setAccessibleDescription(
      tr("Files this computer already imported from the same card are left out, even when "
         "their copies were deleted since."));
  m_onlyNew->setToolTip(m_onlyNew->accessibleDescription());
  form->addSpacing(10);
  form->addWidget(m_onlyNew);

  // What "safe to format" asks of a card imported with this preset; the first choice follows
  // the backup destination, as a preset without the key does.
  m_requiredCopies =
      choice(tr("Safe to format needs"), QStringLiteral("requiredCopiesInput"), form, fields);
  // The data 0 stands for "no number stored": buildPreset then leaves requiredCopies unset, and a
  // preset without a number selects this item again.
  m_requiredCopies->addItem(tr("Verified copies on every drive used (2 with a backup, else 1)"), 0);
  m_requiredCopies->addItem(tr("Verified copies on 1 drive"), 1);
  m_requiredCopies->addItem(tr("Verified copies on 2 drives"), 2);
  m_ejectWhenDone = new QCheckBox(tr("Eject the card when the import is done"), fields);
  m_ejectWhenDone->setObjectName(QStringLiteral("ejectWhenDoneInput"));
  m_ejectWhenDone->setAccessibleName(m_ejectWhenDone->text());
  m_ejectWhenDone->setAccessibleDescription(
      tr("Once every file is copied (and verified, when verification is on) and no other job "
         "in the queue reads the card, it is ejected."));
  m_ejectWhenDone->setToolTip(m_ejectWhenDone->accessibleDescription());
  form->addSpacing(6);
  form->addWidget(m_ejectWhenDone);

  m_autoStart->setObjectName(QStringLiteral("autoStartSwitch"));
  // The editor's own field: a flip takes effect at once, saved with the preset.
  connect(m_autoStart, &ToggleSwitch::flipRequested, m_autoStart, &ToggleSwitch::setChecked);
  m_autoStart->setAccessibleName(tr("Auto-start"));
  const QString intention = tr("Preset intention; you can still Add to Queue manually.");
  // What the switch decides, where the subtitle alone leaves it open.
  const QString decides =
      tr("Card imports and quick presets with this preset start at once; "
         "otherwise they wait in the queue until you press Start");
  // The tooltip shows `decides` without a full stop, so the full stop is added here, where it ends
  // a run of sentences.
  m_autoStart->setAccessibleDescription(intention + u' ' + decides + u'.');
  m_autoStart->setToolTip(decides);
  auto* switchTexts = new QVBoxLayout;
  switchTexts->setSpacing(2);
  QLabel* switchLabel = label(tr("Auto-start"), 1.0, 1.0, fields);
  switchLabel->setToolTip(decides);
  switchTexts->addWidget(switchLabel);
  auto* subtitle = label(intention, theme::tertiaryTextOpacity, 0.9, fields);
  subtitle->setToolTip(decides);
  subtitle->setWordWrap(true);
  switchTexts->addWidget(subtitle);
  auto* switchRow = new QHBoxLayout;
  switchRow->addLayout(switchTexts, 1);
  switchRow->addWidget(m_autoStart, 0, Qt::AlignVCenter);
  form->addSpacing(12);
  form->addLayout(switchRow);
  // Takes up spare height at the bottom, so that the fields stay together at the top.
  form->addStretch(1);

  QScrollArea* scroll =
      makeDialogScroll(fields, fieldsHeight, QStringLiteral("editorScroll"), this);

  m_cancel->setObjectName(QStringLiteral("cancelEditorButton"));
  m_cancel->setProperty("flat", true);
  m_cancel->setAutoDefault(false);
  m_save->setObjectName(QStringLiteral("saveEditorButton"));
  m_save->setAutoDefault(false);
  theme::makePrimary(m_save);
  connect(m_cancel, &QPushButton::clicked, this, &PresetEditor::finish);
  connect(m_save, &QPushButton::clicked, this, &PresetEditor::save);
  connect(m_pick, &QPushButton::clicked, this, [this] {
    pickBase();  // not awaited: the field it fills
  });
  connect(m_pickBackup, &QPushButton::clicked, this, [this] {
    pickBackup();  // not awaited: the field it fills
  });

  // The header is outside the scroll area, so the title and the close icon stay in view while the
  // fields scroll. The scroll area's stretch gives it the spare height.
  contentLayout()->addLayout(header);
  contentLayout()->addWidget(scroll, 1);
  addAction(m_cancel);
  addAction(m_save);
  setDefaultButton(m_save);

  // Only the text inputs and on/off settings are skipped for a new preset, which starts with them
  // empty and off. The drop-downs are set below in both cases, as they need a default.
  if (preset) {
    m_name->setText(preset->name());
    m_base->setText(preset->baseDestinationPath());
    m_backup->setText(preset->backupDestinationPath());
    m_template->setText(preset->destinationSubfolderTemplate());
    m_fileNames->setText(preset->fileNameTemplate());
    // Lists are shown as one comma-separated line, for example .cr3,.jpg, and buildPreset parses
    // that line back into a list.
    m_include->setText(preset->includeExtensions().join(u','));
    m_exclude->setText(preset->excludeFolders().join(u','));
    m_autoStart->setChecked(preset->autoStart());
    m_onlyNew->setChecked(preset->onlyNewFiles());
    m_ejectWhenDone->setChecked(preset->ejectWhenDone());
  }
  // A stored 2 selects the item whose data is 2; a preset with no number, or no preset at all,
  // gives 0 and so the first item.
  const int copies = preset ? preset->fields().requiredCopies.value_or(0) : 0;
  m_requiredCopies->setCurrentIndex(m_requiredCopies->findData(copies));
  const DuplicateAction action = preset ? preset->duplicateAction() : DuplicateAction::rename;
  const SortMode mode = preset ? preset->sortMode() : SortMode::none;
  const DateSource dateSource = preset ? preset->dateSource() : DateSource::fileTime;
  m_duplicates->setCurrentIndex(m_duplicates->findData(static_cast<int>(action)));
  m_sort->setCurrentIndex(m_sort->findData(static_cast<int>(mode)));
  m_dateFrom->setCurrentIndex(m_dateFrom->findData(static_cast<int>(dateSource)));
  // Set directly, because setCurrentIndex emits no signal when the index is already the wanted
  // one, and the handler above would then not have run.
  m_dateFromField->setVisible(mode == SortMode::byDate);
  // Needed for an empty template: no textChanged comes when the text does not change, and the
  // example line would stay blank.
  showFileNameExample();
  // Reading order, whatever the order the controls were made in.
  setTabOrder(m_sort, m_dateFrom);
  setTabOrder(m_dateFrom, m_onlyNew);
  setTabOrder(m_onlyNew, m_requiredCopies);
  setTabOrder(m_requiredCopies, m_ejectWhenDone);
  setTabOrder(m_ejectWhenDone, m_autoStart);
}

// Either finishes the editor with a preset or leaves it open with the reason on show. Without a
// backup path this happens at once; with one, the decision is left to saveUnlessBackupOnCard.
void PresetEditor::save() {
  // A second click during the card check would start another check and could finish the editor
  // twice.
  if (isFinished() || m_lookingAtBackup) {
    return;
  }
  // Tested again at the moment of saving; the reason is already in the label under the input, so
  // moving the focus there is enough.
  if (!showFileNameExample()) {
    m_fileNames->setFocus(Qt::OtherFocusReason);
    return;
  }
  const TransferPreset preset = buildPreset();
  if (!preset.backupDestinationPath().isEmpty()) {
    saveUnlessBackupOnCard(preset);  // not awaited: the editor, which it closes or warns in
    return;
  }
  // Must come before finish(): the handler in openPresetEditor copies savedPreset() when the
  // dialog finishes, and would otherwise find none.
  m_saved = preset;
  finish();
}

// Looks up whether the backup folder is on a camera card, then saves or warns. The preset was
// built before the wait, so what is typed while the check runs is not part of what gets saved.
QCoro::Task<void> PresetEditor::saveUnlessBackupOnCard(const TransferPreset& presetArg) {
  // Copied before the first wait: the argument refers to a local of save(), which returns as soon
  // as this coroutine is suspended.
  const TransferPreset preset = presetArg;
  const QPointer<PresetEditor> self(this);
  // Makes save() return early until the check is over. It has to be cleared on success and on
  // failure alike, or Save would stay without effect.
  m_lookingAtBackup = true;
  try {
    // The path is captured by value, so the check does not depend on the editor or its input still
    // being there.
    auto look = [backup = preset.backupDestinationPath()] {
      return card_roots::isOnCameraCard(backup);
    };
    const bool onCard = co_await onIoPool(look);
    // The editor may have been deleted during the wait, and even clearing the flag would then
    // write to freed memory.
    if (!self) {
      co_return;
    }
    m_lookingAtBackup = false;
    if (onCard) {
      m_backupWarning->show();
      m_backup->setFocus(Qt::OtherFocusReason);
    } else if (!isFinished()) {
      // Reached only if the editor was not closed meanwhile: after a Cancel during the check,
      // m_saved stays empty and the cancellation stands.
      m_saved = preset;
      finish();
    }
  } catch (const std::exception& error) {
    // A failed check saves nothing. The editor stays open, and with the flag cleared Save can be
    // tried again.
    qCritical().noquote() << "Unhandled error while saving a preset:" << error.what();
    if (self) {
      m_lookingAtBackup = false;
    }
  }
}

// Reads the inputs as they stand and does not test the file name template, which save() does
// first. For a new preset each call asks m_newId again, so a Save repeated after the card warning
// builds its preset with a newly requested id.
TransferPreset PresetEditor::buildPreset() const {
  TransferPreset::Fields fields;
  if (m_original) {
    // The id and these three flags have no input in the form, so they are carried over from the
    // preset being edited; a changed id would keep the store from matching the edit to its preset.
    fields.id = m_original->id();
    fields.isSystemPreset = m_original->isSystemPreset();
    fields.isEditable = m_original->isEditable();
    fields.isDeletable = m_original->isDeletable();
  } else {
    // Calling an empty std::function throws, so without a source of ids the id is left empty.
    fields.id = m_newId ? m_newId() : QString();
  }
  const QString name = m_name->text().trimmed();
  // A name of nothing but spaces is empty after trimming and becomes "Preset".
  fields.name = name.isEmpty() ? tr("Preset") : name;
  fields.duplicateAction = static_cast<DuplicateAction>(m_duplicates->currentData().toInt());
  fields.sortMode = static_cast<SortMode>(m_sort->currentData().toInt());
  fields.dateSource = static_cast<DateSource>(m_dateFrom->currentData().toInt());
  fields.baseDestinationPath = m_base->text().trimmed();
  fields.backupDestinationPath = m_backup->text().trimmed();
  fields.destinationSubfolderTemplate = m_template->text().trimmed();
  fields.fileNameTemplate = m_fileNames->text().trimmed();
  fields.includeExtensions = parseExtensions(m_include->text());
  fields.excludeFolders = parseFolders(m_exclude->text());
  fields.autoStart = m_autoStart->isChecked();
  fields.onlyNewFiles = m_onlyNew->isChecked();
  // 1 and 2 are stored as they are; 0 leaves the field unset, so the need goes on following the
  // backup destination.
  if (const int copies = m_requiredCopies->currentData().toInt(); copies > 0) {
    fields.requiredCopies = copies;
  }
  fields.ejectWhenDone = m_ejectWhenDone->isChecked();
  return TransferPreset(std::move(fields));
}

// Runs on each change of the template, once from the constructor and again on Save. An empty
// template is accepted and means that the card's names are kept.
bool PresetEditor::showFileNameExample() {
  const QString text = m_fileNames->text().trimmed();
  QPalette palette = m_fileNamesExample->palette();
  // Starts from the normal colour each time, so the red of an earlier refusal goes away once the
  // template is accepted.
  palette.setColor(QPalette::WindowText, theme::white(theme::hintOpacity));
  bool accepted = true;
  if (text.isEmpty()) {
    m_fileNamesExample->setText(tr("The copies keep the card's names."));
  } else {
    const auto parsed = file_name_template::parse(text);
    // The parse result holds either a reason for refusal or a template. When get_if finds no
    // reason, the std::get below therefore cannot throw.
    if (const auto* reason = std::get_if<QString>(&parsed)) {
      m_fileNamesExample->setText(*reason);
      palette.setColor(QPalette::WindowText, QColor::fromRgba(theme::dangerRed));
      accepted = false;
    } else {
      m_fileNamesExample->setText(
          file_name_template::example(std::get<file_name_template::Template>(parsed)));
    }
  }
  m_fileNamesExample->setPalette(palette);
  // Lets a screen reader on the input give the same example or reason that is shown beneath it.
  m_fileNames->setAccessibleDescription(m_fileNamesExample->text());
  return accepted;
}

// This and pickBackup differ only in the input they fill and the purpose they pass on; pickInto
// does the work.
QCoro::Task<void> PresetEditor::pickBase() {
  co_await pickInto(m_base, folder_purpose::presetBase);
}

QCoro::Task<void> PresetEditor::pickBackup() {
  co_await pickInto(m_backup, folder_purpose::presetBackup);
}

// Awaits a folder from the picker and writes it into the input. Without a picker it does nothing,
// and a failure is logged here, since the button handlers do not await the task.
QCoro::Task<void> PresetEditor::pickInto(QLineEdit* inputArg, const char* purpose) {
  if (!m_folderPicker) {
    co_return;
  }
  // Both are held across the wait: the QPointer turns null if the input is deleted, and the shared
  // pointer keeps the picker alive even if the editor, and its member, are gone.
  const QPointer<QLineEdit> input(inputArg);
  const std::shared_ptr<FolderPicker> picker = m_folderPicker;
  try {
    FolderPickerRequest request;
    request.purpose = QString::fromLatin1(purpose);
    const std::optional<QString> folder = co_await picker->chooseFolder(this, request);
    // No folder means that none was chosen, and the text already in the input is kept.
    if (input && folder) {
      input->setText(*folder);
    }
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error while choosing a folder:" << error.what();
  }
}

QCoro::Task<std::optional<TransferPreset>> PresetEditor::openPresetEditor(
    QWidget* page, const std::optional<TransferPreset>& presetArg,
    const std::shared_ptr<FolderPicker>& folderPickerArg, const std::function<QString()>& newId) {
  // The reference arguments are used up here, before the first wait, so unlike in
  // saveUnlessBackupOnCard they need no copies.
  auto* editor = new PresetEditor(presetArg, folderPickerArg, newId, page);
  // Taken when it finishes: the editor is deleted before the awaiting side resumes.
  const auto saved = std::make_shared<std::optional<TransferPreset>>();
  // The handler shares ownership of the result with this coroutine, so neither depends on the
  // other's lifetime. It copies whatever m_saved holds: a preset after Save, none after Cancel.
  QObject::connect(editor, &ModalDialog::finished, editor,
                   [editor, saved] { *saved = editor->savedPreset(); });
  editor->open();
  editor->nameInput()->setFocus(Qt::PopupFocusReason);
  co_await editor->whenFinished();
  // Reads the shared result and not the editor, which no longer exists at this point.
  co_return *saved;
}

}  // namespace corvanta
