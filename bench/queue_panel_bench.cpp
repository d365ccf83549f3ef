// Times the transfer queue panel's redraw on each progress notification of the engine, with a long
// history: 20 active jobs and 5,000 finished ones loaded from a state file, the history open, the
// first job copying a real file. Each notification is timed from the engine's signal until the
// panel has updated, laid out and painted what changed (the posted layout and paint events are
// delivered at once instead of on the next turn of the event loop).
// Usage: corvanta-queue-bench [FINISHED] [ACTIVE] [MIB]  (default 5000 20 64)
#include "platform/clock.h"
#include "services/transfer/transfer_engine.h"
#include "ui/dialogs/confirmation.h"
#include "ui/queue/transfer_queue_panel.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

using namespace corvanta;

// Every reading of the monotonic clock is 300 ms later, so every copied chunk publishes progress.
class SteppingClock final : public Clock {
public:
  qint64 nowMicroseconds() const override { return Clock::system().nowMicroseconds(); }
  // Mutable state behind a const method: the first reading is 300, the second 600, whatever time
  // has really passed. The wall clock above stays the real one.
  qint64 monotonicMilliseconds() const override { return m_now += 300; }

private:
  mutable qint64 m_now = 0;
};

// Builds the JSON as text, finished jobs first, then the active ones as queued. Paths go in
// unescaped, so they must hold no quotes or backslashes. Only the first active job gets the real
// source; main() finds it again by its id, 1800000000000.
QByteArray stateFile(int finished, int active, const QString& source, const QString& target) {
  QByteArray jobs;
  const auto add = [&jobs](const QString& job) {
    if (!jobs.isEmpty()) {
      jobs += ',';
    }
    jobs += job.toUtf8();
  };
  const char* statuses[] = {"completed", "completed", "completed", "failed", "cancelled"};
  for (int i = 0; i < finished; ++i) {
    // The object is left open here so that a failed job can still get its errorMessage; the brace
    // is added below. Job 8 becomes id 1700000008000 from card1, status failed, with 8 of 500
    // files copied.
    QString job = QStringLiteral(R"({"id":"%1","source":"/media/card%2/DCIM/100CANON",)"
                                 R"("destination":"/home/ana/Pictures/Imports/2024-%3",)"
                                 R"("status":"%4","copiedFiles":%5,"totalFiles":%6)")
                      .arg(1700000000000LL + i * 1000)
                      .arg(i % 7)
                      .arg(i % 365)
                      .arg(QString::fromLatin1(statuses[i % 5]))
                      .arg(i % 500)
                      .arg(500);
    if (i % 5 == 3) {
      job += QStringLiteral(
                 ",\"errorMessage\":\"Could not write IMG_%1.CR3: the destination "
                 "disk is full (28 GB needed, 3 GB free)\"")
                 .arg(i);
    }
    add(job + u'}');
  }
  for (int i = 0; i < active; ++i) {
    add(QStringLiteral(R"({"id":"%1","source":"%2","destination":"%3/%4","status":"queued"})")
            .arg(1800000000000LL + i)
            .arg(i == 0 ? source : QStringLiteral("/media/card/DCIM/%1").arg(i), target)
            .arg(i));
  }
  return "{\"version\":3,\"jobs\":[" + jobs + "]}";
}

