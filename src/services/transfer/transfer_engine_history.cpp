// What the import history already holds of a job that comes back after an interruption.

#include "platform/fs/io_pool.h"
#include "services/transfer/transfer_engine_internal.h"

namespace corvanta {

QCoro::Task<void> TransferEngine::noteRecordedFiles(Run& run) {
  const JobPtr job = run.job;
  if (!run.history || !m_history || run.files.isEmpty()) {
    co_return;
  }
  // Keyed as the records are (see ImportHistoryWriter): the file's place on its volume, with the
  // length and time the measuring found, which its record would take.
  auto lookUp = [history = m_history, id = job->id + m_historyJobSuffix, volume = run.volume,
                 files = run.files] {
    QList<SourceFileKey> keys;
    keys.reserve(files.size());
    for (const SourceFile& file : files) {
      keys.append({volumes::pathOnVolume(volume, file.path), file.stat.size, file.stat.modifiedUs});
    }
    return history->recordedByJob(id, keys);
  };
  const QList<bool> recorded = co_await onIoPool(lookUp);
  for (qsizetype i = 0; i < recorded.size() && i < run.files.size(); ++i) {
    if (recorded[i]) {
      run.recordedBefore.insert(run.files[i].path);
    }
  }
}

}  // namespace corvanta
