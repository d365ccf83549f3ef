/*
 * Turns an SQLite failure into a short phrase for the user. The overload taking a connection reads
 * its error code and system errno and passes them to the other, which tries the most specific
 * cause first: a full or read-only disk, then the code itself. Codes that only say access failed
 * are explained by looking at the path, with a general phrase as fallback.
 */
#include "services/history/history_failure.h"

#include "platform/fs/file_ops.h"
#include "platform/paths.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>

namespace corvanta::import_history {
namespace {

// What is at the path says why SQLite could not open or write it.
QString placeReason(const QString& path) {
  const file_ops::FileStat stat = file_ops::statPath(path);
  if (stat.isDir) {
    return QStringLiteral("a folder is where its file %1 should be").arg(basename(path));
  }
  if (stat.exists && !QFileInfo(path).isReadable()) {
    return QStringLiteral("its file cannot be read (permission denied)");
  }
  // The folder counts even when the file itself is writable, since SQLite creates its journal
  // beside it.
  if (!QFileInfo(dirname(path)).isWritable()) {
    return QStringLiteral("the data folder is read-only");
  }
  if (stat.exists && !QFileInfo(path).isWritable()) {
    return QStringLiteral("its file is read-only");
  }
  return {};
}

}  // namespace

QString failureReason(int code, int systemError, const QString& path) {
  // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE, 778, gives 10,
  // SQLITE_IOERR.
  const int primary = code & 0xff;
  if (primary == SQLITE_FULL || systemError == ENOSPC
#ifdef EDQUOT
      || systemError == EDQUOT
#endif
  ) {
    return QStringLiteral("the disk is full");
  }
  if (systemError == EROFS) {
    return QStringLiteral("the disk is read-only");
  }
  switch (primary) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return QStringLiteral("its file is damaged");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return QStringLiteral("another process holds it locked");
    case SQLITE_OK:  // a failure that left no code of its own
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_IOERR:
      // Looks at the path as it is now, after the failure; an empty answer leaves the code to
      // decide.
      if (const QString place = placeReason(path); !place.isEmpty()) {
        return place;
      }
      switch (primary) {
        case SQLITE_IOERR:
          return QStringLiteral("a read or write error on the disk");
        case SQLITE_OK:
          return QStringLiteral("its file cannot be written");
        case SQLITE_READONLY:
          return QStringLiteral("it is read-only");
        default:
          return QStringLiteral("its file cannot be opened");
      }
    default:
      return QString::fromUtf8(sqlite3_errstr(code));
  }
}

QString failureReason(sqlite3* connection, const QString& path) {
  if (connection == nullptr) {
    return failureReason(SQLITE_CANTOPEN, 0, path);
  }
  // Both values describe the connection's latest failure, so ask before another call on it
  // replaces them.
  return failureReason(sqlite3_extended_errcode(connection), sqlite3_system_errno(connection),
                       path);
}

}  // namespace corvanta::import_history
