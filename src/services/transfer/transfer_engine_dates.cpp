// The capture dates of a run whose date folders come from when its photos and clips were taken.

#include "platform/fs/file_ops.h"
#include "platform/fs/io_pool.h"
#include "services/transfer/capture_dates.h"
#include "services/transfer/transfer_engine_internal.h"

namespace corvanta {

namespace {
// Where cameras put what tells the capture time: the EXIF block of a JPEG, the first directories
// of a raw file, the movie box of a CR3 or of most clips.
constexpr qint64 headerBytes = 64 * 1024;

// The capture dates of one batch of files, in one trip to the pool; files without one are left
// out.
QCoro::Task<QHash<QString, QDate>> captureDatesOf(const QStringList& files) {
  auto work = [files] {
    // The device fetches the batch's headers at once, instead of one file's after another's.
    for (const QString& file : files) {
      file_ops::prefetchFile(file, headerBytes);
    }
    QHash<QString, QDate> dates;
    for (const QString& file : files) {
      const QDate date = capture_dates::readCaptureDate(file);
      if (date.isValid()) {
        dates.insert(file, date);
      }
    }
    return dates;
  };
  co_return co_await onIoPool(work);
}
}  // namespace

QCoro::Task<bool> TransferEngine::readCaptureDates(Run& run) {
  const JobPtr job = run.job;
  const QStringList paths = pathsOf(run.files);
  const QStringList wanted = capture_dates::filesToRead(paths, run.listedMedia);
  QHash<QString, QDate> read;
  for (qsizetype start = 0; start < wanted.size(); start += transfer::publishEveryFiles) {
    if (isCancelRequested(*job)) {
      endCancelled(run, false);
      co_return false;
    }
    co_await waitIfPaused(job);
    const QStringList batch = wanted.mid(start, transfer::publishEveryFiles);
    read.insert(co_await captureDatesOf(batch));
  }
  const QHash<QString, QDate> dates = capture_dates::datesOf(paths, run.listedMedia, read);
  for (SourceFile& file : run.files) {
    file.captureDate = dates.value(file.path);
  }
  run.listedMedia.clear();
  co_return true;
}

}  // namespace corvanta
