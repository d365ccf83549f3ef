#pragma once

#include "models/transfer_job.h"
#include "ui/widgets/repeat_guard.h"

#include <QFrame>

class QLabel;
class QProgressBar;
class QPushButton;

namespace corvanta {

class ElidedLabel;
class TransferEngine;

// One active job of the queue panel, in its rounded card: source and status chip, destination,
// progress bar, file count and percentage, the bytes with the speed and time left, and its
// control buttons. The panel keeps one tile per
// job and updates it in place; a field is touched only when its shown value changed, so a
// progress notification costs the few labels that moved.
class ActiveTile final : public QFrame {
  Q_OBJECT

public:
  static constexpr int progressBarHeight = 8;
  static constexpr int progressSteps = 1000;

  ActiveTile(TransferEngine& engine, QWidget* parent = nullptr);

  void setJob(const TransferJob& job);
  const QString& jobId() const { return m_id; }

  // "Pause", "Resume" or "Start"; hidden for a status without one.
  QPushButton* statusButton() const { return m_statusButton; }
  QPushButton* cancelButton() const { return m_cancel; }

private:
  void onStatusButton();

  TransferEngine& m_engine;
  QString m_id;
  TransferStatus m_status = TransferStatus::queued;
  bool m_drawn = false;
  QString m_jobName;

  ElidedLabel* m_source;
  QLabel* m_chip;
  ElidedLabel* m_destination;
  ElidedLabel* m_backupDestination;
  QProgressBar* m_progress;
  QLabel* m_files;
  QLabel* m_percent;
  QLabel* m_amounts;
  QPushButton* m_statusButton;
  RepeatGuard m_statusRepeats;
  QPushButton* m_cancel;
};

}  // namespace corvanta
