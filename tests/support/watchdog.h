#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace corvanta::test {

// Ends the test program with a message when a step that should finish has not within `limit`: a
// hang fails the test that names it instead of holding up the whole run. A hung thread cannot be
// stopped or joined, so the program ends at once.
class Watchdog final {
public:
  Watchdog(std::chrono::milliseconds limit, std::string what)
      : m_thread([this, limit, what = std::move(what)] {
          std::unique_lock lock(m_mutex);
          if (!m_changed.wait_for(lock, limit, [this] { return m_done; })) {
            std::fprintf(stderr, "%s did not finish within %lld ms\n", what.c_str(),
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::_Exit(EXIT_FAILURE);
          }
        }) {}
  ~Watchdog() {
    {
      const std::lock_guard lock(m_mutex);
      m_done = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_done = false;
  std::thread m_thread;  // last: it starts once the rest is made
};

}  // namespace corvanta::test
