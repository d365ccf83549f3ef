#include "services/transfer/transfer_progress.h"

#include <algorithm>
#include <cmath>

namespace corvanta {

void TransferProgress::start(qint64 copiedBytes) {
  m_stopwatch.start();
  m_startBytes = m_lastTickBytes = copiedBytes;
  m_lastTickTime = 0;
}

bool TransferProgress::tick(TransferJob& job, bool force) {
  const qint64 elapsed = m_stopwatch.elapsedMilliseconds();
  if (!force && elapsed - m_lastTickTime < minimumIntervalMs) {
    return false;
  }
  const qint64 interval = elapsed - m_lastTickTime;
  const qint64 delta = job.copiedBytes - m_lastTickBytes;
  if (interval > 0 && delta >= 0) {
    const double momentary = double(delta) / (double(interval) / 1000.0);
    job.speedBytesPerSec =
        job.speedBytesPerSec != 0.0 ? 0.75 * job.speedBytesPerSec + 0.25 * momentary : momentary;
    constexpr qint64 cap = qint64(1) << 62;
    const qint64 remaining = std::min(std::max<qint64>(job.totalBytes - job.copiedBytes, 0), cap);
    // The first moments of a copy say little about its speed: no time left is shown until a second
    // of copying or 1 % of the bytes is behind.
    const bool settled =
        elapsed >= 1000 || (job.copiedBytes - m_startBytes) * 100 >= job.totalBytes;
    if (settled && job.speedBytesPerSec > 1.0) {
      job.etaSeconds = qint64(std::round(double(remaining) / job.speedBytesPerSec));
    } else {
      job.etaSeconds.reset();
    }
  }
  m_lastTickBytes = job.copiedBytes;
  m_lastTickTime = elapsed;
  job.progress = job.totalBytes != 0 ? double(job.copiedBytes) / double(job.totalBytes) : 0.0;
  return true;
}

}  // namespace corvanta
