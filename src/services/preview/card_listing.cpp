/*
 * Turns a source folder into the shots and days that a preview shows. The listing coroutine pulls
 * paths in batches, drops those the filters reject, and has the I/O pool stat the rest and ask the
 * import history about them. Once the last batch is in, the joined files are grouped in one go.
 * Header reading stays apart from this path, so a freshly listed file carries its modification
 * time as its capture time.
 */
#include "services/preview/card_listing.h"

#include "platform/fs/async_fs.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/io_pool.h"
#include "platform/media_metadata/media_metadata.h"
#include "platform/paths.h"
#include "platform/volumes/volume_identity.h"
#include "services/transfer/job_filters.h"

#include <deque>
#include <exception>

namespace corvanta::card_preview {

namespace {

// The files of a batch as the listing finds them: a look at each, the file's time for its capture
// time until its header is read.
QList<ListedFile> statFiles(const QString& source, const QStringList& paths) {
  QList<ListedFile> files;
  files.reserve(paths.size());
  for (const QString& path : paths) {
    const file_ops::FileStat stat = file_ops::statPath(path);
    if (!stat.isFile) {
      continue;  // gone since the listing
    }
    ListedFile file;
    file.path = path;
    file.relative = relativePath(path, source);
    if (nativePathStyle == PathStyle::windows) {
      // The grouping code looks for "/" only, so "DCIM\A.JPG" has to become "DCIM/A.JPG" before it
      // gets there.
      file.relative.replace(u'\\', u'/');
    }
    file.size = stat.size;
    file.modifiedUs = stat.modifiedUs;
    // Whole division from microseconds to milliseconds: 1500999 gives 1500.
    file.taken = QDateTime::fromMSecsSinceEpoch(stat.modifiedUs / 1000);
    files.append(file);
  }
  return files;
}

}  // namespace

void readHeaders(ListedFile& file) {
  std::optional<QDateTime> taken;
  switch (mediaKindOf(file.relative)) {
    case MediaKind::raw:
    case MediaKind::photo:
      taken = media_metadata::photoCaptureTime(file.path);
      break;
    case MediaKind::clip:
      taken = media_metadata::movieCreationTime(file.path);
      file.durationMs = media_metadata::clipDurationMs(file.path);
      break;
    case MediaKind::sidecar:
    case MediaKind::other:
      break;
  }
  file.takenFromHeader = taken.has_value();
  // Without a header time the file's own time is put back, so a second reading never leaves an
  // earlier header's time standing.
  file.taken = taken.value_or(QDateTime::fromMSecsSinceEpoch(file.modifiedUs / 1000));
}

QList<ListedFile> describeFiles(const QString& source, const QStringList& paths) {
  QList<ListedFile> files = statFiles(source, paths);
  for (ListedFile& file : files) {
    readHeaders(file);
  }
  return files;
}

CardListing arrangeListing(const QList<ListedFile>& files) {
  CardListing listing;
  listing.items = groupIntoItems(files);
  // Days refer to items by position, so the items must be in their final order first.
  listing.days = groupIntoDays(listing.items);
  for (const ListedFile& file : files) {
    ++listing.files;
    listing.bytes += file.size;
  }
  return listing;
}

QCoro::Task<CardListing> listCard(const JobRequest& requestArg,
                                  const std::shared_ptr<const ImportHistory>& historyArg) {
  // The caller's references may be gone once the coroutine has suspended, so it works on its own
  // copies.
  const JobRequest request = requestArg;
  const std::shared_ptr<const ImportHistory> history = historyArg;
  const JobRequest filters = job_filters::normalized(request);

  std::optional<VolumeIdentity> volume;
  // The card is identified only when there is a history to ask; with no identity, no file gets
  // marked as imported.
  if (history) {
    auto identify = [source = request.source] { return volumes::identityOf(source); };
    volume = co_await onIoPool(identify);
  }
  // Batches are looked at two at a time (one is looked at while the next is listed), and gathered
  // in the listing's order.
  constexpr std::size_t describesAtOnce = 2;
  QList<ListedFile> files;
  std::deque<QCoro::Task<QList<ListedFile>>> describing;
  std::exception_ptr failure;
  async_fs::AsyncFileLister lister(request.source);
  try {
    for (;;) {
      const QStringList listed = co_await lister.next(64);
      // The end is judged by what was listed, not by what was kept: a batch that the filters empty
      // does not stop the loop.
      if (listed.isEmpty()) {
        break;
      }
      QStringList kept;
      for (const QString& path : listed) {
        if (job_filters::passes(filters, path)) {
          kept.append(path);
        }
      }
      // Everything is captured by value because this runs on the pool; the shared pointer keeps
      // the history alive until then.
      auto describe = [source = request.source, kept, history, volume] {
        QList<ListedFile> described = statFiles(source, kept);
        if (history && volume) {
          QStringList paths;
          for (const ListedFile& file : described) {
            paths.append(file.path);
          }
          const QList<bool> held = history->holdsFiles(*volume, paths);
          // Answers match files by position; the double bound keeps a shorter answer from being
          // read past its end.
          for (qsizetype i = 0; i < described.size() && i < held.size(); ++i) {
            described[i].importedBefore = held[i];
          }
        }
        return described;
      };
      describing.push_back(onIoPool(describe));
      // With batches A, B and C: A starts, B starts and A is awaited, C starts and B is awaited,
      // and C is left for the loop below.
      if (describing.size() >= describesAtOnce) {
        QCoro::Task<QList<ListedFile>> first = std::move(describing.front());
        describing.pop_front();
        files += co_await first;
      }
    }
  } catch (...) {
    // A handler cannot contain co_await, so the exception is stored and the waiting happens after
    // it.
    failure = std::current_exception();
  }
  // Every batch under way ends before the listing does, failed or not.
  while (!describing.empty()) {
    QCoro::Task<QList<ListedFile>> next = std::move(describing.front());
    describing.pop_front();
    try {
      files += co_await next;
    } catch (...) {
      // The first failure is the one reported; later ones are dropped.
      if (!failure) {
        failure = std::current_exception();
      }
    }
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
  co_return arrangeListing(files);
}

}  // namespace corvanta::card_preview
