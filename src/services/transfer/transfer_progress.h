#pragma once

#include "models/transfer_job.h"
#include "platform/clock.h"

namespace corvanta {

// The progress tick of a run: smoothed speed, remaining time and progress fraction, measured on a
// stopwatch that starts with the copying of the first file.
class TransferProgress final {
public:
  static constexpr qint64 minimumIntervalMs = 250;

  explicit TransferProgress(const Clock& clock) : m_stopwatch(clock) {}

  // Starts the stopwatch; the first measurement counts from `copiedBytes`.
  void start(qint64 copiedBytes);

  // Updates the job's speed, remaining time and progress. Without `force`, nothing happens until
  // 250 ms have passed since the previous tick. Returns whether the job was updated (the caller
  // then notifies its listeners).
  bool tick(TransferJob& job, bool force);

private:
  Stopwatch m_stopwatch;
  qint64 m_startBytes = 0;  // copiedBytes when the stopwatch started
  qint64 m_lastTickBytes = 0;
  qint64 m_lastTickTime = 0;
};

}  // namespace corvanta
