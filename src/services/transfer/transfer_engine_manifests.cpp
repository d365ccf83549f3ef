// The hash lists a job with manifests leaves beside its copies when it ends.

#include "platform/fs/io_pool.h"
#include "services/transfer/transfer_engine_internal.h"

#ifdef CORVANTA_MANIFESTS
#include "services/manifests/manifest_writer.h"
#endif

#include <QDebug>

namespace corvanta {

QCoro::Task<void> TransferEngine::writeManifests(Run& run) {
  const JobPtr job = run.job;
  const bool ended = job->status == TransferStatus::completed ||
                     (job->status == TransferStatus::failed && !run.manifestFiles.isEmpty());
  if (!ended || run.sides.isEmpty()) {
    co_return;
  }
  QStringList written;
  QString failure;
#ifdef CORVANTA_MANIFESTS
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_clock->nowMilliseconds(), Qt::UTC);
  for (qsizetype side = 0; side < run.sides.size(); ++side) {
    auto write = [folder = run.sides[side].destination, files = run.manifestFiles.value(side),
                  now] { return manifests::writeFolderManifests(folder, files, now); };
    try {
      const manifests::WrittenManifests lists = co_await onIoPool(write);
      written << lists.generation << lists.sha256List;
    } catch (const std::exception& error) {
      qWarning().noquote() << "Manifests: not written:" << error.what();
      failure = run.sides[side].messagePrefix() + QString::fromUtf8(error.what());
    }
  }
#else
  failure = QStringLiteral("this build writes no manifests");
#endif
  run.report.manifests = written;
  run.report.manifestFailure = failure;
  if (const auto report = m_runReports.find(job->id); report != m_runReports.end()) {
    report->manifests = written;
    report->manifestFailure = failure;
  }
  if (job->lastRun) {
    job->lastRun->manifests = written;
    job->lastRun->manifestFailure = failure;
  }
  notifyAndSave(*job);
}

}  // namespace corvanta
