/*
 * Derives milliseconds and local date-times from a clock's microseconds, and supplies one
 * process-wide clock backed by the machine's wall and steady clocks.
 */
#include "platform/clock.h"

#include <chrono>

namespace corvanta {

qint64 Clock::nowMilliseconds() const {
  const qint64 us = nowMicroseconds();
  // Rounds down on both sides of the epoch: 1999 gives 1, and -1 gives -((1 + 999) / 1000) = -1,
  // not 0.
  return us >= 0 ? us / 1000 : -((-us + 999) / 1000);
}

QDateTime Clock::nowLocal() const {
  return QDateTime::fromMSecsSinceEpoch(nowMilliseconds());
}

namespace {
class SystemClock final : public Clock {
public:
  qint64 nowMicroseconds() const override {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  }
  qint64 monotonicMilliseconds() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
};
}  // namespace

const Clock& Clock::system() {
  static const SystemClock clock;
  return clock;
}

}  // namespace corvanta
