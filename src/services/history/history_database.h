#pragma once

// What the files of ImportHistory share: the database its copies use, and the way every call runs
// on the history's thread. Used by import_history*.cpp only.

#include "services/history/history_connection.h"
#include "services/history/history_thread.h"
#include "services/history/import_history.h"

#include <QDebug>
#include <QString>

#include <exception>

namespace corvanta {

// What every copy of an ImportHistory shares: the database's path and the thread that uses it.
// When the last copy goes, the thread closes the database (leaving its journal, see Connection)
// and ends. No task handed to the thread holds a copy: the last one never goes on the thread.
struct ImportHistory::Database {
  explicit Database(QString databasePath) : path(std::move(databasePath)) {}

  const QString path;
  import_history::HistoryThread thread;
};

namespace import_history {

// Runs `work` with the connection to the database of `database`, on the history's thread; a
// database found unreadable on the way is set aside and the work tried once more on a new one. What
// still fails, or a database the history leaves alone, gives `fallback`. `failure`, when given, is
// set to why the work failed (the reason of the connection's latest failure during it, or why the
// history leaves the database alone), or emptied when nothing did.
template <typename Result, typename Work>
Result withDatabase(ImportHistory::Database& database, const Result& fallback, QString* failure,
                    const Work& work) {
  const auto failed = [failure](const QString& reason) {
    if (failure != nullptr) {
      *failure = reason;
    }
  };
  const QString& path = database.path;
  HistoryThread& thread = database.thread;
  auto attempts = [&]() -> Result {
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        Connection& connection = thread.connection(path);
        try {
          connection.clearFailure();
          Result result = work(connection);
          failed(connection.lastFailure());
          return result;
        } catch (const Unreadable&) {
          thread.keepAside(path);
        }
      } catch (const import_history::Off& off) {
        failed(off.reason());  // logged once, when the history began to leave it alone
        return fallback;
      } catch (const std::exception& error) {
        qWarning().noquote() << "Import history:" << error.what();
        failed(QString::fromUtf8(error.what()));
        return fallback;
      }
    }
    failed(QStringLiteral("its file is damaged"));
    return fallback;
  };
  return thread.call(attempts);
}

}  // namespace import_history

}  // namespace corvanta
