// The hash lists and the report a job with manifests leaves beside its copies when it ends.

#include "platform/fs/io_pool.h"
#include "services/transfer/transfer_engine_internal.h"

#ifdef CORVANTA_MANIFESTS
#include "services/manifests/manifest_writer.h"
#endif

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace corvanta {

#ifdef CORVANTA_MANIFESTS
namespace {

// What the report of the run says on every side; the files are each side's.
TransferReportData reportOf(const TransferJob& job, const TransferRunReport& report,
                            const VolumeIdentity& volume, const QList<Side>& sides,
                            const QList<QList<ManifestFile>>& files, const QStringList& leftAlone,
                            QDateTime started, QDateTime ended) {
  TransferReportData data;
  data.source = job.request.source;
  data.preset = job.request.presetName;
  data.cardLabel = volume.label;
  data.volumeId = volume.id;
  data.started = started;
  data.ended = ended;
  for (const Side& side : sides) {
    data.destinations.append(side.destination);
  }
  data.outcome = job.phase;
  // Renamed and continued files count as copied here: 10 copied, 2 renamed and 1 continued give
  // 13.
  data.copiedFiles = report.copiedFiles + report.renamedFiles + report.continuedFiles;
  data.skippedFiles = report.skippedFiles;
  data.alreadyImportedFiles = report.alreadyImportedFiles;
  data.copiedBytes = job.copiedBytes;
  data.writtenBytes = report.writtenBytes;
  data.verified = job.phase == phase::completedVerified;
  const QDir source(QFileInfo(job.request.source).absoluteFilePath());
  for (const QString& missing : report.missingFiles) {
    data.failed.append({missing, QStringLiteral("Source file not found")});
  }
  // Failures are looked for in the first side's files, as the paths are made relative to that
  // side's folder; value(0) gives an empty list when no side has one.
  bool failureNamed = false;
  for (const ManifestFile& file : files.value(0)) {
    if (file.action == ManifestFile::Action::failed) {
      data.failed.append({QDir(sides.first().destination).relativeFilePath(file.path),
                          job.errorMessage.value_or(QStringLiteral("Verification failed"))});
      failureNamed = true;
    }
  }
  // A failed job with no failed file in that list still gets one entry, with an empty name, so
  // that the report carries the job's message.
  if (job.status == TransferStatus::failed && !failureNamed) {
    data.failed.append({QString(), job.errorMessage.value_or(QStringLiteral("Failed"))});
  }
  // Counted after the last entry is added: two missing files and one unnamed failure give 3.
  data.failedFiles = data.failed.size();
  for (const QString& file : leftAlone) {
    // Both paths are made absolute first, so the result doesn't depend on how the source was
    // written.
    data.skipped.append({source.relativeFilePath(QFileInfo(file).absoluteFilePath()),
                         QStringLiteral("a file of that name is already there: left alone")});
  }
  return data;
}

}  // namespace
#endif

// Decides by the job's status, so that must be settled before the call. A failure to write is kept
// as text beside the results; the status stays as it was.
QCoro::Task<void> TransferEngine::writeManifests(Run& run) {
  const JobPtr job = run.job;
  // Completed, or failed after some files; a job that wrote and found nothing leaves nothing.
  const bool ended =
      job->status == TransferStatus::completed || job->status == TransferStatus::failed;
  const bool anyFile = std::any_of(run.manifestFiles.cbegin(), run.manifestFiles.cend(),
                                   [](const QList<ManifestFile>& side) { return !side.isEmpty(); });
  if (!ended || !anyFile || run.sides.isEmpty()) {
    co_return;
  }
  QStringList written;
  QString failure;
#ifdef CORVANTA_MANIFESTS
  // Taken once, so that the lists and reports of all sides carry the same time.
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_clock->nowMilliseconds(), Qt::UTC);
  TransferReportData report =
      reportOf(*job, run.report, run.volume, run.sides, run.manifestFiles, run.leftAlone,
               QDateTime::fromMSecsSinceEpoch(run.startedAtMs, Qt::UTC), now);
  for (qsizetype side = 0; side < run.sides.size(); ++side) {
    // The lambda holds its own copies because it runs on the pool. Without a report writer only
    // the lists are written.
    auto write = [folder = run.sides[side].destination, files = run.manifestFiles.value(side), now,
                  report, writer = m_reportWriter] {
      // The lists come first because the report takes its paths, sizes and digests from the files
      // they return.
      manifests::WrittenManifests lists = manifests::writeFolderManifests(folder, files, now);
      QStringList paths{lists.generation, lists.sha256List};
      if (writer) {
        TransferReportData data = report;
        for (const ManifestFile& file : std::as_const(lists.files)) {
          data.files.append({file.path, file.size, file.sha256});
        }
        paths.append(writer(data, folder, now));
      }
      return paths;
    };
    // Caught per side, so that a folder that can't be written doesn't keep the next sides from
    // getting their lists.
    try {
      written += co_await onIoPool(write);
    } catch (const std::exception& error) {
      qWarning().noquote() << "Manifests: not written:" << error.what();
      failure = run.sides[side].messagePrefix() + QString::fromUtf8(error.what());
    }
  }
#else
  failure = QStringLiteral("this build writes no manifests");
#endif
  // The result goes to the run's report and, where they exist, to the stored report and the job's
  // last run, all before the final save so that listeners and the saved state have it.
  run.report.manifests = written;
  run.report.manifestFailure = failure;
  if (const auto found = m_runReports.find(job->id); found != m_runReports.end()) {
    found->manifests = written;
    found->manifestFailure = failure;
  }
  if (job->lastRun) {
    job->lastRun->manifests = written;
    job->lastRun->manifestFailure = failure;
  }
  notifyAndSave(*job);
}

}  // namespace corvanta
