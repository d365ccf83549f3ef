// Closing the engine, as a process about to end does: what changed moments before is written, a
// running job is stopped without that stop being written, and the next engine takes over.

#include "services/transfer/transfer_engine.h"
#include "services/transfer/transfer_state_codec.h"

#include "services/transfer/engine_fixture.h"
#include "support/files.h"
#include "support/run_task.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace corvanta {
namespace {

using test::readFile;
using test::writeFile;

class EngineCloseTest : public test::EngineTest {
protected:
  QString stateFile() const { return m_dir.filePath(QStringLiteral("state/transfer_state.json")); }
  QList<TransferJob> jobsOnDisk() const {
    return transfer_state::decode(readFile(stateFile())).jobs;
  }
};

TEST_F(EngineCloseTest, AChangeStillWaitingForTheSaveTimerIsWrittenBeforeCloseEnds) {
  TransferEngine engine(TransferEngine::Options{stateFile(), &Clock::system()});
  ASSERT_TRUE(QTest::qWaitFor([&] { return engine.isLoaded(); }));
  const QString id = engine.addJob(
      JobRequest{.source = src, .destination = dst, .duplicateAction = DuplicateAction::overwrite},
      false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return jobsOnDisk().size() == 1; }));
  engine.cancelJob(id);  // its save waits for the coalescing timer
  QSignalSpy closed(&engine, &TransferEngine::closed);
  test::runTask(engine.close());
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(engine.isSaving());
  ASSERT_EQ(jobsOnDisk().size(), 1);
  EXPECT_EQ(jobsOnDisk()[0].status, TransferStatus::cancelled);

  // Closed: nothing runs or is written any more, and a second close ends at once.
  const QByteArray written = readFile(stateFile());
  engine.addJob(JobRequest{.source = src, .destination = dst}, true);
  test::runTask(engine.close());
  EXPECT_FALSE(engine.isRunnerActive());
  QTest::qWait(500);
  EXPECT_EQ(readFile(stateFile()), written);
}

TEST_F(EngineCloseTest, ARunningJobStopsAndResumesAtTheNextStartAsItWasWritten) {
  constexpr int files = 12;
  for (int i = 0; i < files; ++i) {
    writeFile(srcPath(QStringLiteral("DCIM/IMG_%1.JPG").arg(i)), test::pattern((2 << 20) + i, i));
  }
  QString id;
  {
    test::SteppingClock stepping;  // every chunk publishes
    TransferEngine first(TransferEngine::Options{stateFile(), &stepping});
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isLoaded(); }));
    // Closed in the middle of the run, from a change notification, as a quit may come.
    std::optional<QCoro::Task<void>> closing;
    QObject::connect(&first, &TransferEngine::changed, &first, [&] {
      const auto jobs = first.jobs();
      if (!closing && !jobs.isEmpty() && jobs.first()->copiedFiles >= 2 &&
          jobs.first()->status == TransferStatus::running) {
        closing.emplace(first.close());
      }
    });
    id = first.addJob(JobRequest{.source = src, .destination = dst, .sortMode = SortMode::mirror},
                      true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return closing.has_value(); }, 30000));
    test::runTask(std::move(*closing));
    EXPECT_FALSE(first.isRunnerActive());
    EXPECT_FALSE(first.isSaving());
    // The stop of the close is not in the file: the job comes back to run again.
    const QList<TransferJob> onDisk = jobsOnDisk();
    ASSERT_EQ(onDisk.size(), 1);
    EXPECT_EQ(onDisk[0].status, TransferStatus::queued);
    EXPECT_GE(onDisk[0].copiedFiles, 2);
    EXPECT_LT(onDisk[0].copiedFiles, files);
  }
  TransferEngine second(TransferEngine::Options{stateFile(), &Clock::system()});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto jobs = second.jobs();
        return !jobs.isEmpty() && jobs.first()->status == TransferStatus::completed;
      },
      30000));
  EXPECT_EQ(second.jobs().first()->id, id);
  EXPECT_EQ(QDir(dstPath(QStringLiteral("DCIM"))).entryList(QDir::Files).size(), files);
  for (int i = 0; i < files; ++i) {
    const QString name = QStringLiteral("DCIM/IMG_%1.JPG").arg(i);
    EXPECT_EQ(readFile(dstPath(name)), readFile(srcPath(name))) << name.toStdString();
  }
  test::runTask(second.close());
}

TEST_F(EngineCloseTest, ARunningJobCancelledJustBeforeTheCloseIsWrittenCancelled) {
  writeFile(srcPath(QStringLiteral("clip.mp4")), test::pattern(64 << 20));
  test::SteppingClock stepping;  // one chunk per trip: the copy is still going when it is cancelled
  TransferEngine engine(TransferEngine::Options{stateFile(), &stepping});
  ASSERT_TRUE(QTest::qWaitFor([&] { return engine.isLoaded(); }));
  const QString id = engine.addJob(
      JobRequest{.source = src, .destination = dst, .duplicateAction = DuplicateAction::overwrite},
      true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return engine.jobs().first()->copiedBytes > 0; }, 30000));
  engine.cancelJob(id);
  test::runTask(engine.close());
  ASSERT_EQ(jobsOnDisk().size(), 1);
  EXPECT_EQ(jobsOnDisk()[0].status, TransferStatus::cancelled);
}

TEST_F(EngineCloseTest, ACloseDuringTheLoadWaitsForItAndWritesNothing) {
  const QByteArray state =
      R"({"version":3,"jobs":[{"id":"1","source":"/media/card","destination":"/home/ana",)"
      R"("status":"queued"}]})";
  writeFile(stateFile(), state);
  TransferEngine engine(TransferEngine::Options{stateFile(), &Clock::system()});
  ASSERT_FALSE(engine.isLoaded());
  test::runTask(engine.close());
  EXPECT_TRUE(engine.isLoaded());
  EXPECT_FALSE(engine.isRunnerActive());  // the loaded queued job was not started
  EXPECT_EQ(readFile(stateFile()), state);
}

}  // namespace
}  // namespace corvanta
