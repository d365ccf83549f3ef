#pragma once

#include "models/job_request.h"
#include "models/transfer_run_report.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace corvanta {

// The life state of a job. The positions are stored and compared: never reorder.
enum class TransferStatus {
  queued = 0,
  running = 1,
  paused = 2,
  completed = 3,
  failed = 4,
  cancelled = 5,
};

inline constexpr TransferStatus allTransferStatuses[] = {
    TransferStatus::queued,    TransferStatus::running, TransferStatus::paused,
    TransferStatus::completed, TransferStatus::failed,  TransferStatus::cancelled};

QString storedName(TransferStatus status);
TransferStatus transferStatusFromStoredName(QStringView name, TransferStatus fallback);
// "Queued", "Running", ...
QString label(TransferStatus status);

// Waiting, being executed, or held while being executed.
bool isActive(TransferStatus status);
// Completed, failed or cancelled: the history.
bool isFinished(TransferStatus status);

// The phase texts shown to the user.
namespace phase {
inline const QString queued = QStringLiteral("Queued");
inline const QString scanning = QStringLiteral("Scanning");
inline const QString copying = QStringLiteral("Copying");
inline const QString verifying = QStringLiteral("Verifying");
inline const QString paused = QStringLiteral("Paused");
inline const QString completed = QStringLiteral("Completed");
inline const QString completedVerified = QStringLiteral("Completed (verified)");
inline const QString cancelled = QStringLiteral("Cancelled");
inline const QString failed = QStringLiteral("Failed");
}  // namespace phase

// One transfer, owned by the engine, which alone writes its fields; everyone else reads them.
// The members carry their values at creation.
struct TransferJob {
  QString id;  // the creation time in milliseconds since the epoch; never changes
  // What it was asked to do: its folders and options, with the filter lists cleaned.
  JobRequest request;

  qint64 totalFiles = 0;     // source files that passed the filters
  qint64 copiedFiles = 0;    // files done in the current run (copied, skipped, found complete)
  qint64 verifiedFiles = 0;  // files verified in the current run
  qint64 totalBytes = 0;     // sum of the lengths of the files counted in totalFiles
  qint64 copiedBytes = 0;    // bytes written in this run plus what its start credited
  double progress = 0.0;     // copiedBytes / totalBytes; exactly 1.0 at completion; not clamped
  double speedBytesPerSec = 0.0;
  std::optional<qint64> etaSeconds;  // absent while unknown; 0 at completion

  QString phase = phase::queued;
  TransferStatus status = TransferStatus::queued;
  std::optional<QString> errorMessage;  // why the job failed, or "Cancelled"
  // What its latest run did, once a run has ended; absent before, and in older state files.
  std::optional<TransferRunReport> lastRun;
};

}  // namespace corvanta
