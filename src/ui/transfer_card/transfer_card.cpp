/*
 * Builds the card on which a transfer is set up, and hands quick presets to the engine as jobs.
 * The card's state is the chosen source and destination, the inputs from setInputs() and the
 * preset store's selection; refresh() redraws all of it, on the store's change signal and after a
 * pick or a drop. A flag tells a destination built from a preset from one the user chose, so that
 * a preset without a base folder clears the former and leaves the latter. Picks, drops, quick
 * presets and the look at the backup folder are coroutines nobody awaits: they catch their own
 * exceptions, and check that the card still exists before they touch it after a wait.
 */
#include "ui/transfer_card/transfer_card.h"

#include "corvanta_version.h"
#include "platform/clock.h"
#include "platform/fs/async_fs.h"
#include "platform/fs/io_pool.h"
#include "platform/fs/path_inside.h"
#include "services/presets/destination_template.h"
#include "services/presets/preset_store.h"
#include "services/transfer/job_request.h"
#include "services/transfer/transfer_engine.h"
#include "ui/dialogs/folder_picker.h"
#include "ui/icons.h"
#include "ui/presets/manage_presets_dialog.h"
#include "ui/presets/preset_text.h"
#include "ui/theme.h"
#include "ui/transfer_card/path_tile.h"
#include "ui/transfer_card/preset_dropdown.h"
#include "ui/transfer_card/quick_preset_button.h"
#include "ui/transfer_card/status_line.h"
#include "ui/widgets/badge.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/frameless_scroll.h"
#include "ui/widgets/small_chip_button.h"

#include <QAbstractItemView>
#include <QDebug>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

QLabel* mutedLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QPalette muted = label->palette();
  muted.setColor(QPalette::WindowText, theme::white(theme::secondaryTextOpacity));
  label->setPalette(muted);
  return label;
}

// Takes a widget out of the card at once and deletes it later: it may be the sender of the signal
// that is being handled.
void discard(QWidget* widget) {
  // Hidden first, because a widget without a parent is a window of its own. Leaving the parent
  // also takes it out of the parent's layout, so its place is free before the deletion runs from
  // the event loop.
  widget->hide();
  widget->setParent(nullptr);
  widget->deleteLater();
}

}  // namespace

TransferCard::TransferCard(TransferEngine& engine, PresetStore& presets,
                           std::shared_ptr<FolderPicker> folderPicker, QWidget* parent)
    : TransferCard(engine, presets, std::move(folderPicker), Clock::system(), parent) {}

