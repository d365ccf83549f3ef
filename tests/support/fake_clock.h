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

}  // namespace corvanta::test
