#include "services/history/history_thread.h"

#include <QDebug>

#ifdef Q_OS_LINUX
#include <pthread.h>
#endif

#include <chrono>

namespace corvanta::import_history {
namespace {

// How long the thread goes without a task before it folds the journals of the open databases back
// into their files and closes them: a history left alone is left whole, in one file, while an
// import of many files, which hands a batch over every second, keeps it open.
constexpr auto idleFold = std::chrono::seconds(10);

// The history's thread the calling thread is, if any.
thread_local const HistoryThread* currentThread = nullptr;

}  // namespace

HistoryThread::~HistoryThread() {
  Q_ASSERT(!isCurrent());
  stop();
}

bool HistoryThread::isCurrent() const {
  return currentThread == this;
}

bool HistoryThread::isRunning() {
  const std::lock_guard lock(m_mutex);
  return m_running;
}

void HistoryThread::post(std::function<void()> task) {
  // A task of the thread that hands another over finds the thread running: only the others may
  // have to start it, and wait while it ends.
  std::unique_lock lifecycle(m_lifecycle, std::defer_lock);
  if (!isCurrent()) {
    lifecycle.lock();
  }
  const std::lock_guard lock(m_mutex);
  m_tasks.push_back(std::move(task));
  if (!m_running) {
    m_running = true;
    m_stopping = false;
    m_thread = std::thread([this] {
#ifdef Q_OS_LINUX
      pthread_setname_np(pthread_self(), "ImportHistory");  // its name in the system's lists
#endif
      loop();
    });
  }
  m_wake.notify_one();
}

Connection& HistoryThread::connection(const QString& path) {
  if (const auto off = m_off.find(path); off != m_off.end()) {
    throw off->second;
  }
  const auto found = m_open.find(path);
  if (found != m_open.end()) {
    if (found->second->isCurrent()) {
      return *found->second;
    }
    m_open.erase(found);
  }
  try {
    auto opened = std::make_unique<Connection>(path);
    Connection& connection = *opened;
    m_open.emplace(path, std::move(opened));
    return connection;
  } catch (const Off& off) {
    leaveAlone(path, off);
    throw;
  }
}

void HistoryThread::keepAside(const QString& path) {
  const auto found = m_open.find(path);
  try {
    if (found != m_open.end()) {
      found->second->keepAside();
    }
  } catch (const Off& off) {
    m_open.erase(path);
    leaveAlone(path, off);
    throw;
  }
  m_open.erase(path);
}

void HistoryThread::leaveAlone(const QString& path, const Off& off) {
  qWarning().noquote() << off.what();
  m_off.emplace(path, off);
}

void HistoryThread::close(const QString& path) {
  m_open.erase(path);
  m_off.erase(path);
}

void HistoryThread::stop() {
  if (isCurrent()) {
    return;
  }
  const std::lock_guard lifecycle(m_lifecycle);
  {
    const std::lock_guard lock(m_mutex);
    if (!m_running) {
      return;
    }
    m_stopping = true;
  }
  m_wake.notify_one();
  m_thread.join();
}

void HistoryThread::loop() {
  currentThread = this;
  std::unique_lock lock(m_mutex);
  const auto woken = [this] { return m_stopping || !m_tasks.empty(); };
  for (;;) {
    if (!m_tasks.empty()) {
      std::function<void()> task = std::move(m_tasks.front());
      m_tasks.pop_front();
      lock.unlock();
      try {
        task();
      } catch (const std::exception& error) {
        qWarning().noquote() << "Import history:" << error.what();
      } catch (...) {
        qWarning().noquote() << "Import history: a task failed";
      }
      task = nullptr;  // what it holds goes here, on this thread
      lock.lock();
      continue;
    }
    if (m_stopping) {
      lock.unlock();
      m_open.clear();
      m_off.clear();
      lock.lock();
      if (m_tasks.empty()) {
        break;
      }
      continue;
    }
    if (m_open.empty() && m_off.empty()) {
      m_wake.wait(lock, woken);
    } else if (!m_wake.wait_for(lock, idleFold, woken)) {
      lock.unlock();
      for (auto& [path, connection] : m_open) {
        connection->fold();
      }
      m_open.clear();
      m_off.clear();  // the next import looks at them again
      lock.lock();
    }
  }
  m_running = false;
  currentThread = nullptr;
}

}  // namespace corvanta::import_history
