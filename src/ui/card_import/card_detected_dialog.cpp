/*
 * Asks which preset to import a newly found card with, and hands the answer to its owner through
 * signals. Handlers change a few member values, and refresh() derives the state of the widgets
 * from them. refresh() also starts the count and the card check, coroutines that nobody awaits: a
 * QPointer tells them that the dialog is gone, a generation number that a newer run has started.
 * Import and eject exclude each other through m_importing and m_ejecting. After importNow() the
 * dialog stays locked until the owner calls importDone() or importCancelled().
 */
#include "ui/card_import/card_detected_dialog.h"

#include "models/amount_text.h"
#include "ui/theme.h"
#include "ui/widgets/focus_wheel_combo_box.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

QLabel* textLine(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Card names, paths, preset names and error texts end up in these labels. Plain text shows
  // markup characters in them as typed, where QLabel's automatic detection could render them.
  label->setTextFormat(Qt::PlainText);
  return label;
}

// A name of nothing but spaces counts as missing, and the card's root stands in for it.
QString cardNameOf(const CardDetectedDialog::Inputs& inputs) {
  const QString name = inputs.cardName.trimmed();
  return name.isEmpty() ? inputs.cardRoot : name;
}

// Takes just the red, green and blue of the color; its own alpha byte is dropped in favour of the
// opacity. warningOrange (0xFFFF9800) with 0.14 gives "rgba(255, 152, 0, 0.14)".
QString rgba(QRgb color, qreal opacity) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(qRed(color))
      .arg(qGreen(color))
      .arg(qBlue(color))
      .arg(opacity);
}

}  // namespace

