// Runs one import on an engine whose state file holds thousands of finished jobs and reports the
// largest gap between the ticks of a 10 ms timer on the event loop: the engine rewrites that whole
// file at most every 600 ms while it copies.
//
// Usage: engine-stall-bench SOURCE DESTINATION STATE_FOLDER [FINISHED_JOBS]

#include "services/transfer/transfer_engine.h"
#include "services/transfer/transfer_state_codec.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileSystemWatcher>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace corvanta;

namespace {

// Makes the filler that gives the state file its size. Ids count up from one base, so no two jobs
// share one, and the day stays within 1 to 28: job 30 gets 30 % 28 + 1 = 3.
QList<std::shared_ptr<TransferJob>> finishedJobs(int count, const QString& folder) {
  QList<std::shared_ptr<TransferJob>> jobs;
  for (int i = 0; i < count; ++i) {
    auto job = std::make_shared<TransferJob>();
    job->id = QString::number(1'700'000'000'000LL + i);
    job->request.source = QStringLiteral("%1/cards/card-%2/DCIM").arg(folder).arg(i);
    job->request.destination = QStringLiteral("%1/imports/2024-03-%2").arg(folder).arg(i % 28 + 1);
    job->request.duplicateAction = DuplicateAction::rename;
    job->request.sortMode = SortMode::byDate;
    job->request.includeExtensions = {QStringLiteral(".jpg"), QStringLiteral(".cr3")};
    job->status = TransferStatus::completed;
    job->phase = phase::completed;
    job->totalFiles = job->copiedFiles = 250 + i % 100;
    // Job 130 has 250 + 30 = 280 files and so 2,520,000,000 bytes, more than a 32-bit int holds,
    // hence the cast before the multiplication.
    job->totalBytes = job->copiedBytes = qint64(job->totalFiles) * 9'000'000;
    job->progress = 1.0;
    job->speedBytesPerSec = 85'000'000.0;
    job->etaSeconds = 0;
    jobs.append(job);
  }
  return jobs;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList arguments = QCoreApplication::arguments().mid(1);
  if (arguments.size() < 3) {
    std::fputs("Usage: engine-stall-bench SOURCE DESTINATION STATE_FOLDER [FINISHED_JOBS]\n",
               stderr);
    return 2;
  }
  const QString source = arguments[0];
  const QString destination = arguments[1];
  const QString stateFile = QDir(arguments[2]).filePath(QStringLiteral("transfer_state.json"));
  // Text that is not a number becomes 0, which gives a state file without finished jobs.
  const int count = arguments.size() > 3 ? arguments[3].toInt() : 5000;

  QDir().mkpath(arguments[2]);
  QFile file(stateFile);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(transfer_state::encode(finishedJobs(count, arguments[2]),
                                        Clock::system().nowMicroseconds())) < 0) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(stateFile));
    return 1;
  }
  // Flushes what QFile still buffers, so that the engine, created next, finds the whole file.
  file.close();

  TransferEngine engine(TransferEngine::Options{stateFile, &Clock::system()});
  QEventLoop loop;
  // Loading needs the event loop to turn. It ends before the probe starts, so its cost stays out
  // of the measured gap.
  while (!engine.isLoaded()) {
    loop.processEvents(QEventLoop::WaitForMoreEvents, 50);
  }

  // Each save replaces the file through a rename in its folder.
  int folderChanges = 0;
  // Created after the file above was written, so that write is not counted.
  QFileSystemWatcher watcher({arguments[2]});
  QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &watcher,
                   [&] { ++folderChanges; });

  QElapsedTimer sinceTick;
  qint64 largestGap = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  // restart() returns the time since the previous tick, the 10 ms interval included: an
  // undisturbed loop reports about 10, not 0.
  QObject::connect(&probe, &QTimer::timeout, &probe,
                   [&] { largestGap = std::max(largestGap, sinceTick.restart()); });
  QElapsedTimer elapsed;
  elapsed.start();
  probe.start(10);
  // Started before addJob, so whatever that call does on this thread counts towards the first gap.
  sinceTick.start();

  const QString id = engine.addJob(
      JobRequest{.source = source, .destination = destination, .sortMode = SortMode::mirror}, true);
  std::shared_ptr<const TransferJob> job;
  // addJob returns only the id. Status, phase and file count are later read through this pointer,
  // which relies on the engine updating this same object.
  for (const auto& candidate : engine.jobs()) {
    if (candidate->id == id) {
      job = candidate;
    }
  }
  QObject::connect(&engine, &TransferEngine::changed, &loop, [&] {
    if (isFinished(job->status)) {
      loop.quit();
    }
  });
  // A quit() before exec() has no effect, so a job that has already finished must not enter the
  // loop.
  if (!isFinished(job->status)) {
    loop.exec();
  }
  probe.stop();
  std::printf(
      "%s: %lld files in %.2f s with %d finished jobs in the state file; changes seen in its "
      "folder during the run (saves): %d; largest event-loop gap: %lld ms\n",
      qPrintable(job->phase), static_cast<long long>(job->copiedFiles),
      double(elapsed.elapsed()) / 1000.0, count, folderChanges, static_cast<long long>(largestGap));
  QCoro::waitFor(engine.close());  // the runner ends its turn after the job has
  return job->status == TransferStatus::completed ? 0 : 1;
}
