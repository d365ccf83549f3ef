#include "app/job_end_notifier.h"

#include "app/tray/tray.h"
#include "services/transfer/transfer_engine.h"

namespace corvanta {

JobEndNotifier::JobEndNotifier(Inputs inputs, QObject* parent)
    : QObject(parent), m_inputs(std::move(inputs)) {
  connect(&m_inputs.engine, &TransferEngine::jobFinished, this, &JobEndNotifier::onJobFinished);
}

QString JobEndNotifier::messageFor(const TransferJob& job) {
  switch (job.status) {
    case TransferStatus::completed:
      return job.copiedFiles == 1
                 ? tr("Imported 1 file to %1").arg(job.request.destination)
                 : tr("Imported %1 files to %2").arg(job.copiedFiles).arg(job.request.destination);
    case TransferStatus::failed:
      return tr("Import failed: %1").arg(job.errorMessage.value_or(tr("Transfer error occurred")));
    default:
      return QString();
  }
}

void JobEndNotifier::onJobFinished(const QString& jobId) {
  const auto job = m_inputs.engine.jobWithId(jobId);
  if (!job) {
    return;
  }
  const QString message = messageFor(*job);
  Tray* tray = m_inputs.tray ? m_inputs.tray() : nullptr;
  if (message.isEmpty() || tray == nullptr || m_inputs.windowActive()) {
    return;
  }
  tray->showMessage(QStringLiteral("Corvanta"), message);
}

}  // namespace corvanta
