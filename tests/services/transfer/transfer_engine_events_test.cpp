// What the engine announces: `jobFinished` once for each end of a job, after its last change.

#include "services/transfer/engine_fixture.h"

#include <functional>

namespace corvanta {
namespace {

using test::pattern;
using test::writeFile;

// One engine over a source of a photo and a clip, with every change and end it announces in the
// order they came: "changed <id>" and "finished <id> <status>".
struct Events {
  // Only the source is made here. The engine waits for open(), so a case can first write a state
  // file, and add() reads `src` late enough for a case to point it elsewhere.
  Events() {
    src = dir.filePath("src");
    dst = dir.filePath("dst");
    writeFile(src + "/a.jpg", pattern(300'000, 1));
    writeFile(src + "/clip.mp4", pattern(8 << 20, 2));
  }

  // The handlers are connected before the engine is returned, so the changes and ends that follow
  // a case's own calls are all in the log.
  TransferEngine& open(const QString& stateFile = QString()) {
    engine = std::make_unique<TransferEngine>(TransferEngine::Options{stateFile, &stepping});
    QObject::connect(engine.get(), &TransferEngine::changed, engine.get(),
                     [this](const QString& id) {
                       // A change that names no job is not logged, yet the reaction below still
                       // runs for it.
                       if (!id.isEmpty()) {
                         log.append("changed " + id);
                       }
                       if (react) {
                         // Every job is offered to the reaction, whichever one the change named,
                         // so a reaction has to check the status itself.
                         for (const auto& job : engine->jobs()) {
                           react(*job);
                         }
                       }
                     });
    QObject::connect(engine.get(), &TransferEngine::jobFinished, engine.get(),
                     [this](const QString& id) {
                       // The status is read at the moment of the announcement. A job already gone
                       // by then logs "(none)", which matches no expected end.
                       const auto job = engine->jobWithId(id);
                       log.append("finished " + id + " " +
                                  (job ? storedName(job->status) : QStringLiteral("(none)")));
                     });
    return *engine;
  }

  QString add(bool startNow = true) {
    return engine->addJob(JobRequest{.source = src, .destination = dst}, startNow);
  }

  // The ends announced, and whether each came after the last change of its job.
  QStringList ends() const {
    QStringList ends;
    for (qsizetype i = 0; i < log.size(); ++i) {
      if (!log[i].startsWith("finished ")) {
        continue;
      }
      // Drops the nine characters of "finished ": "finished 3 completed" gives "3 completed", and
      // the section below gives the id "3".
      ends.append(log[i].mid(9));
      const QString id = log[i].section(' ', 1, 1);
      // Whole entries are compared, so "changed 1" is not found in "changed 12". The added mark
      // makes a late change fail the same comparison that catches a missing or repeated end.
      if (log.indexOf("changed " + id, i + 1) >= 0) {
        ends.last() += " (changed afterwards)";
      }
    }
    return ends;
  }

  // Until the runner and any late announcement are done.
  void settle() {
    // Loading is waited for as well, because a runner that has not started yet looks just like one
    // that is done.
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return engine->isLoaded() && !engine->isRunnerActive(); }, 30000));
    QTest::qWait(300);
  }

