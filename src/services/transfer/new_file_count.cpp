/*
 * Counts the files of a job's source that pass its filters, split by whether the import history
 * holds them, one listed batch at a time.
 */
#include "services/transfer/new_file_count.h"

#include "platform/fs/async_fs.h"
#include "platform/fs/io_pool.h"
#include "services/transfer/job_filters.h"

namespace corvanta {

QCoro::Task<NewFileCount> countNewFiles(const std::shared_ptr<const ImportHistory>& historyArg,
                                        const JobRequest& requestArg) {
  // Copied before the first co_await, as the caller's arguments may be gone when the coroutine
  // resumes.
  const std::shared_ptr<const ImportHistory> history = historyArg;
  const JobRequest filters = job_filters::normalized(requestArg);
  auto identify = [source = filters.source] { return volumes::identityOf(source); };
  const VolumeIdentity volume = co_await onIoPool(identify);
  NewFileCount count;
  async_fs::AsyncFileLister lister(filters.source);
  for (;;) {
    const QStringList listed = co_await lister.next();
    // The end is told by `listed`, not `batch`: a batch that the filters emptied must not stop the
    // count.
    if (listed.isEmpty()) {
      co_return count;
    }
    QStringList batch;
    for (const QString& file : listed) {
      if (job_filters::passes(filters, file)) {
        batch.append(file);
      }
    }
    auto lookUp = [history, volume, batch] { return history->holdsFiles(volume, batch); };
    const QList<bool> held = co_await onIoPool(lookUp);
    for (const bool imported : held) {
      ++(imported ? count.importedBefore : count.newFiles);
    }
  }
}

}  // namespace corvanta
