/*
 * Draws one active transfer job as a card and passes its two buttons on to the transfer engine.
 * The constructor builds and arranges the widgets once; after that setJob copies each new snapshot
 * of the job into them. It also remembers the job's id and status, and the buttons act on those,
 * so setJob has to run before a click can reach a job. The chip, the button texts and the
 * accessible names depend only on status and job name, and are redone only when one of these
 * changes.
 */
#include "ui/queue/active_tile.h"

#include "services/transfer/transfer_engine.h"
#include "ui/queue/queue_parts.h"
#include "ui/theme.h"
#include "ui/widgets/elided_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvanta {

namespace {

// What the tile takes from the status alone; setJob applies all three parts together.
struct StatusLook {
  QString chip;
  QColor color;
  QString button;  // empty: no status button
};

StatusLook lookOf(TransferStatus status) {
  switch (status) {
    case TransferStatus::running:
      return {ActiveTile::tr("Running"), QColor::fromRgba(queue::greenAccent),
              ActiveTile::tr("Pause")};
    case TransferStatus::paused:
      return {ActiveTile::tr("Paused"), QColor::fromRgba(queue::amberAccent),
              ActiveTile::tr("Resume")};
    case TransferStatus::queued:
      return {ActiveTile::tr("Queued"), QColor::fromRgba(queue::lightBlueAccent),
              ActiveTile::tr("Start")};
    // The empty button text makes setJob hide the status button, so a status without an operation
    // offers none.
    default:
      return {ActiveTile::tr("Active"), theme::white(theme::secondaryTextOpacity), QString()};
  }
}

void setTextIfChanged(QLabel* label, const QString& text) {
  if (label->text() != text) {
    label->setText(text);
  }
}

}  // namespace

// The engine is kept by reference and must outlive the tile. The child widgets belong to the tile
// through their parent.
ActiveTile::ActiveTile(TransferEngine& engine, QWidget* parent)
    : QFrame(parent),
      m_engine(engine),
      m_source(new ElidedLabel(this)),
      m_chip(new QLabel(this)),
      m_destination(new ElidedLabel(this)),
      m_backupDestination(new ElidedLabel(this)),
      m_progress(new QProgressBar(this)),
      m_files(new QLabel(this)),
      m_percent(new QLabel(this)),
      m_amounts(new QLabel(this)),
      m_statusButton(queue::makeSmallButton(QString(), false, this)),
      m_cancel(queue::makeSmallButton(tr("Cancel"), true, this)) {
  setObjectName(QStringLiteral("activeTile"));
  // The card's rule names the object because QLabel is itself a QFrame: a plain QFrame rule would
  // draw the background and border around the labels too. It stops matching if the object name set
  // above changes.
  setStyleSheet(QStringLiteral(
      "QFrame#activeTile { background: rgba(255, 255, 255, 0.05); border: 1px solid "
      "rgba(255, 255, 255, 0.08); border-radius: 12px; }"
      "QProgressBar { background: rgba(255, 255, 255, 0.10); border: none; border-radius: 4px; }"
      "QProgressBar::chunk { border-radius: 4px; background: qlineargradient(x1:0, y1:0, x2:1, "
      "y2:0, stop:0 #7C3AED, stop:1 #06B6D4); }"));
  m_source->setObjectName(QStringLiteral("tileSource"));
  QFont bold = m_source->font();
  bold.setWeight(QFont::DemiBold);
  m_source->setFont(bold);
  m_chip->setObjectName(QStringLiteral("statusChip"));
  m_destination->setObjectName(QStringLiteral("tileDestination"));
  queue::setTextColor(m_destination, theme::white(theme::tertiaryTextOpacity));
  m_backupDestination->setObjectName(QStringLiteral("tileBackupDestination"));
  queue::setTextColor(m_backupDestination, theme::white(theme::tertiaryTextOpacity));
  // A hidden widget takes no room in the layout, so a job without a backup destination leaves no
  // blank line.
  m_backupDestination->hide();
  m_progress->setObjectName(QStringLiteral("tileProgress"));
  m_progress->setRange(0, progressSteps);
  m_progress->setTextVisible(false);
  m_progress->setFixedHeight(progressBarHeight);
  m_files->setObjectName(QStringLiteral("tileFiles"));
  m_percent->setObjectName(QStringLiteral("tilePercent"));
  queue::setTextColor(m_files, theme::white(theme::secondaryTextOpacity));
  queue::setTextColor(m_percent, theme::white(theme::secondaryTextOpacity));
  m_amounts->setObjectName(QStringLiteral("tileAmounts"));
  queue::setTextColor(m_amounts, theme::white(theme::tertiaryTextOpacity));
  m_amounts->hide();
  m_statusButton->setObjectName(QStringLiteral("tileStatusButton"));
  m_cancel->setObjectName(QStringLiteral("tileCancelButton"));
  // A double-click on Pause would pause and resume at once.
  connect(m_statusButton, &QPushButton::clicked, this, [this] {
    if (m_statusRepeats.letThrough()) {
      onStatusButton();
    }
  });
  // The id is read at the click, so this cancels the job last given to setJob.
  connect(m_cancel, &QPushButton::clicked, this, [this] { m_engine.cancelJob(m_id); });

  auto* top = new QHBoxLayout;
  top->setSpacing(10);
  // The source takes the spare width and the chip keeps its own size.
  top->addWidget(m_source, 1);
  top->addWidget(m_chip);
  auto* counts = new QHBoxLayout;
  counts->addWidget(m_files);
  counts->addStretch(1);
  counts->addWidget(m_percent);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_statusButton);
  buttons->addStretch(1);
  buttons->addWidget(m_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 12, 14, 12);
  layout->setSpacing(6);
  layout->addLayout(top);
  layout->addWidget(m_destination);
  layout->addWidget(m_backupDestination);
  layout->addSpacing(2);
  layout->addWidget(m_progress);
  layout->addLayout(counts);
  layout->addWidget(m_amounts);
  layout->addLayout(buttons);
}