  test::SteppingClock stepping;  // every chunk publishes, so a reaction lands inside the clip
  QTemporaryDir dir;
  QString src;
  QString dst;
  // Declared after `stepping`, whose address it is given, so that it is destroyed before its
  // clock.
  std::unique_ptr<TransferEngine> engine;
  // Runs inside the `changed` signal; null means no reaction.
  std::function<void(const TransferJob&)> react;
  QStringList log;
};

struct Case {
  const char* name;
  // Drives the engine; gives the ends expected, as "<id> <status>".
  std::function<QStringList(Events&)> act;
};

// An act may return while its job still runs: it states the ends to come, and the test waits for
// them.
const Case cases[] = {
    {"completes",
     [](Events& e) {
       e.open();
       return QStringList{e.add() + " completed"};
     }},
    {"fails",
     [](Events& e) {
       e.open();
       e.src = e.dir.filePath("gone");
       return QStringList{e.add() + " failed"};
     }},
    {"cancelled while queued: at once",
     [](Events& e) {
       e.open();
       const QString id = e.add(false);
       e.engine->cancelJob(id);
       // No event loop has run since the cancel, so the end must have been announced before
       // cancelJob returned.
       EXPECT_EQ(e.log.last(), "finished " + id + " cancelled");
       e.engine->cancelJob(id);  // a second cancel ends nothing
       return QStringList{id + " cancelled"};
     }},
    {"cancelled while running",
     [](Events& e) {
       e.open();
       e.react = [&e](const TransferJob& job) {
         // The photo has 300,000 bytes and the threshold is 2,097,152, so the job is already
         // inside the 8 MiB clip when this holds.
         if (job.copiedBytes >= (2 << 20) && job.status == TransferStatus::running) {
           e.engine->cancelJob(job.id);
         }
       };
       return QStringList{e.add() + " cancelled"};
     }},
    {"cancelled while paused: when the run ends",
     [](Events& e) {
       e.open();
       e.react = [&e](const TransferJob& job) {
         if (job.copiedBytes >= (2 << 20) && job.status == TransferStatus::running) {
           e.engine->pauseJob(job.id);
         }
       };
       const QString id = e.add();
       EXPECT_TRUE(QTest::qWaitFor(
           [&] { return e.engine->jobWithId(id)->status == TransferStatus::paused; }, 30000));
       e.react = nullptr;
       // Gives a chunk still under way time to land, so that the cancel meets a job at rest.
       QTest::qWait(200);
       e.engine->cancelJob(id);
       return QStringList{id + " cancelled"};
     }},
    {"retried, then ends again",
     [](Events& e) {
       e.open();
       e.react = [&e](const TransferJob& job) {
         if (job.copiedBytes >= (2 << 20) && job.status == TransferStatus::running) {
           e.engine->cancelJob(job.id);
         }
       };
       const QString first = e.add();
       EXPECT_TRUE(
           QTest::qWaitFor([&] { return isFinished(e.engine->jobWithId(first)->status); }, 30000));
       // Without this the retry would be cancelled too, once it passed the same 2 MiB.
       e.react = nullptr;
       const QString retry = e.engine->retryJob(first);
       return QStringList{first + " cancelled", retry + " completed"};
     }},
    {"restored finished from the state file: only the one that runs",
     [](Events& e) {
       const QString stateFile = e.dir.filePath("state/transfer_state.json");
       const QString job = R"({"id":"%1","source":"%2","destination":"%3","status":"%4"})";
       // Jobs 1 and 2 come back already ended and must stay silent. Job 3 was saved as running, so
       // it is taken up again without an addJob and is the one end expected.
       writeFile(stateFile, QString(R"({"version":3,"jobs":[%1,%2,%3]})")
                                .arg(job.arg("1", e.src, e.dst + "/one", "completed"),
                                     job.arg("2", e.src, e.dst + "/two", "failed"),
                                     job.arg("3", e.src, e.dst + "/three", "running"))
                                .toUtf8());
       e.open(stateFile);
       return QStringList{"3 completed"};
     }},
    {"stopped by the engine's close: no end, it comes back at the next start",
     [](Events& e) {
       e.open();
       const QString id = e.add();
       // Waits for the first bytes, so that the close interrupts a copy that has really begun.
       EXPECT_TRUE(QTest::qWaitFor([&] { return e.engine->jobWithId(id)->copiedBytes > 0; }));
       test::runTask(e.engine->close());
       return QStringList{};
     }},
};

TEST(EngineEvents, AJobsEndIsAnnouncedOnceAfterItsLastChange) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder, engine and log for each case, so no announcement carries over.
    Events events;
    ASSERT_TRUE(events.dir.isValid());
    const QStringList expected = c.act(events);
    events.settle();
    EXPECT_EQ(events.ends(), expected);
    // The last case has closed its engine already, so for it this is a second close.
    test::runTask(events.engine->close());
  }
}

}  // namespace
}  // namespace corvanta
