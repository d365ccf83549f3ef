// A verified run reads its copies back a batch at a time: one flush for the files the pool copied
// ahead, then each file read back in turn. Each file keeps its own outcome: one copy spoilt before
// its read-back fails the job, and the other files of its batch are verified still; a cancel in a
// batch stops before the files not yet read back, which a retry then verifies instead of copying
// them again.

#include "services/history/import_history.h"

#include "engine_fixture.h"

#include <atomic>

namespace corvanta {
namespace {

using test::pattern;
using test::readFile;
using test::writeFile;

// A monotonic clock that stands still, so that a trip to the pool goes on until its work is done,
// until `step` is set: from then on it moves 300 ms at every reading, and each trip does the least
// it does. Read from the pool as well.
class HeldClock final : public Clock {
public:
  qint64 nowMicroseconds() const override { return Clock::system().nowMicroseconds(); }
  qint64 monotonicMilliseconds() const override {
    return step.load() ? m_now += 300 : m_now.load();
  }
  std::atomic<bool> step = false;

private:
  mutable std::atomic<qint64> m_now = 0;
};

class VerifyBatchTest : public test::EngineTest {
protected:
  static constexpr int fileCount = 8;

  void SetUp() override {
    EngineTest::SetUp();
    bak = m_dir.filePath("bak");
    historyPath = m_dir.filePath("history/import_history.sqlite3");
    clock = &m_clock;
    m_engine =
        std::make_unique<TransferEngine>(TransferEngine::Options{QString(), clock, historyPath});
    for (int i = 0; i < fileCount; ++i) {
      writeFile(srcPath(name(i)), pattern(20'000 + i, i + 1));
    }
  }

  static QString name(int i) { return QStringLiteral("DCIM/c%1.jpg").arg(i); }

  std::shared_ptr<const TransferJob> waitForEnd(const QString& id) {
    EXPECT_TRUE(waitFinished(id));
    // The run's last records are written before the runner stops.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !engine().isRunnerActive(); }, 30000));
    return job(id);
  }

  // Calls `once` the first time the running job shows its verification (every copy is written by
  // then, none read back).
  QMetaObject::Connection atFirstVerification(std::function<void()> once) {
    auto done = std::make_shared<bool>(false);
    return QObject::connect(&engine(), &TransferEngine::changed, &engine(), [=, this] {
      for (const auto& j : engine().jobs()) {
        if (!*done && j->status == TransferStatus::running && j->phase == phase::verifying) {
          *done = true;
          once();
        }
      }
    });
  }

  HeldClock m_clock;
  QString bak;
  QString historyPath;
};

TEST_F(VerifyBatchTest, ACopySpoiltBeforeItsReadBackFailsTheJobAndTheRestOfItsBatchIsVerified) {
  struct Case {
    const char* what;
    bool inBackup;
    QString message;
  };
  const Case cases[] = {
      {"main", false,
       "Verification failed: copied file does not match source (DCIM/c3.jpg), set aside as "
       "c3.jpg.failed-verification"},
      {"backup", true,
       "Backup: Verification failed: copied file does not match source (DCIM/c3.jpg), set aside "
       "as c3.jpg.failed-verification"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(dst).removeRecursively();
    QDir(bak).removeRecursively();
    QDir(m_dir.filePath("history")).removeRecursively();
    const QString spoilt = (c.inBackup ? bak : dst) + "/DCIM/c3.jpg";
    const QMetaObject::Connection watch = atFirstVerification([&] {
      ASSERT_TRUE(QFile::exists(dst + "/" + name(fileCount - 1)));  // the batch is written
      writeFile(spoilt, pattern(20'003, 99));
    });
    const QString id = engine().addJob(JobRequest{.source = src,
                                                  .destination = dst,
                                                  .sortMode = SortMode::mirror,
                                                  .verifyCopies = true,
                                                  .backupDestination = bak},
                                       true);
    const auto failed = waitForEnd(id);
    QObject::disconnect(watch);
    ASSERT_EQ(failed->status, TransferStatus::failed);
    EXPECT_EQ(failed->errorMessage, c.message);
    EXPECT_EQ(failed->lastRun->copiedFiles, fileCount);
    EXPECT_EQ(failed->lastRun->verifiedFiles, fileCount - 1);
    EXPECT_FALSE(QFile::exists(spoilt));
    // Every other file is recorded as verified, with both of its copies.
    const ImportHistory history(historyPath);
    EXPECT_EQ(history.verifiedCopiesUnder(dst).size(), fileCount - 1);
    EXPECT_EQ(history.verifiedCopiesUnder(bak).size(), fileCount - 1);
    for (int i = 0; i < fileCount; ++i) {
      if (i != 3) {
        EXPECT_EQ(readFile(dst + "/" + name(i)), pattern(20'000 + i, i + 1)) << i;
        EXPECT_EQ(readFile(bak + "/" + name(i)), pattern(20'000 + i, i + 1)) << i;
      }
    }
  }
}

TEST_F(VerifyBatchTest, ACancelInABatchLeavesTheFilesNotReadBackUnverifiedForTheRetry) {
  // More files than are read back at once: every copy is written in one trip; from the first
  // verification on, each trip reads back one group of files, and the cancel comes at the first
  // file counted.
  const int files = 40;
  for (int i = fileCount; i < files; ++i) {
    writeFile(srcPath(name(i)), pattern(20'000 + i, i + 1));
  }
  const QMetaObject::Connection watch = atFirstVerification([this] { m_clock.step = true; });
  const QMetaObject::Connection cancel =
      QObject::connect(&engine(), &TransferEngine::changed, &engine(), [this] {
        for (const auto& j : engine().jobs()) {
          if (j->status == TransferStatus::running && j->verifiedFiles == 1) {
            engine().cancelJob(j->id);
          }
        }
      });
  const QString first = engine().addJob(
      JobRequest{
          .source = src, .destination = dst, .sortMode = SortMode::mirror, .verifyCopies = true},
      true);
  const auto cancelled = waitForEnd(first);
  QObject::disconnect(watch);
  QObject::disconnect(cancel);
  ASSERT_EQ(cancelled->status, TransferStatus::cancelled);
  // What was read back before the cancel counts, and only that.
  const qint64 verified = cancelled->lastRun->verifiedFiles;
  EXPECT_GE(verified, 1);
  EXPECT_LT(verified, files);
  EXPECT_EQ(cancelled->verifiedFiles, verified);
  EXPECT_EQ(ImportHistory(historyPath).verifiedCopiesUnder(dst).size(), verified);
  // Every copy was written, and counts as such.
  EXPECT_EQ(cancelled->lastRun->copiedFiles, files);
  EXPECT_EQ(cancelled->copiedBytes, cancelled->totalBytes);

  m_clock.step = false;
  const auto retried = waitForEnd(engine().retryJob(first));
  ASSERT_EQ(retried->status, TransferStatus::completed) << retried->errorMessage->toStdString();
  EXPECT_EQ(retried->phase, phase::completedVerified);
  EXPECT_EQ(retried->lastRun->verifiedFiles, files - verified);  // read back now
  EXPECT_EQ(retried->lastRun->alreadyVerifiedFiles, verified);   // on their records
  EXPECT_EQ(retried->lastRun->copiedFiles, 0);
  EXPECT_EQ(QDir(dst + "/DCIM").entryList(QDir::Files).size(), files);
}

}  // namespace
}  // namespace corvanta