// The inputs are moved into m_inputs, which the class declares first, so the values after it are
// read from m_inputs and not from the emptied parameter. Moving those members above m_inputs in
// the header would make them read it before it is built.
CardDetectedDialog::CardDetectedDialog(Inputs inputs, QWidget* page)
    : ModalDialog(tr("SD card detected"), contentWidth, true, page),
      m_inputs(std::move(inputs)),
      m_selectedId(m_inputs.selectedPresetId),
      m_rememberValue(m_inputs.remember),
      m_autoStartValue(m_inputs.autoStartNextTime),
      m_presetList(new FocusWheelComboBox(this)),
      m_warning(textLine(QString(), this)),
      m_newFiles(textLine(QString(), this)),
      m_verdict(textLine(QString(), this)),
      m_ejectFailure(textLine(QString(), this)),
      m_eject(new QPushButton(tr("Eject"), this)),
      m_remember(new QCheckBox(tr("Remember this preset for SD cards"), this)),
      m_autoStart(new QCheckBox(tr("Start automatically next time"), this)),
      m_review(new QPushButton(tr("Review…"), this)),
      m_ignore(new QPushButton(tr("Ignore"), this)),
      m_import(new QPushButton(tr("Import now"), this)) {
  setObjectName(QStringLiteral("cardDetectedDialog"));

  // At a glance: which card (its name and size), the one folder that will be imported, and the
  // counts; where the card is mounted is on the title line's tooltip.
  QLabel* label = textLine(titleLine(m_inputs), this);
  label->setObjectName(QStringLiteral("cardLabel"));
  label->setToolTip(m_inputs.cardLabel);
  label->setAccessibleDescription(m_inputs.cardLabel);
  QFont emphasized = label->font();
  emphasized.setPixelSize(15);
  emphasized.setWeight(QFont::DemiBold);
  label->setFont(emphasized);
  QLabel* importRoot = textLine(tr("Folder to import: %1").arg(m_inputs.importRoot), this);
  importRoot->setObjectName(QStringLiteral("importRoot"));
  QPalette palette = importRoot->palette();
  palette.setColor(QPalette::WindowText, theme::white(theme::secondaryTextOpacity));
  importRoot->setPalette(palette);

  m_presetList->setObjectName(QStringLiteral("cardPresetList"));
  m_presetList->setAccessibleName(tr("Preset"));
  m_presetList->view()->setAccessibleName(tr("Presets"));
  for (const TransferPreset& preset : std::as_const(m_inputs.presets)) {
    // The id travels as item data, so that selectIndex() and refresh() can match presets by id
    // even when two share a name.
    m_presetList->addItem(preset.name(), preset.id());
  }
  // activated comes from the user's choice alone, so the setCurrentIndex() call in refresh() does
  // not lead back into selectIndex().
  connect(m_presetList, &QComboBox::activated, this, &CardDetectedDialog::selectIndex);

  m_warning->setObjectName(QStringLiteral("cardPresetWarning"));
  m_warning->setContentsMargins(12, 10, 12, 10);
  m_warning->setStyleSheet(
      QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 10px; "
                     "color: %3; }")
          .arg(rgba(warningOrange, 0.14), rgba(warningOrange, 0.7),
               QColor::fromRgba(0xFFFFCC80).name()));

  m_newFiles->setObjectName(QStringLiteral("cardNewFiles"));
  m_newFiles->hide();
  m_verdict->setObjectName(QStringLiteral("cardVerdict"));
  m_verdict->hide();
  m_unsafeButton = new QPushButton(tr("Show the files"), this);
  m_unsafeButton->setObjectName(QStringLiteral("cardUnsafeFilesButton"));
  m_unsafeButton->setAccessibleName(tr("Show the files that are not safe"));
  m_unsafeButton->setAutoDefault(false);
  m_unsafeButton->setFlat(true);
  m_unsafeButton->hide();
  connect(m_unsafeButton, &QPushButton::clicked, this, &CardDetectedDialog::toggleUnsafeFiles);
  m_unsafeList = new QListWidget(this);
  m_unsafeList->setObjectName(QStringLiteral("cardUnsafeFiles"));
  m_unsafeList->setAccessibleName(tr("Files that are not safe"));
  m_unsafeList->setSelectionMode(QAbstractItemView::NoSelection);
  m_unsafeList->setMaximumHeight(140);
  m_unsafeList->hide();
  m_ejectFailure->setObjectName(QStringLiteral("cardEjectFailure"));
  QPalette failure = m_ejectFailure->palette();
  failure.setColor(QPalette::WindowText, QColor::fromRgba(theme::dangerRed));
  m_ejectFailure->setPalette(failure);
  m_ejectFailure->hide();
  m_eject->setObjectName(QStringLiteral("cardEject"));
  m_eject->setAccessibleName(tr("Eject %1").arg(cardNameOf(m_inputs)));
  m_eject->setAccessibleDescription(
      tr("Unmounts the card and powers its reader off, so that it can be removed"));
  m_eject->setAutoDefault(false);
  theme::makeOutlined(m_eject);
  // Without an eject function the button stays hidden; ejectCard() tests for the function as well.
  m_eject->setVisible(static_cast<bool>(m_inputs.eject));
  connect(m_eject, &QPushButton::clicked, this, [this] {
    ejectCard();  // not awaited: the dialog, which closes or shows why the card stays
  });

  m_remember->setObjectName(QStringLiteral("cardRememberPreset"));
  m_autoStart->setObjectName(QStringLiteral("cardAutoStartNextTime"));
  // The value is stored before refresh() runs, because refresh() writes the stored value back into
  // the check box.
  connect(m_remember, &QCheckBox::toggled, this, [this](bool on) {
    m_rememberValue = on;
    refresh();
  });
  connect(m_autoStart, &QCheckBox::toggled, this, [this](bool on) {
    m_autoStartValue = on;
    refresh();
  });

  m_ignore->setObjectName(QStringLiteral("cardIgnore"));
  m_ignore->setFlat(true);
  m_import->setObjectName(QStringLiteral("cardImportNow"));
  theme::makePrimary(m_import);
  connect(m_ignore, &QPushButton::clicked, this, &CardDetectedDialog::dismiss);
  // The lambda drops the bool that clicked carries and calls importNow() with its default empty
  // list, which stands for every file.
  connect(m_import, &QPushButton::clicked, this, [this] { importNow(); });
  m_review->setObjectName(QStringLiteral("cardReview"));
  m_review->setAccessibleDescription(tr("See the card's files and pick those to import"));
  theme::makeOutlined(m_review);
  connect(m_review, &QPushButton::clicked, this, [this] {
    // The preset is looked up at the click, so the owner gets the current selection. The dialog
    // stays open meanwhile, and the files picked come back through importReviewed().
    if (const std::optional<TransferPreset> preset = selectedPreset();
        preset && isUsable(*preset) && !m_importing) {
      Q_EMIT reviewRequested(*preset);
    }
  });

  QVBoxLayout* content = contentLayout();
  content->addWidget(label);
  content->addWidget(importRoot);
  content->addSpacing(6);
  content->addWidget(m_presetList);
  content->addWidget(m_warning);
  content->addWidget(m_newFiles);
  content->addWidget(m_verdict);
  content->addWidget(m_unsafeButton, 0, Qt::AlignLeft);
  content->addWidget(m_unsafeList);
  content->addWidget(m_ejectFailure);
  content->addWidget(m_remember);
  content->addWidget(m_autoStart);
  addAction(m_eject);
  addAction(m_review);
  addAction(m_ignore);
  addAction(m_import);
  setDefaultButton(m_import);
  // Reading order: the list of files that are not safe, the check boxes, then the buttons from
  // the left.
  setTabOrder(m_presetList, m_unsafeButton);
  setTabOrder(m_unsafeButton, m_unsafeList);
  setTabOrder(m_unsafeList, m_remember);
  setTabOrder(m_autoStart, m_eject);
  setTabOrder(m_eject, m_review);
  // Comes last because it uses the widgets built above and starts the first count and check. A
  // check that finishes at once goes straight on to showUnsafeFiles(), which needs m_unsafeButton
  // and m_unsafeList to exist.
  refresh();
}

