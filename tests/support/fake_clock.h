#pragma once

#include "platform/clock.h"

namespace corvanta::test {

// A clock that reads what the test sets.
class FakeClock final : public Clock {
public:
  qint64 wallUs = 0;
  qint64 monotonicMs = 0;

  qint64 nowMicroseconds() const override { return wallUs; }
  qint64 monotonicMilliseconds() const override { return monotonicMs; }

  void setLocal(const QDateTime& local, qint64 extraMicroseconds = 0) {
    wallUs = local.toMSecsSinceEpoch() * 1000 + extraMicroseconds;
  }
};

// A clock that moves one day on at every reading, and counts the readings.
class TickingClock final : public Clock {
public:
  explicit TickingClock(const QDateTime& start) : m_next(start.toMSecsSinceEpoch()) {}
  qint64 nowMicroseconds() const override {
    ++readings;
    const qint64 now = m_next;
    m_next += 24LL * 3600 * 1000;
    return now * 1000;
  }
  qint64 monotonicMilliseconds() const override { return 0; }
  mutable int readings = 0;

private:
  mutable qint64 m_next;
};

}  // namespace corvanta::test