// Safe to repeat with the same job: the id, paths and progress are refreshed each time, the status
// part only when needed.
void ActiveTile::setJob(const TransferJob& job) {
  m_id = job.id;
  m_source->setFullText(job.request.source);
  m_destination->setFullText(job.request.destination);
  if (!job.request.backupDestination.isEmpty()) {
    m_backupDestination->setFullText(queue::backupLabel(job.request.backupDestination));
  }
  m_backupDestination->setVisible(!job.request.backupDestination.isEmpty());
  // NaN is caught first because std::clamp would hand it through and rounding it gives no usable
  // number. A progress of 0.4567 becomes step 457 of 1000, and 1.2 is held at 1000.
  const double fraction = std::isnan(job.progress) ? 0.0 : std::clamp(job.progress, 0.0, 1.0);
  const int value = static_cast<int>(std::lround(fraction * progressSteps));
  if (m_progress->value() != value) {
    m_progress->setValue(value);
  }
  setTextIfChanged(m_files, queue::filesText(job.copiedFiles, job.totalFiles));
  setTextIfChanged(m_percent, QStringLiteral("%1%").arg(queue::percent(job.progress)));
  const QString amounts = queue::amountsText(job);
  setTextIfChanged(m_amounts, amounts);
  // True when the label is shown without text or hidden with some. isVisibleTo asks about the
  // label's own state, so the test also works while the tile itself is not on screen.
  if (m_amounts->isVisibleTo(this) == amounts.isEmpty()) {
    m_amounts->setVisible(!amounts.isEmpty());
  }

  const QString name = queue::jobName(job);
  // m_drawn forces the first pass: m_status starts as queued and the name empty, so a first job
  // that matched both would otherwise leave the chip blank.
  if (m_drawn && job.status == m_status && name == m_jobName) {
    return;
  }
  m_drawn = true;
  m_status = job.status;
  m_jobName = name;
  const StatusLook look = lookOf(job.status);
  m_chip->setText(look.chip);
  queue::styleStatusChip(m_chip, look.color);
  m_statusButton->setText(look.button);
  // With the job's name added, a screen reader can tell the "Pause" buttons of several tiles
  // apart.
  m_statusButton->setAccessibleName(look.button + u' ' + name);
  m_statusButton->setVisible(!look.button.isEmpty());
  m_cancel->setAccessibleName(tr("Cancel") + u' ' + name);
}

// Each case must do what lookOf's button text says for the same status, so the two switches change
// together.
void ActiveTile::onStatusButton() {
  // The operation of the status the tile was drawn for.
  switch (m_status) {
    case TransferStatus::running:
      m_engine.pauseJob(m_id);
      break;
    case TransferStatus::paused:
      m_engine.resumeJob(m_id);
      break;
    case TransferStatus::queued:
      m_engine.startJob(m_id);
      break;
    default:
      break;
  }
}

}  // namespace corvanta
