#pragma once

#include <QDateTime>
#include <QtGlobal>

namespace corvanta {

// Wall-clock time and a monotonic stopwatch. Services take a Clock so that tests can fix the date
// ("5 March 2025"), the ids made from the time, and the elapsed time between progress ticks.
class Clock {
public:
  virtual ~Clock() = default;

  // Microseconds since the Unix epoch, wall clock.
  virtual qint64 nowMicroseconds() const = 0;
  // Milliseconds of a monotonic clock with an arbitrary origin.
  virtual qint64 monotonicMilliseconds() const = 0;

  // Whole milliseconds since the Unix epoch.
  qint64 nowMilliseconds() const;
  // The current local date and time (millisecond precision).
  QDateTime nowLocal() const;

  // The machine's clocks.
  static const Clock& system();
};

// Measures elapsed milliseconds on a Clock's monotonic time.
class Stopwatch final {
public:
  explicit Stopwatch(const Clock& clock = Clock::system()) : m_clock(&clock) {}
  void start() { m_start = m_clock->monotonicMilliseconds(); }
  qint64 elapsedMilliseconds() const { return m_clock->monotonicMilliseconds() - m_start; }

private:
  const Clock* m_clock;
  qint64 m_start = 0;
};

}  // namespace corvanta
