/*
 * Turns the engine's end-of-job signal into a notice, ejecting the source card first when a
 * completed job asks for it. The job is looked up by id; an eject runs as a detached coroutine,
 * while other jobs are reported directly. Both routes end in say(), which chooses between window
 * and tray.
 */
#include "app/job_end_notifier.h"

#include "app/tray/tray.h"
#include "services/card_release/volume_in_use.h"
#include "services/transfer/transfer_engine.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <exception>

namespace corvanta {

JobEndNotifier::JobEndNotifier(Inputs inputs, QObject* parent)
    : QObject(parent), m_inputs(std::move(inputs)) {
  connect(&m_inputs.engine, &TransferEngine::jobFinished, this, &JobEndNotifier::onJobFinished);
}

QString JobEndNotifier::messageFor(const TransferJob& job) {
  switch (job.status) {
    case TransferStatus::completed:
      // The destination is filled in last, so a "%1" inside a folder name is not taken for a
      // placeholder.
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
  if (job->request.ejectWhenDone && job->status == TransferStatus::completed &&
      m_inputs.mountedCards && m_inputs.eject) {
    ejectThenSay(*job);  // not awaited: the tray or the window, which it tells
    return;
  }
  say(messageFor(*job), QString());
}

QCoro::Task<void> JobEndNotifier::ejectThenSay(const TransferJob& jobArg) {
  // Copied before the first co_await: the caller's job is gone once it returns, and the callbacks
  // must stay alive while they run even if this object is destroyed.
  const TransferJob job = jobArg;
  const QPointer<JobEndNotifier> self(this);
  const Inputs inputs = m_inputs;
  QString ejectWord;
  try {
    const QStringList roots = co_await inputs.mountedCards();
    if (!self) {
      co_return;
    }
    const QString root = card_release::rootHolding(job.request.source, roots);
    // Decided on the queue as it is now: a job added meanwhile that reads the card keeps it.
    if (card_release::ejectsWhenDone(job, m_inputs.engine.jobs(), root)) {
      // "/media/EOS_DIGITAL/" gives "EOS_DIGITAL"; a bare "/" has no last part, so the root itself
      // is the name.
      const QString name = QFileInfo(QDir::cleanPath(root)).fileName();
      try {
        ejectWord = co_await inputs.eject(root, name.isEmpty() ? root : name);
      } catch (const std::exception& error) {
        // A refused eject is told to the user, whereas a failure outside this inner try is only
        // logged and leaves the word empty.
        ejectWord = QString::fromUtf8(error.what());
      }
    }
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error while ejecting a card after its import:"
                          << error.what();
  }
  // The notifier may have gone during the eject, so it is checked again.
  if (self) {
    say(messageFor(job), ejectWord);
  }
}

void JobEndNotifier::say(const QString& message, const QString& ejectWord) {
  if (m_inputs.windowActive()) {
    if (!ejectWord.isEmpty()) {
      Q_EMIT messageRequested(ejectWord);
    }
    return;
  }
  Tray* tray = m_inputs.tray ? m_inputs.tray() : nullptr;
  if (message.isEmpty() || tray == nullptr) {
    return;
  }
  tray->showMessage(QStringLiteral("Corvanta"),
                    ejectWord.isEmpty() ? message : message + QStringLiteral(". ") + ejectWord);
}

}  // namespace corvanta
