// The job list, the user's operations on it and the runner that executes queued jobs in order.

#include "services/transfer/transfer_engine.h"

#include "platform/app_data.h"
#include "services/transfer/job_filters.h"
#include "services/transfer/transfer_engine_internal.h"

#include <QDebug>
#include <QPointer>
#include <QRandomGenerator>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <coroutine>
#include <memory>

namespace corvanta {

namespace {

// Resumes the awaiting coroutine on a later turn of the event loop than the engine's next change
// notification, so that whatever notified has returned by then. It reacts to one notification
// however many come in that turn (a queued signal awaiter would be resumed once for each).
class NextChange {
public:
  explicit NextChange(TransferEngine* engine) : m_engine(engine) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) const {
    TransferEngine* engine = m_engine;
    const auto connection = std::make_shared<QMetaObject::Connection>();
    *connection =
        QObject::connect(engine, &TransferEngine::changed, engine, [connection, engine, waiting] {
          QObject::disconnect(*connection);
          const auto resume = [waiting] { waiting.resume(); };
          QMetaObject::invokeMethod(engine, resume, Qt::QueuedConnection);
        });
  }
  void await_resume() const noexcept {}

private:
  TransferEngine* m_engine;
};

}  // namespace

TransferEngine::TransferEngine(QObject* parent)
    : TransferEngine(Options{stateFilePath(), &Clock::system(), ImportHistory::defaultPath()},
                     parent) {}

TransferEngine::TransferEngine(Options options, QObject* parent)
    : QObject(parent), m_clock(options.clock), m_reportWriter(options.reportWriter) {
  if (!options.historyFilePath.isEmpty()) {
    m_history = std::make_shared<const ImportHistory>(options.historyFilePath);
  }
  // The history is shared by every process, and keys a job by its id. The ids of an engine with a
  // state file are its own in the data folder (one app runs there at a time), and a job's id stays
  // the same when it resumes after a restart; those of an engine without one (the command line)
  // are unique only among its own jobs, and two processes started in the same millisecond make the
  // same one: their jobs' keys carry a part drawn at random for the engine.
  if (options.stateFilePath.isEmpty()) {
    m_historyJobSuffix = QStringLiteral("-%1").arg(QRandomGenerator::system()->generate64(), 16, 16,
                                                   QLatin1Char('0'));
  }
  m_saveTimer.setSingleShot(true);
  m_saveTimer.setTimerType(Qt::PreciseTimer);
  connect(&m_saveTimer, &QTimer::timeout, this, [this] {
    saveState();  // not awaited: savesFinished
  });
  if (options.stateFilePath.isEmpty()) {
    m_loaded = true;
  } else {
    m_stateFile.emplace(options.stateFilePath, *m_clock);
    loadState();  // not awaited: changed, with isLoaded() true
  }
}

TransferEngine::~TransferEngine() {
  // The runner and the load are coroutines that use this engine when they resume: its owner awaits
  // close() before it lets the engine go.
  if (m_runnerActive || m_loading) {
    qFatal("TransferEngine destroyed while its runner or state load was still running");
  }
}

QCoro::Task<void> TransferEngine::close() {
  const QPointer<TransferEngine> self(this);
  if (m_closing) {
    if (!m_closed) {
      co_await qCoro(this, &TransferEngine::closed);
    }
    co_return;
  }
  // A running job the user cancelled stops at its next check, which may come after the process
  // has gone: it is written as cancelled, so that it never comes back to run by itself.
  for (const JobPtr& job : std::as_const(m_jobs)) {
    if (job->status == TransferStatus::running && m_cancelRequests.contains(job->id)) {
      job->status = TransferStatus::cancelled;
      job->phase = phase::cancelled;
      job->errorMessage = transfer::cancelledMessage;
    }
  }
  // The jobs as they stand are taken for the file before the stop below can change them.
  saveNow();
  m_closing = true;
  m_saveTimer.stop();
  for (const JobPtr& job : std::as_const(m_jobs)) {
    m_cancelRequests.insert(job->id);
  }
  updateStopFlag();
  // Both the runner's end and the load's end are announced by `changed`, on the turn they end.
  while (self && (m_runnerActive || m_loading)) {
    co_await NextChange(this);
  }
  if (self && isSaving()) {
    co_await qCoro(this, &TransferEngine::savesFinished);
  }
  if (self) {
    m_closed = true;
    Q_EMIT closed();
  }
}

QList<std::shared_ptr<const TransferJob>> TransferEngine::jobs() const {
  QList<std::shared_ptr<const TransferJob>> list;
  list.reserve(m_jobs.size());
  for (const JobPtr& job : m_jobs) {
    list.append(job);
  }
  return list;
}

TransferEngine::JobPtr TransferEngine::findJob(const QString& id) const {
  for (const JobPtr& job : m_jobs) {
    if (job->id == id) {
      return job;
    }
  }
  return nullptr;
}

qsizetype TransferEngine::insertPositionForStart() const {
  for (qsizetype i = 0; i < m_jobs.size(); ++i) {
    if (m_jobs[i]->status == TransferStatus::running) {
      return i + 1;
    }
  }
  return 0;
}

QString TransferEngine::nextJobId() {
  // The creation time in milliseconds; a later value when that id is taken, so two jobs created
  // in the same millisecond still have ids of their own.
  qint64 candidate = std::max(m_clock->nowMilliseconds(), m_lastIdMs + 1);
  while (findJob(QString::number(candidate))) {
    ++candidate;
  }
  m_lastIdMs = candidate;
  return QString::number(candidate);
}

