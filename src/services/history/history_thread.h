#pragma once

// The import history's own thread; used by import_history.cpp only.

#include "services/history/history_connection.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace corvanta::import_history {

// The thread on which the history's databases are opened and used, one task at a time: a thread
// of the history's own keeps a connection open from call to call, whichever thread of the I/O
// pool makes the call, where opening and closing for each call would read the schema and the
// journal every time. One task at a time also keeps a database found unreadable from being used
// while it is replaced.
//
// Each ImportHistory (with its copies) owns one: the thread starts with its first task and is
// joined when the ImportHistory goes, or earlier by `stop` (the app's and the command line's
// ordered shutdowns), closing what is still open. So no thread of the history outlives `main`: a
// thread still running while the C++ runtime ends the process can hold it up for good. A database
// stays open until then, or until the thread has had no task for a while, when its journal is
// folded back into the file.
class HistoryThread final {
public:
  HistoryThread() = default;
  // Stops the thread (see `stop`); never on the thread itself, whose tasks hold no owner of it.
  ~HistoryThread();
  HistoryThread(const HistoryThread&) = delete;
  HistoryThread& operator=(const HistoryThread&) = delete;

  // Runs `task` on the thread after the tasks handed over before it.
  void post(std::function<void()> task);

  // Runs `work` on the thread and returns its result, or throws its exception; called on the
  // thread itself, runs it at once.
  template <typename Work>
  std::invoke_result_t<const Work&> call(const Work& work) {
    using Result = std::invoke_result_t<const Work&>;
    if (isCurrent()) {
      return work();
    }
    auto task = std::make_shared<std::packaged_task<Result()>>([&work] { return work(); });
    std::future<Result> result = task->get_future();
    post([task] { (*task)(); });
    return result.get();
  }

  // Whether the calling thread is this history's thread.
  bool isCurrent() const;
  bool isRunning();

  // On the thread: the connection to the database at `path`, opened when none is open or the file
  // it has open is no longer the one at the path. Throws when the database cannot be opened, and
  // Off while the history leaves it alone (see `keepAside`).
  Connection& connection(const QString& path);
  // On the thread: sets the database at `path`, found unreadable through its connection, aside
  // (Connection::keepAside) and closes it. When it is to be left as it is, the history leaves it
  // alone until it is closed or has been idle for a while, saying so once, and this throws Off.
  void keepAside(const QString& path);
  // On the thread: closes the connection to the database at `path`, if one is open.
  void close(const QString& path);

  // Ends the thread and waits for it, once the tasks handed over before have run, closing every
  // database; a later task starts it again. Blocks: for the I/O pool, or once the event loop is
  // done. On the thread itself it does nothing.
  void stop();

private:
  void loop();
  void leaveAlone(const QString& path, const Off& off);

  std::mutex m_lifecycle;  // held while the thread is started or ended
  std::mutex m_mutex;      // guards the queue and the flags
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_tasks;
  bool m_running = false;
  bool m_stopping = false;
  // A thread joined for real when it ends (a QThread's `wait` returns before the system's thread
  // has ended on some systems).
  std::thread m_thread;

  std::map<QString, std::unique_ptr<Connection>> m_open;  // by path; used on the thread only
  std::map<QString, Off> m_off;  // the databases left alone for now, and why; the same
};

}  // namespace corvanta::import_history
