#include "app/job_end_notifier.h"

#include "app/tray/tray.h"
#include "services/transfer/transfer_engine.h"

namespace corvanta {

JobEndNotifier::JobEndNotifier(Inputs inputs, QObject* parent)
    : QObject(parent), m_inputs(std::move(inputs)) {
  connect(&m_inputs.engine, &TransferEngine::changed, this, &JobEndNotifier::onEngineChanged);
  onEngineChanged(QString());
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

void JobEndNotifier::onEngineChanged(const QString& jobId) {
  // A progress tick names its job: only that one is looked at, not the whole list.
  QList<std::shared_ptr<const TransferJob>> changed;
  if (!jobId.isEmpty()) {
    if (auto job = m_inputs.engine.jobWithId(jobId)) {
      changed.append(std::move(job));
    }
  } else {
    // The list changed: jobs that left it (cleared, say) end without a word.
    changed = m_inputs.engine.jobs();
    QHash<QString, TransferStatus> present;
    for (const auto& job : std::as_const(changed)) {
      if (m_active.contains(job->id)) {
        present.insert(job->id, m_active.value(job->id));
      }
    }
    m_active = std::move(present);
  }
  for (const auto& job : changed) {
    if (isActive(job->status)) {
      m_active.insert(job->id, job->status);
      continue;
    }
    if (!m_active.remove(job->id)) {
      continue;  // finished before it was seen active: restored from the state file
    }
    const QString message = messageFor(*job);
    Tray* tray = m_inputs.tray ? m_inputs.tray() : nullptr;
    if (message.isEmpty() || tray == nullptr || m_inputs.windowActive()) {
      continue;
    }
    tray->showMessage(QStringLiteral("Corvanta"), message);
  }
}

}  // namespace corvanta