bool CardDetectedDialog::isUsable(const TransferPreset& preset) {
  return !preset.baseDestinationPath().trimmed().isEmpty();
}

QString CardDetectedDialog::noDestinationWarning(const QString& presetName) {
  return tr("%1 does not have a saved destination yet. Set a base destination in Manage Presets "
            "before using SD import.")
      .arg(presetName);
}

// Returns a copy found by id. An id that matches none of the presets, such as one remembered for a
// preset since removed, gives the same empty result as no id at all, and refresh() then shows no
// selection and disables the import.
std::optional<TransferPreset> CardDetectedDialog::selectedPreset() const {
  if (!m_selectedId) {
    return std::nullopt;
  }
  for (const TransferPreset& preset : m_inputs.presets) {
    if (preset.id() == *m_selectedId) {
      return preset;
    }
  }
  return std::nullopt;
}

// An index outside the list leaves the selection as it was; refresh() then sets the combo box back
// to it.
void CardDetectedDialog::selectIndex(int index) {
  if (index >= 0 && index < m_presetList->count()) {
    m_selectedId = m_presetList->itemData(index).toString();
  }
  refresh();
}

void CardDetectedDialog::importReviewed(const QStringList& files) {
  // An empty list must stop here: importNow() would hand it on, and the owner reads an empty
  // selectedFiles as the whole card.
  if (!files.isEmpty()) {
    importNow(files);
  }
}

void CardDetectedDialog::importNow(const QStringList& selectedFiles) {
  const std::optional<TransferPreset> preset = selectedPreset();
  // The disabled button does not cover every way in, since importReviewed() calls this directly;
  // the conditions are therefore tested again here.
  if (!preset || !isUsable(*preset) || m_importing || m_ejecting) {
    return;
  }
  // Once: a second press while the settings are written would add the job twice.
  m_importing = true;
  refresh();
  // The lock and the refresh come before the signal, so an owner that answers at once with
  // importCancelled() finds m_importing set and its reset is not overwritten.
  Q_EMIT importRequested(
      {*preset, m_rememberValue, m_autoStartValue, m_inputs.fullCard, selectedFiles});
}

// Releases the lock taken by importNow(). The preset and both check box values were kept in
// members, so they come back as the user left them.
void CardDetectedDialog::importCancelled() {
  m_importing = false;
  refresh();
}

void CardDetectedDialog::dismiss() {
  // "Ignore" starts nothing: once "Import now" is under way the job is added, so the dialog
  // cannot be dismissed any more.
  if (!m_importing) {
    finish();
  }
}

// Runs up to the first co_await inside the caller, so m_countedPreset is already updated when
// refresh() goes on. A count that throws is logged and leaves `count` empty, which hides the line.
QCoro::Task<void> CardDetectedDialog::countFor(const TransferPreset& presetArg) {
  // Callers pass a reference to a local optional that is gone once they return, so the coroutine
  // keeps its own copy across the co_await.
  const TransferPreset preset = presetArg;
  const QPointer<CardDetectedDialog> self(this);
  const int generation = ++m_countGeneration;
  if (preset != m_countedPreset) {
    m_newFiles->setText(tr("Counting new files…"));  // the same preset's recount keeps its count
  }
  m_countedPreset = preset;
  m_newFiles->show();
  std::optional<NewFileCount> count;
  try {
    count = co_await m_inputs.countNewFiles(preset);
  } catch (const std::exception& error) {
    qWarning().noquote() << "Could not count the card's new files:" << error.what();
  }
  // A later selection's count wins; a closed dialog shows nothing.
  if (!self || generation != m_countGeneration) {
    co_return;
  }
  m_newFiles->setVisible(count.has_value());
  if (count) {
    m_newFiles->setText(countText(*count));
  }
  if (isVisible()) {
    relayout();
  }
}