QString TransferEngine::addJob(const JobRequest& request, bool startNow) {
  auto job = std::make_shared<TransferJob>();
  job->id = nextJobId();
  job->request = job_filters::normalized(request);
  if (startNow) {
    m_jobs.insert(insertPositionForStart(), job);
  } else {
    m_jobs.append(job);
  }
  notifyListAndSave();
  const bool anyRunning = std::any_of(m_jobs.cbegin(), m_jobs.cend(), [](const JobPtr& j) {
    return j->status == TransferStatus::running;
  });
  if (startNow || anyRunning) {
    ensureRunner();
  }
  return job->id;
}

QString TransferEngine::retryJob(const QString& id) {
  const JobPtr earlier = findJob(id);
  if (!earlier ||
      (earlier->status != TransferStatus::cancelled && earlier->status != TransferStatus::failed)) {
    return QString();
  }
  JobRequest request = earlier->request;
  request.continuesEarlierRun = true;
  return addJob(request, true);
}

void TransferEngine::startJob(const QString& id) {
  const JobPtr job = findJob(id);
  if (!job || isFinished(job->status)) {
    return;
  }
  m_jobs.removeOne(job);
  m_jobs.insert(insertPositionForStart(), job);
  job->status = TransferStatus::queued;
  job->phase = phase::queued;
  m_pauseRequests.remove(id);
  m_cancelRequests.remove(id);
  updateStopFlag();
  notifyListAndSave();
  ensureRunner();
}

void TransferEngine::pauseJob(const QString& id) {
  m_pauseRequests.insert(id);
  updateStopFlag();
  const JobPtr job = findJob(id);
  if (job && job->status == TransferStatus::running) {
    job->status = TransferStatus::paused;
    job->phase = phase::paused;
    notifyAndSave(*job);
  }
}

void TransferEngine::resumeJob(const QString& id) {
  m_pauseRequests.remove(id);
  updateStopFlag();
  ensureRunner();
}

void TransferEngine::cancelJob(const QString& id) {
  m_cancelRequests.insert(id);
  updateStopFlag();
  const JobPtr job = findJob(id);
  if (job && (job->status == TransferStatus::queued || job->status == TransferStatus::paused)) {
    job->status = TransferStatus::cancelled;
    job->phase = phase::cancelled;
    job->errorMessage = transfer::cancelledMessage;
    notifyAndSave(*job);
    // A paused job's run is still under way: its end is announced when the run ends.
    if (id != m_runningJobId && !m_closing) {
      Q_EMIT jobFinished(id);
    }
  }
}

void TransferEngine::clearHistory() {
  m_jobs.removeIf([](const JobPtr& job) { return isFinished(job->status); });
  for (auto it = m_countedFiles.begin(); it != m_countedFiles.end();) {
    it = findJob(it.key()) ? std::next(it) : m_countedFiles.erase(it);
  }
  notifyListAndSave();
}

void TransferEngine::notifyAndSave(const TransferJob& job, bool throttleSave) {
  Q_EMIT changed(job.id);
  scheduleSave(throttleSave);
}

void TransferEngine::notifyListAndSave() {
  Q_EMIT changed(QString());
  scheduleSave(false);
}

bool TransferEngine::isCancelRequested(const TransferJob& job) const {
  // A closing engine stops every job, also one that is no longer in the list (a job the state
  // load replaced while it ran).
  return m_closing || m_cancelRequests.contains(job.id);
}

void TransferEngine::updateStopFlag() {
  const bool stop =
      !m_runningJobId.isEmpty() && (m_closing || m_cancelRequests.contains(m_runningJobId) ||
                                    m_pauseRequests.contains(m_runningJobId));
  m_stopFlag->store(stop, std::memory_order_release);
}

void TransferEngine::ensureRunner() {
  if (m_runnerActive) {
    return;
  }
  m_runnerActive = true;
  runLoop();  // not awaited: changed, with isRunnerActive() false
}

QCoro::Task<void> TransferEngine::runLoop() {
  try {
    while (!m_closing) {
      JobPtr next;
      for (const JobPtr& job : std::as_const(m_jobs)) {
        if (job->status == TransferStatus::queued) {
          next = job;
          break;
        }
      }
      if (!next) {
        break;
      }
      m_runningJobId = next->id;
      updateStopFlag();
      co_await runJob(next);
      // The one place a run's end is announced. A run that close() stopped has not ended.
      if (isFinished(next->status) && !(m_closing && next->status == TransferStatus::cancelled)) {
        Q_EMIT jobFinished(next->id);
      }
    }
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error in the transfer runner:" << error.what();
  } catch (...) {
    qCritical() << "Unhandled error in the transfer runner";
  }
  m_runningJobId.clear();
  updateStopFlag();
  m_runnerActive = false;
  notifyListAndSave();
}

QCoro::Task<void> TransferEngine::waitIfPaused(const JobPtr& job) {
  using namespace std::chrono_literals;
  while (m_pauseRequests.contains(job->id)) {
    if (isCancelRequested(*job)) {
      co_return;
    }
    job->status = TransferStatus::paused;
    job->phase = phase::paused;
    notifyAndSave(*job, true);
    co_await QCoro::sleepFor(120ms);
  }
  if (job->status == TransferStatus::paused) {
    job->status = TransferStatus::running;
    if (job->phase == phase::paused) {
      job->phase = phase::copying;
    }
    notifyAndSave(*job, true);
  }
}

}  // namespace corvanta
