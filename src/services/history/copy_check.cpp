/*
 * Rereads the verified copies recorded under a folder and sorts them into intact ones, which are
 * only counted, and problems, which are kept with their state. The history is loaded in one pool
 * task, then each copy gets a task of its own, awaited before the next begins, so progress and
 * stop requests are handled between copies.
 */
#include "services/history/copy_check.h"

#include "platform/fs/file_ops.h"
#include "platform/fs/io_pool.h"

namespace corvanta {

CheckedCopy checkCopy(const RecordedCopy& copy) {
  const file_ops::FileStat stat = file_ops::statPath(copy.copyPath);
  if (!stat.exists) {
    return {copy, CopyState::missing, std::nullopt, {}};
  }
  if (stat.isFile && stat.size != copy.size) {
    return {copy, CopyState::changed, stat.size, {}};
  }
  try {
    const QString digest = file_ops::sha256OfFileOnDevice(copy.copyPath);
    if (digest == copy.sha256) {
      return {copy, CopyState::intact, std::nullopt, {}};
    }
    return {copy, CopyState::changed, std::nullopt, {}};
  } catch (const std::exception& error) {
    // A failed read becomes the result of this one copy, so the check goes on to the next.
    return {copy, CopyState::unreadable, std::nullopt, QString::fromUtf8(error.what())};
  }
}

namespace {

struct ReadCopies {
  QList<RecordedCopy> copies;
  QString failure;
};

}  // namespace

// The parameters are references, and the caller's objects may be gone by the time the coroutine
// resumes.
QCoro::Task<CopiesChecked> checkVerifiedCopies(
    const ImportHistory& historyArgument, const QString& folderArgument,
    const std::function<void(const CopyCheckProgress&)>& progressArgument,
    const std::function<bool()>& stopArgument) {
  // Copied before the first suspension.
  const ImportHistory history = historyArgument;
  const QString folder = folderArgument;
  const std::function<void(const CopyCheckProgress&)> progress = progressArgument;
  const std::function<bool()> stopRequested = stopArgument;
  auto load = [history, folder] {
    ReadCopies read;
    read.copies = history.verifiedCopiesUnder(folder, &read.failure);
    return read;
  };
  const ReadCopies read = co_await onIoPool(load);
  CopiesChecked checked;
  if (!read.failure.isEmpty()) {
    checked.historyFailure = read.failure;
    co_return checked;
  }
  CopyCheckProgress done;
  done.files = read.copies.size();
  for (const RecordedCopy& copy : read.copies) {
    done.bytes += copy.size;
  }
  checked.files = done.files;
  checked.bytes = done.bytes;
  for (const RecordedCopy& copy : read.copies) {
    if (stopRequested && stopRequested()) {
      checked.stopped = true;
      break;
    }
    auto work = [copy] { return checkCopy(copy); };
    CheckedCopy found = co_await onIoPool(work);
    ++done.filesDone;
    // The recorded size counts even for a missing or changed copy, so a full run reaches its
    // total: with copies of 100 and 300 bytes and the first missing, progress reads 100 of 400,
    // then 400 of 400.
    done.bytesDone += copy.size;
    if (found.state == CopyState::intact) {
      ++checked.intact;
    } else {
      checked.problems.append(std::move(found));
    }
    if (progress) {
      progress(done);
    }
  }
  co_return checked;
}

}  // namespace corvanta
