// The look at a card's files and their recorded copies behind a verdict.

#include "platform/fs/async_fs.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/io_pool.h"
#include "platform/paths.h"
#include "services/card_release/card_verdict.h"
#include "services/transfer/job_filters.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace corvanta::card_release {

namespace {

// A destination folder's drive and how finely it keeps modification times, looked up once.
struct Place {
  QString volumeId;
  qint64 granularityUs = 1;
};
using Places = QHash<QString, Place>;

// One recorded verified copy as it is found now.
struct CopyFound {
  QString path;
  QString sha256;
  QString volumeId;
  bool asRecorded = false;  // there, with the recorded size and (as its drive keeps it) time
  bool sameSize = false;    // there, with the recorded size
};

// One file of the card, with what the history and the destinations hold of it.
struct FileFound {
  QString path;
  QList<CopyFound> copies;
  bool changed = false;  // held under another size or time, never as it is now
};

// Blocking, for the pool. `places` is only ever used by one pool task at a time.
QList<FileFound> lookUp(const ImportHistory& history, const VolumeIdentity& volume,
                        const QStringList& files, Places& places) {
  QList<FileFound> found;
  QList<SourceFileKey> keys;
  for (const QString& file : files) {
    const file_ops::FileStat stat = file_ops::statPath(file);
    if (!stat.exists || !stat.isFile) {
      continue;  // gone since it was listed: an import would not find it either
    }
    found.append({file, {}, false});
    keys.append({volumes::pathOnVolume(volume, file), stat.size, stat.modifiedUs});
  }
  const QList<QList<RecordedCopy>> recorded = history.verifiedCopiesOf(volume.id, keys);
  QList<qsizetype> neverVerified;  // files with no verified record as they are now
  for (qsizetype i = 0; i < found.size(); ++i) {
    const SourceFileKey& key = keys[i];
    for (const RecordedCopy& copy : recorded.value(i)) {
      const QString folder = QFileInfo(copy.copyPath).path();
      auto place = places.constFind(folder);
      if (place == places.cend()) {
        Place facts;
        if (file_ops::statPath(folder).isDir) {
          facts = {volumes::identityOf(folder).id, file_ops::modifiedTimeGranularityUs(folder)};
        }
        place = places.insert(folder, facts);
      }
      const file_ops::FileStat stat = file_ops::statPath(copy.copyPath);
      const bool sameSize = stat.isFile && stat.size == key.size;
      const bool sameTime = std::abs(stat.modifiedUs - key.modifiedUs) < place->granularityUs;
      found[i].copies.append(
          {copy.copyPath, copy.sha256, place->volumeId, sameSize && sameTime, sameSize});
    }
    if (found[i].copies.isEmpty()) {
      neverVerified.append(i);
    }
  }
  // A file never verified as it is now changed since its import when the history holds its path
  // under another size or time only.
  QList<SourceFileKey> unverifiedKeys;
  QStringList unverifiedPaths;
  for (const qsizetype i : neverVerified) {
    unverifiedKeys.append(keys[i]);
    unverifiedPaths.append(keys[i].relativePath);
  }
  const QList<bool> held = history.contains(volume.id, unverifiedKeys);
  const QList<bool> pathHeld = history.recordedPaths(volume.id, unverifiedPaths);
  for (qsizetype k = 0; k < neverVerified.size(); ++k) {
    found[neverVerified[k]].changed = pathHeld.value(k) && !held.value(k);
  }
  return found;
}

}  // namespace

QCoro::Task<CardVerdict> checkCard(const std::shared_ptr<const ImportHistory>& historyArg,
                                   const QString& sourceArg, const CheckOptions& optionsArg) {
  const std::shared_ptr<const ImportHistory> history = historyArg;
  const QString source = sourceArg;
  const CheckOptions options = optionsArg;
  auto identify = [source] { return volumes::identityOf(source); };
  const VolumeIdentity volume = co_await onIoPool(identify);

  // What an import lists: everything but the system's clutter, whatever a preset would filter.
  JobRequest listing;
  listing.source = source;
  listing.skipSystemFiles = true;

  CardVerdict verdict;
  verdict.requiredCopies = options.requiredCopies;
  std::optional<int> fewest;
  const auto places = std::make_shared<Places>();
  async_fs::AsyncFileLister lister(source);
  for (;;) {
    const QStringList listed = co_await lister.next();
    if (listed.isEmpty()) {
      break;
    }
    QStringList batch;
    for (const QString& file : listed) {
      if (job_filters::passes(listing, file)) {
        batch.append(file);
      }
    }
    auto look = [history, volume, batch, places] {
      return lookUp(*history, volume, batch, *places);
    };
    const QList<FileFound> found = co_await onIoPool(look);
    for (const FileFound& file : found) {
      ++verdict.files;
      QSet<QString> drives;
      for (const CopyFound& copy : file.copies) {
        if (options.deep && copy.sameSize) {
          auto read = [path = copy.path] { return file_ops::sha256OfFileOnDevice(path); };
          std::optional<QString> digest;
          try {
            digest = co_await onIoPool(read);
          } catch (const std::exception&) {
            digest.reset();  // a copy that cannot be read is no verified copy
          }
          if (digest == copy.sha256) {
            drives.insert(copy.volumeId);
          }
        } else if (!options.deep && copy.asRecorded) {
          drives.insert(copy.volumeId);
        }
      }
      if (drives.isEmpty()) {
        (file.changed ? verdict.changed : verdict.unverified).append(file.path);
      }
      fewest = std::min(fewest.value_or(int(drives.size())), int(drives.size()));
    }
  }
  verdict.drives = fewest.value_or(0);
  if (!verdict.unverified.isEmpty() || !verdict.changed.isEmpty()) {
    verdict.verdict = Verdict::notSafe;
  } else if (verdict.files > 0 && verdict.drives < verdict.requiredCopies) {
    verdict.verdict = Verdict::fewerDrives;
  }
  co_return verdict;
}

}  // namespace corvanta::card_release