// Built like countFor(), with a generation number of its own, since a change of preset may start a
// new count without a new check. A failure is shown on the verdict line instead of hiding it.
QCoro::Task<void> CardDetectedDialog::checkFor(const TransferPreset& presetArg) {
  const TransferPreset preset = presetArg;
  const QPointer<CardDetectedDialog> self(this);
  const int generation = ++m_verdictGeneration;
  // The waiting text fills an empty line, so it belongs to the first check; a later one leaves the
  // last text in place until its own result arrives.
  if (m_verdict->text().isEmpty()) {
    m_verdict->setText(tr("Checking whether the card is safe to format…"));
  }
  m_verdict->show();
  QString text;
  card_release::CardVerdict verdict;
  try {
    verdict = co_await m_inputs.checkCard(preset);
    text = card_release::verdictText(verdict);
  } catch (const std::exception& error) {
    text = tr("Could not check whether the card is safe to format: %1")
               .arg(QString::fromUtf8(error.what()));
  }
  if (!self || generation != m_verdictGeneration) {
    co_return;
  }
  m_verdict->setText(text);
  // Runs after a failed check too: the list is cleared first, so files from an earlier verdict do
  // not stay beside the error text.
  showUnsafeFiles(verdict);
  if (isVisible()) {
    relayout();
  }
}

// Refills the list while keeping it open or closed as the user left it, except that an empty list
// is closed and its button hidden.
void CardDetectedDialog::showUnsafeFiles(const card_release::CardVerdict& verdict) {
  const QString root = QDir::cleanPath(QDir::fromNativeSeparators(m_inputs.cardRoot));
  // The files by their place on the card ("DCIM/100CANON/IMG_0001.JPG").
  const auto onCard = [&root](const QString& path) {
    const QString cleaned = QDir::cleanPath(QDir::fromNativeSeparators(path));
    // With the root "/media/EOS", the file "/media/EOS/DCIM/IMG_0001.JPG" becomes
    // "DCIM/IMG_0001.JPG". An empty root is handled apart, because QDir would take it as the
    // working directory.
    return root.isEmpty() ? cleaned : QDir(root).relativeFilePath(cleaned);
  };
  QStringList lines;
  for (const QString& file : verdict.unverified) {
    lines.append(onCard(file));
  }
  for (const QString& file : verdict.changed) {
    lines.append(tr("%1 (changed since it was imported)").arg(onCard(file)));
  }
  m_unsafeList->clear();
  m_unsafeList->addItems(lines);
  m_unsafeButton->setVisible(!lines.isEmpty());
  if (lines.isEmpty()) {
    m_unsafeList->hide();
  }
  m_unsafeButton->setText(m_unsafeList->isHidden() ? tr("Show the files") : tr("Hide the files"));
}

void CardDetectedDialog::toggleUnsafeFiles() {
  // isHidden() reports the list's own flag, whereas isVisible() is also false while the dialog
  // itself is not yet shown.
  const bool show = m_unsafeList->isHidden();
  m_unsafeList->setVisible(show);
  m_unsafeButton->setText(show ? tr("Hide the files") : tr("Show the files"));
  m_unsafeButton->setAccessibleName(show ? tr("Hide the files that are not safe")
                                         : tr("Show the files that are not safe"));
  if (isVisible()) {
    relayout();
  }
}

