// The names a job's file name template gives its copies, decided before the first file.

#include "platform/fs/io_pool.h"
#include "platform/paths.h"
#include "services/presets/destination_template.h"
#include "services/transfer/capture_dates.h"
#include "services/transfer/copy_names.h"
#include "services/transfer/file_name_template.h"
#include "services/transfer/transfer_engine_internal.h"

#include <QDir>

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
  QMap<QDate, qint64> firstNumbers;
  const auto folderOf = [&run, &job](qsizetype index, const QString& name) {
    SourceFile file = run.files[index];
    file.copyName = name;
    return dirname(destination_layout::targetPath(QString(), job->request.sortMode,
                                                  job->request.source, file));
  };
  const QStringList names =
      copy_names::names(parsed, sources, order, firstNumbers, facts, folderOf);
  for (qsizetype i = 0; i < run.files.size(); ++i) {
    run.files[i].copyName = names[i];
  }
  run.report.clipFolderFiles = order.inClipFolders.size();
  co_return true;
}

}  // namespace corvanta