// Members are initialised in the order the class declares them, not in the order of this list:
// m_body, m_quickSection and m_summary have to be declared before the widgets that take them as
// parent.
TransferCard::TransferCard(TransferEngine& engine, PresetStore& presets,
                           std::shared_ptr<FolderPicker> folderPicker, const Clock& clock,
                           QWidget* parent)
    : QWidget(parent),
      m_engine(engine),
      m_presets(presets),
      m_folderPicker(std::move(folderPicker)),
      m_clock(clock),
      m_scroll(new QScrollArea(this)),
      m_body(new QWidget),
      m_advanced(new QToolButton(m_body)),
      m_statusLine(new StatusLine(m_body)),
      m_dropdown(new PresetDropdown(m_body)),
      m_manage(new SmallChipButton(icons::gear(), tr("Manage"), m_body)),
      m_quickSection(new QWidget(m_body)),
      m_quickRow(new QWidget(m_quickSection)),
      m_sourceTile(new PathTile(icons::sdCard(), tr("Source"), m_body)),
      m_chooseFiles(new QPushButton(tr("Choose files…"), m_body)),
      m_destinationTile(new PathTile(icons::folder(), tr("Destination"), m_body)),
      m_summary(new QWidget(m_body)),
      m_summaryLayout(new FlowLayout(8, m_summary)),
      m_backupWarning(new QLabel(m_body)),
      m_start(new QPushButton(tr("Start Transfer"), m_body)),
      m_queue(new QPushButton(tr("Add to Queue"), m_body)) {
  setObjectName(QStringLiteral("transferCard"));

  auto* title = new QLabel(QStringLiteral(CORVANTA_APP_NAME), m_body);
  title->setObjectName(QStringLiteral("cardTitle"));
  QFont titleFont = title->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
  titleFont.setWeight(QFont::DemiBold);
  title->setFont(titleFont);

  m_advanced->setObjectName(QStringLiteral("advancedButton"));
  m_advanced->setIcon(icons::sliders());
  m_advanced->setIconSize(QSize(20, 20));
  m_advanced->setAutoRaise(true);
  m_advanced->setToolTip(tr("Advanced"));
  m_advanced->setAccessibleName(tr("Advanced"));
  connect(m_advanced, &QToolButton::clicked, this, &TransferCard::openAdvancedRequested);

  auto* subtitle = mutedLabel(tr("Choose a source and destination to start transferring."), m_body);
  subtitle->setObjectName(QStringLiteral("cardSubtitle"));
  subtitle->setWordWrap(true);

  m_statusLine->setObjectName(QStringLiteral("sdStatusLine"));
  m_statusLine->hide();

  m_dropdown->setObjectName(QStringLiteral("presetDropdown"));
  m_dropdown->view()->setAccessibleName(tr("Presets"));
  // Filling the drop-down from refresh() announces no choice, so this runs for the user's own
  // choice and cannot loop through the store's change signal. The preset is selected first,
  // because the destination is then built from the store's selection.
  connect(m_dropdown, &PresetDropdown::presetChosen, this, [this](const QString& id) {
    m_presets.selectPreset(id);  // not awaited: nobody; the choice shows at once, its write later
    applyPresetDestinationIfPossible();
  });
  m_manage->setObjectName(QStringLiteral("managePresetsButton"));
  connect(m_manage, &SmallChipButton::clicked, this, [this] {
    openManagePresets();  // not awaited: the card, through the store's changed
  });

  m_quickSection->setObjectName(QStringLiteral("quickPresets"));
  auto* quickHeading = mutedLabel(tr("Quick presets"), m_quickSection);
  quickHeading->setObjectName(QStringLiteral("quickPresetsHeading"));
  auto* quickGrid = new QGridLayout(m_quickRow);
  quickGrid->setContentsMargins(0, 0, 0, 0);
  quickGrid->setSpacing(quickPresetGap);
  // The stretch counts for a column without a button too, so a single quick preset does not spread
  // over the whole row.
  for (int column = 0; column < quickPresetsPerRow; ++column) {
    quickGrid->setColumnStretch(column, 1);
  }
  auto* quickLayout = new QVBoxLayout(m_quickSection);
  quickLayout->setContentsMargins(0, 0, 0, 0);
  quickLayout->setSpacing(8);
  quickLayout->addWidget(quickHeading);
  quickLayout->addWidget(m_quickRow);

  m_sourceTile->setObjectName(QStringLiteral("sourceTile"));
  m_destinationTile->setObjectName(QStringLiteral("destinationTile"));
  connect(m_sourceTile, &PathTile::clicked, this, [this] {
    pickSource();  // not awaited: the tile it fills
  });
  connect(m_destinationTile, &PathTile::clicked, this, [this] {
    pickDestination();  // not awaited: the tile it fills
  });
  connect(m_sourceTile, &PathTile::pathDropped, this, [this](const QString& path) {
    takeDroppedPath(path, true);  // not awaited: the tile it fills
  });
  connect(m_destinationTile, &PathTile::pathDropped, this, [this](const QString& path) {
    takeDroppedPath(path, false);  // not awaited: the tile it fills
  });
  m_chooseFiles->setObjectName(QStringLiteral("chooseFilesButton"));
  m_chooseFiles->setAccessibleDescription(tr("See the source's files and pick those to import"));
  theme::makeOutlined(m_chooseFiles);
  connect(m_chooseFiles, &QPushButton::clicked, this, [this] { chooseFiles(); });

  m_summary->setObjectName(QStringLiteral("summary"));

  m_backupWarning->setObjectName(QStringLiteral("backupOnSourceWarning"));
  m_backupWarning->setText(
      tr("This preset's backup folder is the source or lies inside it: a second copy there would "
         "be lost with the card. Choose a backup folder on another drive in Manage."));
  m_backupWarning->setWordWrap(true);
  QPalette warning = m_backupWarning->palette();
  warning.setColor(QPalette::WindowText, QColor::fromRgba(theme::dangerRed));
  m_backupWarning->setPalette(warning);
  m_backupWarning->hide();

  m_start->setObjectName(QStringLiteral("startTransferButton"));
  theme::makePrimary(m_start);
  m_queue->setObjectName(QStringLiteral("addToQueueButton"));
  theme::makeOutlined(m_queue);
  // The second click of a double-click would add the same transfer again (under Rename, a whole
  // second copy of the card).
  connect(m_start, &QPushButton::clicked, this, [this] {
    if (m_startRepeats.letThrough()) {
      addJob(true);  // not awaited: the queue, by the job it adds
    }
  });
  connect(m_queue, &QPushButton::clicked, this, [this] {
    if (m_queueRepeats.letThrough()) {
      addJob(false);  // not awaited: the queue, by the job it adds
    }
  });

  auto* header = new QHBoxLayout;
  header->addWidget(title, 1);
  header->addWidget(m_advanced);
  auto* presetRow = new QHBoxLayout;
  presetRow->setSpacing(10);
  presetRow->addWidget(m_dropdown, 1);
  presetRow->addWidget(m_manage);

  auto* layout = new QVBoxLayout(m_body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addLayout(header);
  layout->addWidget(subtitle);
  layout->addWidget(m_statusLine);
  layout->addLayout(presetRow);
  layout->addWidget(m_quickSection);
  auto* sourceRow = new QHBoxLayout;
  sourceRow->setSpacing(10);
  sourceRow->addWidget(m_sourceTile, 1);
  sourceRow->addWidget(m_chooseFiles);
  layout->addLayout(sourceRow);
  layout->addWidget(m_destinationTile);
  layout->addWidget(m_summary);
  layout->addWidget(m_backupWarning);
  layout->addSpacing(4);
  layout->addWidget(m_start);
  layout->addWidget(m_queue);
  layout->addStretch(1);

  setUpFramelessScroll(m_scroll, m_body, QStringLiteral("transferCardScroll"));
  m_body->installEventFilter(this);
  // No layout of its own: the panel around the card asks the card, not a layout, for its height.

  connect(&m_presets, &PresetStore::changed, this, &TransferCard::refresh);
  // Draws what the store already holds; the signal covers later changes. It has to come after the
  // layouts are made, since refreshQuickPresets() uses the grid of m_quickRow.
  refresh();
}

void TransferCard::setInputs(const TransferCardInputs& inputs) {
  m_inputs = inputs;
  // A line of nothing but spaces counts as none: it is trimmed to an empty text and the status is
  // hidden. When this is true the optional holds a value, which the next line relies on.
  const bool hasLine = inputs.sdStatusLine && !inputs.sdStatusLine->trimmed().isEmpty();
  m_statusLine->setText(hasLine ? *inputs.sdStatusLine : QString());
  m_statusLine->setVisible(hasLine);
  refresh();
  heightMayHaveChanged();
}

// Can be called as often as needed: the quick presets and the pills are rebuilt only when they
// differ from what is shown. The backup warning shows the last answer found, and the look started
// at the end calls refresh() again only if that answer has changed.
void TransferCard::refresh() {
  const QList<TransferPreset> presets = m_presets.presets();
  const std::optional<TransferPreset> selected = m_presets.selectedPreset();
  m_dropdown->setPresets(presets, selected ? std::optional(selected->id()) : std::nullopt);
  refreshQuickPresets(presets);
  m_sourceTile->setValue(m_source.value_or(tr("Choose source folder")), !m_source);
  m_chooseFiles->setEnabled(m_source.has_value());
  m_destinationTile->setValue(m_destination.value_or(destinationHint(selected)), !m_destination);
  refreshSummary(selected);
  m_backupWarning->setVisible(m_backupOnSource);
  // Both buttons need a source and a destination, and stay off while the preset's backup folder is
  // known to be on the source.
  const bool ready = m_source && m_destination && !m_backupOnSource;
  m_start->setEnabled(ready);
  m_queue->setEnabled(ready);
  heightMayHaveChanged();
  lookAtBackupPlace();  // not awaited: the card's backup warning
}

// Finds out on the I/O pool whether the selected preset's backup folder is the source or lies
// inside it. Without a preset, a source or a backup folder the path is empty, and the answer is no
// without a look.
QCoro::Task<void> TransferCard::lookAtBackupPlace() {
  const QPointer<TransferCard> self(this);
  try {
    const std::optional<TransferPreset> selected = m_presets.selectedPreset();
    const QString source = m_source.value_or(QString());
    const QString backup =
        selected && m_source
            ? destination_template::buildBackupDestinationForPreset(*selected, source, m_clock)
                  .value_or(QString())
            : QString();
    // The line break keeps the two paths apart: without it, source "/a/b" with backup "/c" and
    // source "/a" with backup "/b/c" would both give "/a/b/c" and pass for the same pair.
    const QString looked = source + u'\n' + backup;
    // The same pair has been looked at or is being looked at now. This return also ends the circle
    // of refresh() starting a look and a changed answer calling refresh().
    if (looked == m_backupPlaceLookedAt) {
      co_return;
    }
    // Noted before the wait, so that a newer look can overrule this one: if the source changes
    // from A to B meanwhile, the look at B writes its own pair here, and the answer for A is
    // dropped when it arrives.
    m_backupPlaceLookedAt = looked;
    bool onSource = false;
    if (!backup.isEmpty()) {
      // The paths are captured by value, because the work runs on another thread while the card
      // may change or go.
      auto look = [source, backup] { return file_ops::isSameOrInside(backup, source); };
      onSource = co_await onIoPool(look);
      if (!self || m_backupPlaceLookedAt != looked) {
        co_return;  // a later look decides
      }
    }
    if (onSource != m_backupOnSource) {
      m_backupOnSource = onSource;
      refresh();
    }
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error while looking at the backup folder:" << error.what();
  }
}

void TransferCard::refreshQuickPresets(const QList<TransferPreset>& presets) {
  // Takes the first presets in the store's order, or all of them when there are fewer than a row
  // holds.
  const QList<TransferPreset> quick = presets.mid(0, quickPresetsPerRow);
  // The sizes are compared first, which keeps the index below inside both lists. Unchanged buttons
  // are kept, since a rebuild on each refresh would lose the keyboard focus and a press in
  // progress.
  bool same = quick.size() == m_quickButtons.size();
  for (qsizetype i = 0; same && i < quick.size(); ++i) {
    same = m_quickButtons[i]->preset() == quick[i];
  }
  // Set before the early return: with no presets and no buttons the two lists are the same, and
  // the section must still be hidden.
  m_quickSection->setVisible(!quick.isEmpty());
  if (same) {
    return;
  }
  for (QuickPresetButton* button : std::as_const(m_quickButtons)) {
    discard(button);
  }
  m_quickButtons.clear();
  // The cast holds because the constructor gives m_quickRow a QGridLayout.
  auto* grid = static_cast<QGridLayout*>(m_quickRow->layout());
  for (qsizetype i = 0; i < quick.size(); ++i) {
    auto* button = new QuickPresetButton(quick[i], m_quickRow);
    button->setObjectName(QStringLiteral("quickPreset%1").arg(i));
    // The button remembers the id, and runQuickPreset() looks the preset up when it is pressed.
    const QString id = quick[i].id();
    // No repeat guard: its first click opens a modal folder picker, which takes the second.
    connect(button, &QuickPresetButton::clicked, this, [this, id] {
      runQuickPreset(id);  // not awaited: the queue, by the job it adds
    });
    // There are never more buttons than columns, so the row comes out as 0 and the column as i.
    grid->addWidget(button, static_cast<int>(i / quickPresetsPerRow),
                    static_cast<int>(i % quickPresetsPerRow));
    button->show();
    m_quickButtons.append(button);
  }
  // New buttons join the end of the focus chain: put them back in reading order.
  QWidget* previous = m_manage;
  for (QuickPresetButton* button : std::as_const(m_quickButtons)) {
    setTabOrder(previous, button);
    previous = button;
  }
  // Without quick presets `previous` is still m_manage, and the source tile follows it directly.
  setTabOrder(previous, m_sourceTile);
}

// Lists the rules a transfer would follow as pills. A selected preset's duplicate and sort choices
// win over the defaults from setInputs(), which count when none is selected.
void TransferCard::refreshSummary(const std::optional<TransferPreset>& selected) {
  QStringList texts;
  texts << tr("Preset: ") + (selected ? selected->name() : tr("None"));
  const DuplicateAction action =
      selected ? selected->duplicateAction() : m_inputs.defaultDuplicateAction;
  texts << tr("Duplicates: ") + prettyEnum(storedName(action));
  texts << tr("Sort: ") + label(selected ? selected->sortMode() : m_inputs.defaultSortMode);
  // The date source matters only when sorting by date, and it gets a pill only when it is the
  // capture time.
  if (selected && selected->sortMode() == SortMode::byDate &&
      selected->dateSource() == DateSource::captureTime) {
    texts << tr("Date: ") + label(DateSource::captureTime);
  }
  if (selected && !selected->includeExtensions().isEmpty()) {
    texts << tr("Ext: ") + shortList(selected->includeExtensions(), 3);
  }
  if (selected && !selected->excludeFolders().isEmpty()) {
    texts << tr("Excl: ") + shortList(selected->excludeFolders(), 2);
  }
  if (selected && selected->onlyNewFiles()) {
    texts << tr("New files only");
  }
  if (selected && !selected->backupDestinationPath().trimmed().isEmpty()) {
    texts << tr("Backup: ") +
                 destination_template::basename(selected->backupDestinationPath().trimmed());
  }
  if (selected && !selected->fileNameTemplate().trimmed().isEmpty()) {
    texts << tr("Names: ") + selected->fileNameTemplate().trimmed();
  }
  if (m_inputs.verifyCopies) {
    texts << tr("Verified");  // the settings switch applies to every transfer started here
  }
  // Any difference rebuilds all the pills: switching verification on adds "Verified", so the lists
  // differ. The first call always builds, as there are no pills yet and the list has at least its
  // preset, duplicates and sort entries.
  if (texts == summary()) {
    return;
  }
  for (Badge* badge : std::as_const(m_badges)) {
    // Deleted at once, unlike the quick preset buttons: no signal of a pill is handled here, so
    // none can be in the middle of sending one.
    delete badge;
  }
  m_badges.clear();
  for (const QString& text : texts) {
    auto* badge = new Badge(text, false, m_summary);
    m_summaryLayout->addWidget(badge);
    badge->show();
    m_badges.append(badge);
  }
}

// Read back from the pills themselves, so refreshSummary() compares with what is really shown.
QStringList TransferCard::summary() const {
  QStringList texts;
  for (const Badge* badge : m_badges) {
    texts << badge->text();
  }
  return texts;
}

// Gives no folder when there is no picker, which the callers treat like a cancelled choice. The
// picker and the request are held by the coroutine itself, so both last until the dialog has
// answered, even if the card goes first.
QCoro::Task<std::optional<QString>> TransferCard::chooseFolder(const char* purpose) {
  if (!m_folderPicker) {
    co_return std::nullopt;
  }
  const std::shared_ptr<FolderPicker> picker = m_folderPicker;
  FolderPickerRequest request;
  request.purpose = QString::fromLatin1(purpose);
  co_return co_await picker->chooseFolder(window(), request);
}

QCoro::Task<void> TransferCard::pickSource() {
  const QPointer<TransferCard> self(this);
  try {
    const std::optional<QString> folder = co_await chooseFolder(folder_purpose::source);
    if (!self || !folder) {
      co_return;
    }
    // Set before the destination is worked out, since that is built from the source.
    m_source = folder;
    applyPresetDestinationIfPossible();
    // Needed although applyPresetDestinationIfPossible() may refresh too: it returns without doing
    // so when the preset has no base folder and there is no computed destination to clear.
    refresh();
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error while choosing the source:" << error.what();
  }
}

QCoro::Task<void> TransferCard::pickDestination() {
  const QPointer<TransferCard> self(this);
  try {
    const std::optional<QString> folder = co_await chooseFolder(folder_purpose::destination);
    if (!self || !folder) {
      co_return;
    }
    m_destination = folder;
    // Marks the folder as the user's own, so that a preset without a base folder leaves it alone.
    // A preset that has one still replaces it the next time the destination is worked out.
    m_destinationComputed = false;
    refresh();
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error while choosing the destination:" << error.what();
  }
}

QCoro::Task<void> TransferCard::takeDroppedPath(const QString& pathArg, bool asSource) {
  // Copied before the first wait, as the signal's string need not outlive it.
  const QString path = pathArg;
  const QPointer<TransferCard> self(this);
  try {
    // A folder is taken as it is; a file stands for the folder it is in.
    QString folder = path;
    // For "/card/DCIM/a.jpg", which is no folder, "/card/DCIM" is tried instead. When that does
    // not exist either, the drop changes nothing.
    if (!co_await async_fs::dirExists(path)) {
      folder = QFileInfo(path).absolutePath();
      if (!self || !co_await async_fs::dirExists(folder)) {
        co_return;
      }
    }
    if (!self) {
      co_return;
    }
    if (asSource) {
      m_source = folder;
      applyPresetDestinationIfPossible();
    } else {
      m_destination = folder;
      m_destinationComputed = false;
    }
    refresh();
  } catch (const std::exception& error) {
    qWarning().noquote() << "Could not take the dropped path:" << error.what();
  }
}

// Brings the destination in line with the selected preset. Without a preset or a base folder, a
// computed destination is cleared and a chosen one stays; with a base folder but no source,
// nothing changes yet; with both, the destination is built anew, over a chosen one as well.
void TransferCard::applyPresetDestinationIfPossible() {
  const std::optional<TransferPreset> selected = m_presets.selectedPreset();
  if (!selected || selected->baseDestinationPath().trimmed().isEmpty()) {
    if (m_destinationComputed) {
      m_destination.reset();
      m_destinationComputed = false;
      refresh();
    }
    return;
  }
  if (!m_source) {
    return;
  }
  m_destination = destination_template::buildDestinationForPreset(*selected, *m_source, m_clock);
  // The preset may yield no destination; the tile then goes back to its hint, and there is nothing
  // computed to clear later.
  m_destinationComputed = m_destination.has_value();
  refresh();
}

// Asks for the source, for a destination if the preset gives none, and for the job code, then adds
// the job. Cancelling any of these ends it with no job added. The preset selected on the card
// stays as it is.
QCoro::Task<void> TransferCard::runQuickPreset(const QString& presetIdArg) {
  const QString presetId = presetIdArg;
  const QPointer<TransferCard> self(this);
  try {
    const std::optional<TransferPreset> found = m_presets.presetWithId(presetId);
    if (!found) {
      co_return;
    }
    // Held by value, so the job follows the preset as it was when the button was pressed, even if
    // the store changes while a dialog is open.
    const TransferPreset preset = *found;
    const std::optional<QString> source = co_await chooseFolder(folder_purpose::source);
    if (!self || !source) {
      co_return;
    }
    JobRequest request = job_request::fromPreset(preset, *source, std::nullopt, m_clock);
    // An empty destination means that the preset could not give one, so the user is asked. The
    // flag also records on the card whose choice the folder was.
    const bool computed = !request.destination.isEmpty();
    if (!computed) {
      const std::optional<QString> chosen = co_await chooseFolder(folder_purpose::destination);
      if (!self || !chosen) {
        co_return;
      }
      request.destination = *chosen;
    }
    // The card takes over the folders before the job code is asked for, so they stay on its tiles
    // even when that question is cancelled.
    m_source = source;
    m_destination = request.destination;
    m_destinationComputed = computed;
    refresh();
    const std::optional<QString> code = co_await askJobCode(preset);
    if (!self || !code) {
      co_return;
    }
    request.jobCode = *code;
    // Read after the dialogs, so the switch counts as it stands when the job is added.
    request.verifyCopies = m_inputs.verifyCopies;
    m_engine.addJob(request, preset.autoStart());
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error in a quick preset:" << error.what();
  }
}

QCoro::Task<void> TransferCard::openManagePresets() {
  const QPointer<TransferCard> self(this);
  try {
    // Drawn over the whole window, so that a click anywhere outside it closes it.
    auto* dialog = new ManagePresetsDialog(m_presets, m_folderPicker, window());
    dialog->open();
    co_await dialog->whenFinished();
    if (self) {
      // The dialog may have changed the selected preset's base folder. The store's change signal
      // only redraws the card, so the destination is worked out again here.
      applyPresetDestinationIfPossible();
    }
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error in the presets dialog:" << error.what();
  }
}

// Asks the body's layout, as the card has none. Wrapped text and the flowing pills take more lines
// on a narrow card, so the height depends on the width; the plain size hint serves a layout
// without that dependence.
int TransferCard::heightForWidth(int width) const {
  const QLayout* layout = m_body->layout();
  return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                     : layout->totalSizeHint().height();
}

QSize TransferCard::sizeHint() const {
  const QSize body = m_body->layout()->totalSizeHint();
  // The height is the one for the preferred width, so that the two belong together.
  return {body.width(), heightForWidth(body.width())};
}

QSize TransferCard::minimumSizeHint() const {
  // The width is what the body needs at least, while the height may shrink to 120 pixels because
  // the body scrolls.
  return {m_body->layout()->totalMinimumSize().width(), 120};
}

// Being queued with the card as its receiver, the call is dropped if the card is destroyed before
// it runs.
void TransferCard::heightMayHaveChanged() {
  // Told once the body's layout has taken the change in: the block around the card then asks
  // for the new height.
  QMetaObject::invokeMethod(this, &QWidget::updateGeometry, Qt::QueuedConnection);
}

void TransferCard::resizeEvent(QResizeEvent*) {
  // The scroll area is placed by hand to fill the card, since no layout does it.
  m_scroll->setGeometry(rect());
}

bool TransferCard::eventFilter(QObject* watched, QEvent* event) {
  // The body's natural height changed (a status line, pills, quick presets): tell the block.
  if (watched == m_body && event->type() == QEvent::LayoutRequest) {
    heightMayHaveChanged();
  }
  // The event is passed on, not consumed: the body needs its LayoutRequest to lay itself out.
  return QWidget::eventFilter(watched, event);
}

}  // namespace corvanta
