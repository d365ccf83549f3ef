#pragma once

#include "models/date_source.h"
#include "models/duplicate_action.h"
#include "models/sort_mode.h"
#include "models/transfer_run_report.h"

#include <QString>
#include <QStringList>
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
  QString id;           // the creation time in milliseconds since the epoch; never changes
  QString source;       // source folder as passed by the caller
  QString destination;  // destination base folder as passed by the caller
  DuplicateAction duplicateAction = DuplicateAction::skip;
  SortMode sortMode = SortMode::none;
  // What names the date folders of the Date layout: the file's time, or when it was taken.
  DateSource dateSource = DateSource::fileTime;
  QStringList includeExtensions;  // normalized: lower case, leading dot; empty keeps every file
  QStringList excludeFolders;     // normalized: lower case; empty skips none
  bool verifyCopies = false;
  // Made to continue an earlier run of the same transfer (Retry): its first run is a resumed one,
  // finding that run's finished copies as its own and continuing its partial ones.
  bool continuesEarlierRun = false;
  // Leaves out what operating systems put on a card (trash and index folders, ".DS_Store",
  // "._" companions ...), wherever it is.
  bool skipSystemFiles = true;
  // Leaves out every file the import history holds for the same volume, path, size and time:
  // what was imported before, whatever became of its copy since.
  bool onlyNewFiles = false;
  // A second folder every file is copied to as well, in the same layout, from the same reading of
  // the source; empty: none. A file is done when both of its copies are.
  QString backupDestination;
  // The only files to import, as paths relative to `source` with "/" between folders, chosen one
  // by one; empty: every file the filters keep. A chosen file the source no longer holds is
  // reported, not copied (TransferRunReport::missingFiles).
  QStringList selectedFiles;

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
