#pragma once

#include "services/history/import_history.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The check of an archive against the history: every verified copy the history records under a
// folder is read again and its digest compared with the one taken when it was made. The command
// line's `history verify` prints it; any front end can run it, as it runs on the I/O pool.
namespace corvanta {

enum class CopyState { intact, changed, missing, unreadable };

// One copy as the check found it.
struct CheckedCopy {
  RecordedCopy copy;
  CopyState state = CopyState::intact;
  // Changed: the length found when it differs from the recorded one (the content is then not
  // read); nothing when the content differs.
  std::optional<qint64> foundSize;
  QString reason;  // unreadable: why, in the system's words
};

// How far the check has come, after each copy.
struct CopyCheckProgress {
  qsizetype filesDone = 0;
  qsizetype files = 0;
  qint64 bytesDone = 0;
  qint64 bytes = 0;
};

struct CopiesChecked {
  // Why the history could not be read; empty when it was (a history that does not exist holds
  // no copies). Nothing was checked when it is set.
  QString historyFailure;
  qsizetype files = 0;  // the verified copies recorded under the folder
  qint64 bytes = 0;     // their recorded lengths together
  qsizetype intact = 0;
  QList<CheckedCopy> problems;  // the others, in the order checked
  bool stopped = false;         // ended before the last copy, as asked
};

// Checks the latest verified record of every copy under `folder` (an absolute, clean path), one
// copy after the other on the I/O pool; `progress`, when set, is called on the event loop after
// each copy. `stopRequested`, when set, is asked on the event loop before each copy: once it says
// yes, the check ends there (`stopped`).
QCoro::Task<CopiesChecked> checkVerifiedCopies(
    const ImportHistory& history, const QString& folder,
    const std::function<void(const CopyCheckProgress&)>& progress,
    const std::function<bool()>& stopRequested = {});

// Reads one copy again and compares it with its record; blocking.
CheckedCopy checkCopy(const RecordedCopy& copy);

}  // namespace corvanta
