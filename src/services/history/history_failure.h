#pragma once

// Why the import history could not be read or written, in words for the person who imports; used
// by the history's files only.

#include <QString>

struct sqlite3;

namespace corvanta::import_history {

// A short cause ("the disk is full", "the data folder is read-only") of a failure SQLite gave as
// `code` (its result code, extended or not) on the database at `path`; `systemError` is the
// system's error number behind it, 0 when unknown. What SQLite's code leaves open (a file that
// cannot be opened) is told from what is at the path.
QString failureReason(int code, int systemError, const QString& path);
// The same for the latest failure on `connection`.
QString failureReason(sqlite3* connection, const QString& path);

}  // namespace corvanta::import_history
