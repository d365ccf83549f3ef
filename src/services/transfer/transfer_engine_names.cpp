// The names a job's file name template gives its copies, decided before the first file.

#include "platform/fs/io_pool.h"
#include "platform/media_metadata/media_metadata.h"
#include "platform/paths.h"
#include "services/presets/destination_template.h"
#include "services/transfer/capture_dates.h"
#include "services/transfer/copy_names.h"
#include "services/transfer/file_name_template.h"
#include "services/transfer/transfer_engine_internal.h"

#include <QDebug>
#include <QDir>

#include <algorithm>

namespace corvanta {

namespace {

// The capture times of one batch of photos and clips, in one trip to the pool; files without one
// are left out.
QCoro::Task<QHash<QString, QDateTime>> captureTimesOf(const QStringList& files) {
  auto work = [files] {
    QHash<QString, QDateTime> times;
    for (const QString& file : files) {
      const QDateTime time = capture_dates::readCaptureTime(file);
      if (time.isValid()) {
        times.insert(file, time);
      }
    }
    return times;
  };
  co_return co_await onIoPool(work);
}

}  // namespace

QCoro::Task<bool> TransferEngine::nameCopies(Run& run) {
  const JobPtr job = run.job;
  if (job->request.fileNameTemplate.isEmpty() || run.files.isEmpty()) {
    co_return true;
  }
  const auto parsedOrReason = file_name_template::parse(job->request.fileNameTemplate);
  if (const auto* reason = std::get_if<QString>(&parsedOrReason)) {
    endFailed(run, *reason, false);
    co_return false;
  }
  const file_name_template::Template& parsed =
      std::get<file_name_template::Template>(parsedOrReason);
  // A job that comes back (resumed, retried) names its files as its first start did.
  const QHash<QString, QString> stored = job->request.copyNames;
  const bool allStored = std::all_of(run.files.cbegin(), run.files.cend(),
                                     [&](const auto& file) { return stored.contains(file.path); });
  if (allStored) {
    for (SourceFile& file : run.files) {
      file.copyName = stored.value(file.path);
    }
    co_return true;
  }
  QList<copy_names::Source> sources;
  sources.reserve(run.files.size());
  for (const SourceFile& file : std::as_const(run.files)) {
    const QString relative =
        QDir::fromNativeSeparators(relativePath(file.path, job->request.source));
    const QDateTime fileTime = file.stat.exists
                                   ? QDateTime::fromMSecsSinceEpoch(file.stat.modifiedUs / 1000)
                                   : QDateTime();
    sources.append({file.path, relative, fileTime, QString()});
  }
  if (parsed.usesTime()) {
    // A photo's or clip's own time when its header tells it; its companions take the group's.
    QStringList wanted;
    for (const SourceFile& file : std::as_const(run.files)) {
      const capture_dates::MediaKind kind = capture_dates::mediaKind(file.path);
      if (kind == capture_dates::MediaKind::photo || kind == capture_dates::MediaKind::video) {
        wanted.append(file.path);
      }
    }
    QHash<QString, QDateTime> taken;
    for (qsizetype start = 0; start < wanted.size(); start += transfer::publishEveryFiles) {
      if (isCancelRequested(*job)) {
        endCancelled(run, false);
        co_return false;
      }
      co_await waitIfPaused(job);
      const QStringList batch = wanted.mid(start, transfer::publishEveryFiles);
      taken.insert(co_await captureTimesOf(batch));
    }
    for (copy_names::Source& source : sources) {
      source.time = taken.value(source.path, source.time);
    }
  }
  if (parsed.uses(file_name_template::Piece::Kind::camera)) {
    QStringList photos;
    for (const SourceFile& file : std::as_const(run.files)) {
      if (capture_dates::mediaKind(file.path) == capture_dates::MediaKind::photo) {
        photos.append(file.path);
      }
    }
    auto read = [photos] {
      QHash<QString, QString> models;
      for (const QString& photo : photos) {
        if (const std::optional<QString> model = media_metadata::photoCameraModel(photo)) {
          models.insert(photo, *model);
        }
      }
      return models;
    };
    const QHash<QString, QString> models = co_await onIoPool(read);
    for (copy_names::Source& source : sources) {
      source.camera = models.value(source.path);
    }
  }
  copy_names::JobFacts facts;
  facts.jobCode = job->request.jobCode;
  if (parsed.uses(file_name_template::Piece::Kind::cardName)) {
    auto read = [source = job->request.source] {
      return destination_template::cardFolderName(volumes::volumeName(source),
                                                  destination_template::basename(source));
    };
    facts.cardName = co_await onIoPool(read);
  }
  const copy_names::Order order = copy_names::order(sources);
  // What an earlier start of this job gave, else the names the history holds of these very files
  // under this template: an import of them again finds its copies.
  QStringList given;
  for (const SourceFile& file : std::as_const(run.files)) {
    given.append(stored.value(file.path));
  }
  if (run.history) {
    auto lookUp = [history = m_history, volume = run.volume, files = run.files,
                   nameTemplate = job->request.fileNameTemplate] {
      QList<SourceFileKey> keys;
      keys.reserve(files.size());
      for (const SourceFile& file : files) {
        keys.append(
            {volumes::pathOnVolume(volume, file.path), file.stat.size, file.stat.modifiedUs});
      }
      return history->recordedNames(volume.id, nameTemplate, keys);
    };
    const QStringList recorded = co_await onIoPool(lookUp);
    for (qsizetype i = 0; i < given.size() && i < recorded.size(); ++i) {
      if (given[i].isEmpty()) {
        given[i] = recorded[i];
      }
    }
  }
  const QMap<QDate, qint64> needed = copy_names::numbersNeeded(order, given);
  const bool numbered = parsed.uses(file_name_template::Piece::Kind::sequence);
  const QList<SourceFile> files = run.files;
  const auto render = [parsed, sources, order, given, facts, files,
                       sortMode = job->request.sortMode, source = job->request.source,
                       numbered](const QMap<QDate, qint64>& firstNumbers) {
    const auto folderOf = [&](qsizetype index, const QString& name) {
      SourceFile file = files[index];
      file.copyName = name;
      return dirname(destination_layout::targetPath(QString(), sortMode, source, file));
    };
    return copy_names::names(parsed, sources, order, given,
                             numbered ? firstNumbers : QMap<QDate, qint64>(), facts, folderOf);
  };
  QStringList names;
  if (run.history) {
    // The numbers taken and the names they give kept in one transaction: no other import, here or
    // in another process, gets these numbers, and this job run again after a kill names its files
    // (and finds its partial copies) as now, even without its state.
    auto give = [history = m_history, volume = run.volume, files, render, numbered, needed,
                 nameTemplate = job->request.fileNameTemplate] {
      QList<SourceFileKey> keys;
      keys.reserve(files.size());
      for (const SourceFile& file : files) {
        keys.append(
            {volumes::pathOnVolume(volume, file.path), file.stat.size, file.stat.modifiedUs});
      }
      QString failure;
      auto given = history->giveNames(volume.id, nameTemplate, keys,
                                      numbered ? needed : QMap<QDate, qint64>(), render, &failure);
      return std::make_pair(given, failure);
    };
    const auto [given, failure] = co_await onIoPool(give);
    if (given) {
      names = *given;
    } else if (numbered) {
      endFailed(
          run,
          QStringLiteral("Couldn't take sequence numbers from the import history: %1").arg(failure),
          false);
      co_return false;
    } else {
      // Names without numbers are the same whenever rendered: only their record is lost.
      qWarning().noquote() << "Import history: the file names are not kept:" << failure;
      names = render(QMap<QDate, qint64>());
    }
  } else {
    names = render(QMap<QDate, qint64>());
  }
  QHash<QString, QString> kept = stored;
  for (qsizetype i = 0; i < run.files.size(); ++i) {
    run.files[i].copyName = names[i];
    kept.insert(run.files[i].path, names[i]);
  }
  job->request.copyNames = kept;
  notifyAndSave(*job);
  run.report.clipFolderFiles = order.inClipFolders.size();
  co_return true;
}

}  // namespace corvanta