// On success the dialog emits ejected() and closes; on failure it unlocks and shows the reason.
QCoro::Task<void> CardDetectedDialog::ejectCard() {
  if (!m_inputs.eject || m_ejecting || m_importing) {
    co_return;
  }
  const QPointer<CardDetectedDialog> self(this);
  // The function is copied into the coroutine, so that what it captured outlives the dialog if
  // that is destroyed while the eject runs.
  const std::function<QCoro::Task<QString>()> eject = m_inputs.eject;
  m_ejecting = true;
  m_ejectFailure->hide();
  refresh();
  // Success is told by whether this holds a value, not by its text: an empty string still counts
  // as ejected.
  std::optional<QString> removed;
  QString failure;
  try {
    removed = co_await eject();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  if (!self) {
    co_return;
  }
  // Reset before the result is handled, so that refresh() on the failure path enables the buttons
  // again.
  m_ejecting = false;
  if (removed) {
    Q_EMIT ejected(*removed);
    finish();
    co_return;
  }
  m_ejectFailure->setText(failure.isEmpty() ? tr("The card could not be ejected") : failure);
  m_ejectFailure->show();
  refresh();
}

QString CardDetectedDialog::titleLine(const Inputs& inputs) {
  const QString name = cardNameOf(inputs);
  if (!inputs.cardBytes || *inputs.cardBytes <= 0) {
    return name;
  }
  // Both values go into one arg() call, so a "%2" inside a card's name is left alone; with chained
  // calls the size would replace it.
  return tr("%1 \u00B7 %2").arg(name, amount_text::size(*inputs.cardBytes));
}

QString CardDetectedDialog::countText(const NewFileCount& count) {
  const QString fresh =
      count.newFiles == 1 ? tr("1 new file") : tr("%1 new files").arg(count.newFiles);
  return tr("%1, %2 imported before").arg(fresh).arg(count.importedBefore);
}

// Calls the coroutines directly because refresh() would skip a preset that equals m_countedPreset.
// While an import is pending nothing is recounted.
void CardDetectedDialog::recount() {
  const std::optional<TransferPreset> preset = selectedPreset();
  if (m_inputs.countNewFiles && preset && !m_importing) {
    countFor(*preset);  // not awaited: the dialog's count line
  }
  if (m_inputs.checkCard && preset && !m_importing) {
    checkFor(*preset);  // not awaited: the dialog's verdict line
  }
}

void CardDetectedDialog::refresh() {
  const bool anyPreset = !m_inputs.presets.isEmpty();
  const std::optional<TransferPreset> preset = selectedPreset();
  m_presetList->setVisible(anyPreset);
  // An index of -1 leaves the combo box without a current entry.
  m_presetList->setCurrentIndex(preset ? m_presetList->findData(preset->id()) : -1);
  const bool warn = preset && !isUsable(*preset);
  m_warning->setVisible(warn);
  if (warn) {
    m_warning->setText(noDestinationWarning(preset->name()));
  }
  // refresh() runs after many small changes, so work starts just when the preset differs from the
  // last one counted. The check depends on requiredCopies: going from one preset with 2 copies to
  // another with 2 starts a new count but no new check. The check must be decided first, since
  // countFor() overwrites m_countedPreset.
  if (preset && preset != m_countedPreset) {
    if (m_inputs.checkCard &&
        (!m_countedPreset || m_countedPreset->requiredCopies() != preset->requiredCopies())) {
      checkFor(*preset);  // not awaited: the dialog's verdict line
    }
    if (m_inputs.countNewFiles) {
      countFor(*preset);  // not awaited: the dialog's count line
    } else {
      // Without a counter nothing else records the preset, and each later refresh() would start
      // the check again.
      m_countedPreset = preset;
    }
  }
  // setChecked() emits toggled when the state changes, and the handlers call refresh(); blocking
  // the signals keeps this from running inside itself.
  const QSignalBlocker blockRemember(m_remember);
  const QSignalBlocker blockAutoStart(m_autoStart);
  m_remember->setChecked(m_rememberValue);
  m_autoStart->setChecked(m_autoStartValue);
  m_remember->setEnabled(anyPreset);
  m_autoStart->setEnabled(anyPreset);
  m_import->setEnabled(preset && isUsable(*preset) && !m_importing && !m_ejecting);
  // Review follows the import button, so it must come after the line that sets that one.
  m_review->setEnabled(m_import->isEnabled());
  m_ignore->setEnabled(!m_importing);
  m_eject->setEnabled(!m_importing && !m_ejecting);
  m_presetList->setEnabled(!m_importing);
  m_remember->setEnabled(anyPreset && !m_importing);
  m_autoStart->setEnabled(anyPreset && !m_importing);
  // The constructor also gets here, before the dialog is shown, when there is no layout to redo
  // yet.
  if (isVisible()) {
    relayout();
  }
}

}  // namespace corvanta