void report(const char* what, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%-34s no samples\n", what);
    return;
  }
  std::sort(ms.begin(), ms.end());
  // Picks a sample without interpolating: with 64 samples the median is index 32 and the 95th
  // percentile index 60 (60.8 cut down). The cap keeps a q of 1 inside the list.
  const auto at = [&ms](double q) {
    return ms[std::min(ms.size() - 1, static_cast<size_t>(q * static_cast<double>(ms.size())))];
  };
  const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
  std::printf("%-34s n=%-4zu median %.3f ms  mean %.3f ms  p95 %.3f ms  max %.3f ms\n", what,
              ms.size(), at(0.5), mean, at(0.95), ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the QApplication, which picks its platform plugin when constructed. A
  // platform set by the caller is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  theme::applyDarkTheme(app);
  const QStringList args = QCoreApplication::arguments();
  const int finished = args.size() > 1 ? args[1].toInt() : 5000;
  const int active = args.size() > 2 ? args[2].toInt() : 20;
  const int mib = args.size() > 3 ? args[3].toInt() : 64;

  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("card/DCIM"));
  QDir().mkpath(source);
  {
    // The inner block closes the file, and so flushes its buffer, before the engine is there to
    // read it.
    QFile big(source + QStringLiteral("/clip.mov"));
    if (!big.open(QIODevice::WriteOnly)) {
      return 1;
    }
    const QByteArray chunk(1 << 20, 'v');
    for (int i = 0; i < mib; ++i) {
      big.write(chunk);
    }
  }
  const QString state = dir.filePath(QStringLiteral("transfer_state.json"));
  {
    QFile file(state);
    if (!file.open(QIODevice::WriteOnly)) {
      return 1;
    }
    file.write(stateFile(finished, active, source, dir.filePath(QStringLiteral("out"))));
  }

  // Declared before the engine, which is given its address, so it is destroyed after it.
  const SteppingClock clock;
  TransferEngine engine(TransferEngine::Options{state, &clock});

  // Connected before the panel, so it runs first on every notification.
  QElapsedTimer timer;
  QObject::connect(&engine, &TransferEngine::changed, &engine, [&timer] { timer.start(); });

  bool measuring = false;
  QWidget window;
  window.resize(1156, 420);
  QElapsedTimer build;
  build.start();
  // The window owns the panel and, being declared after the engine, is destroyed first, so the
  // panel does not outlive the engine it was given.
  auto* panel = new TransferQueuePanel(engine, Confirmation::createMessageBox(), &window);
  panel->setGeometry(window.rect());
  window.show();
  QCoreApplication::processEvents();
  std::vector<double> progress;
  std::vector<double> endings;
  qint64 historyRows = 0;
  // Connected after the panel was built, so it runs behind the slots the panel connected while
  // being constructed, and the time since `timer` started includes their work.
  QObject::connect(&engine, &TransferEngine::changed, &engine, [&] {
    if (!measuring) {
      return;
    }
    // Layout comes before painting, since a layout pass can move widgets and ask for further
    // repaints.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    // A changed row count in the history, from 5000 to 5001 say, files the sample under endings;
    // with the count unchanged it is a progress sample.
    const qint64 rows = panel->historyModel()->rowCount();
    (rows != historyRows ? endings : progress).push_back(ms);
    historyRows = rows;
  });

  // The state loads without being waited for; then the first job starts copying.
  QElapsedTimer loadWait;
  loadWait.start();
  // Gives up after 30 seconds and goes on with what is there; the job count printed below shows
  // how much was loaded.
  while (!engine.isLoaded() && loadWait.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  const double firstBuild = static_cast<double>(build.nsecsElapsed()) / 1e6;
  QElapsedTimer open;
  open.start();
  panel->toggleHistory();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  const double openMs = static_cast<double>(open.nsecsElapsed()) / 1e6;
  // Taken once the history is open and filled, so the first notification measured is not mistaken
  // for an ending.
  historyRows = panel->historyModel()->rowCount();
  std::printf("jobs: %lld loaded (%d finished, %d active); file %d MiB\n",
              static_cast<long long>(engine.jobs().size()), finished, active, mib);
  std::printf("load and first draw                 %.1f ms (includes reading the state file)\n",
              firstBuild);
  std::printf("opening the history                 %.3f ms\n", openMs);

  measuring = true;
  const QString firstId = QString::number(1800000000000LL);
  QElapsedTimer run;
  run.start();
  // Ends when the first active job does, or after two minutes. With ACTIVE at 0 no job has that
  // id, and the whole two minutes pass.
  while (run.elapsed() < 120000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const auto jobs = engine.jobs();
    const auto first = std::find_if(jobs.cbegin(), jobs.cend(),
                                    [&firstId](const auto& job) { return job->id == firstId; });
    if (first != jobs.cend() && isFinished((*first)->status)) {
      break;
    }
  }
  // Switched off before waiting for close() turns the event loop again, so what the engine signals
  // while closing is not sampled.
  measuring = false;
  for (size_t i = 0; i < progress.size(); ++i) {
    if (progress[i] >= 2.0) {
      std::printf("  notification %zu took %.3f ms\n", i, progress[i]);
    }
  }
  report("redraw per progress notification", progress);
  report("redraw when a job ends", endings);
  std::printf("history rows at the end: %lld, list height %d px\n",
              static_cast<long long>(panel->historyModel()->rowCount()),
              panel->historyView()->height());
  QCoro::waitFor(engine.close());  // the other active jobs run on until then
  return progress.empty() ? 1 : 0;
}
