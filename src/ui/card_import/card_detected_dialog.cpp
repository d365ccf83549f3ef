#include "ui/card_import/card_detected_dialog.h"

#include "models/amount_text.h"
#include "ui/theme.h"
#include "ui/widgets/focus_wheel_combo_box.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

QLabel* textLine(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QString rgba(QRgb color, qreal opacity) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(qRed(color))
      .arg(qGreen(color))
      .arg(qBlue(color))
      .arg(opacity);
}

}  // namespace

CardDetectedDialog::CardDetectedDialog(Inputs inputs, QWidget* page)
    : ModalDialog(tr("SD card detected"), contentWidth, true, page),
      m_inputs(std::move(inputs)),
      m_selectedId(m_inputs.selectedPresetId),
      m_rememberValue(m_inputs.remember),
      m_autoStartValue(m_inputs.autoStartNextTime),
      m_presetList(new FocusWheelComboBox(this)),
      m_warning(textLine(QString(), this)),
      m_newFiles(textLine(QString(), this)),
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
    m_presetList->addItem(preset.name(), preset.id());
  }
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

  m_remember->setObjectName(QStringLiteral("cardRememberPreset"));
  m_autoStart->setObjectName(QStringLiteral("cardAutoStartNextTime"));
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
  connect(m_import, &QPushButton::clicked, this, [this] { importNow(); });
  m_review->setObjectName(QStringLiteral("cardReview"));
  m_review->setAccessibleDescription(tr("See the card's files and pick those to import"));
  theme::makeOutlined(m_review);
  connect(m_review, &QPushButton::clicked, this, [this] {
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
  content->addWidget(m_remember);
  content->addWidget(m_autoStart);
  addAction(m_review);
  addAction(m_ignore);
  addAction(m_import);
  setDefaultButton(m_import);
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

void CardDetectedDialog::selectIndex(int index) {
  if (index >= 0 && index < m_presetList->count()) {
    m_selectedId = m_presetList->itemData(index).toString();
  }
  refresh();
}

void CardDetectedDialog::importReviewed(const QStringList& files) {
  if (!files.isEmpty()) {
    importNow(files);
  }
}

void CardDetectedDialog::importNow(const QStringList& selectedFiles) {
  const std::optional<TransferPreset> preset = selectedPreset();
  if (!preset || !isUsable(*preset) || m_importing) {
    return;
  }
  // Once: a second press while the settings are written would add the job twice.
  m_importing = true;
  refresh();
  Q_EMIT importRequested(
      {*preset, m_rememberValue, m_autoStartValue, m_inputs.fullCard, selectedFiles});
}

void CardDetectedDialog::dismiss() {
  // "Ignore" starts nothing: once "Import now" is under way the job is added, so the dialog
  // cannot be dismissed any more.
  if (!m_importing) {
    finish();
  }
}

QCoro::Task<void> CardDetectedDialog::countFor(const TransferPreset& presetArg) {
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

QString CardDetectedDialog::titleLine(const Inputs& inputs) {
  const QString name =
      inputs.cardName.trimmed().isEmpty() ? inputs.cardRoot : inputs.cardName.trimmed();
  if (!inputs.cardBytes || *inputs.cardBytes <= 0) {
    return name;
  }
  return tr("%1 \u00B7 %2").arg(name, amount_text::size(*inputs.cardBytes));
}

QString CardDetectedDialog::countText(const NewFileCount& count) {
  const QString fresh =
      count.newFiles == 1 ? tr("1 new file") : tr("%1 new files").arg(count.newFiles);
  return tr("%1, %2 imported before").arg(fresh).arg(count.importedBefore);
}

void CardDetectedDialog::recount() {
  const std::optional<TransferPreset> preset = selectedPreset();
  if (m_inputs.countNewFiles && preset && !m_importing) {
    countFor(*preset);  // not awaited: the dialog's count line
  }
}

void CardDetectedDialog::refresh() {
  const bool anyPreset = !m_inputs.presets.isEmpty();
  const std::optional<TransferPreset> preset = selectedPreset();
  m_presetList->setVisible(anyPreset);
  m_presetList->setCurrentIndex(preset ? m_presetList->findData(preset->id()) : -1);
  const bool warn = preset && !isUsable(*preset);
  m_warning->setVisible(warn);
  if (warn) {
    m_warning->setText(noDestinationWarning(preset->name()));
  }
  if (m_inputs.countNewFiles && preset && preset != m_countedPreset) {
    countFor(*preset);  // not awaited: the dialog's count line
  }
  const QSignalBlocker blockRemember(m_remember);
  const QSignalBlocker blockAutoStart(m_autoStart);
  m_remember->setChecked(m_rememberValue);
  m_autoStart->setChecked(m_autoStartValue);
  m_remember->setEnabled(anyPreset);
  m_autoStart->setEnabled(anyPreset);
  m_import->setEnabled(preset && isUsable(*preset) && !m_importing);
  m_review->setEnabled(m_import->isEnabled());
  m_ignore->setEnabled(!m_importing);
  m_presetList->setEnabled(!m_importing);
  m_remember->setEnabled(anyPreset && !m_importing);
  m_autoStart->setEnabled(anyPreset && !m_importing);
  if (isVisible()) {
    relayout();
  }
}

}  // namespace corvanta
