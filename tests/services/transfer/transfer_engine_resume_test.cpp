// A job that comes back after an interruption (a crash, a power cut, a pulled cable) and finds
// what its earlier run left at the destination: finished copies, partial ones, empty ones.

#include "services/transfer/engine_fixture.h"

#include "platform/fs/file_ops.h"
#include "support/loop_volume.h"

#include <QDirIterator>

#include <functional>

namespace corvanta {
namespace {

using test::pattern;
using test::readFile;
using test::writeFile;

// The files under a folder, by path relative to it, with their content.
QMap<QString, QByteArray> contentsUnder(const QString& folder) {
  QMap<QString, QByteArray> files;
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    files.insert(QDir(folder).relativeFilePath(path), readFile(path));
  }
  return files;
}

class ResumedJobTest : public test::EngineTest {
protected:
  struct Resumed {
    std::shared_ptr<const TransferJob> job;
    TransferRunReport report;
    qint64 bytesRead = 0;  // by this process during the resumed run ("rchar:"), -1 when unknown
  };

  // Runs a rename job from the source to `destination` (and `backup`, where given) to its end in
  // an engine with a state file of its own, lets `interrupt` change what the destination holds,
  // then brings the job back as one that was running when the process went, and runs it again in
  // a new engine.
  Resumed runAndResume(const QString& destination, const std::function<void()>& interrupt,
                       const QString& backup = {}) {
    const QString stateFile = m_dir.filePath(QString("state%1/transfer_state.json").arg(++m_runs));
    {
      TransferEngine first(TransferEngine::Options{stateFile, &Clock::system()});
      EXPECT_TRUE(QTest::qWaitFor([&] { return first.isLoaded(); }));
      const QString id = first.addJob(
          JobRequest{.source = src, .destination = destination, .backupDestination = backup}, true);
      EXPECT_TRUE(QTest::qWaitFor(
          [&] { return first.jobs().first()->status == TransferStatus::completed; }, 30000));
      first.saveNow();
      EXPECT_TRUE(QTest::qWaitFor([&] { return !first.isSaving(); }));
      test::runTask(first.close());
    }
    interrupt();
    QByteArray state = readFile(stateFile);
    EXPECT_TRUE(state.contains(R"("status":"completed")"));
    writeFile(stateFile, state.replace(R"("status":"completed")", R"("status":"running")"));

    Resumed resumed;
    const qint64 before = test::processIoCount("rchar:");
    TransferEngine second(TransferEngine::Options{stateFile, &Clock::system()});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          const auto jobs = second.jobs();
          return !jobs.isEmpty() && isFinished(jobs.first()->status);
        },
        30000));
    resumed.bytesRead = before < 0 ? -1 : test::processIoCount("rchar:") - before;
    resumed.job = second.jobs().first();
    resumed.report = second.runReport(resumed.job->id);
    test::runTask(second.close());
    return resumed;
  }

  // A source file with a time that no file system keeps exactly (an odd second and a fraction).
  void writeSource(const QString& name, const QByteArray& content) {
    writeFile(srcPath(name), content);
    file_ops::setModifiedTimeUs(srcPath(name), 1'700'000'001'234'567);
  }

  int m_runs = 0;
};

TEST_F(ResumedJobTest, ItsOwnCopiesAreKnownByTheirBytesWhenTheirTimeWasNotKept) {
  const QMap<QString, QByteArray> sources{
      {"A.CR3", pattern(3 << 20, 1)},  // finished, but the copy's time is the copy's own
      {"B.CR3", pattern(200'000, 2)},  // created, and the process went before the first byte
      {"C.MP4", pattern(3 << 20, 3)},  // half written
      {"D.JPG", pattern(100'000, 4)},  // replaced meanwhile by another file of the same length
      {"E.THM", pattern(5'000, 5)},    // finished, untouched
  };
  for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
    writeSource(it.key(), it.value());
  }
  const QByteArray stranger = pattern(100'000, 9);
  const Resumed resumed = runAndResume(dst, [&] {
    test::setMtime(dstPath("A.CR3"), QDateTime::currentSecsSinceEpoch());
    writeFile(dstPath("B.CR3"), "");
    writeFile(dstPath("C.MP4"), sources["C.MP4"].left(1 << 20));
    writeFile(dstPath("D.JPG"), stranger);
  });

  ASSERT_EQ(resumed.job->status, TransferStatus::completed)
      << resumed.job->errorMessage.value_or("").toStdString();
  QMap<QString, QByteArray> expected = sources;
  expected["D.JPG"] = stranger;
  expected["D (1).JPG"] = sources["D.JPG"];
  EXPECT_EQ(contentsUnder(dst), expected);
  EXPECT_EQ(resumed.job->copiedFiles, 5);
  EXPECT_EQ(resumed.job->copiedBytes, resumed.job->totalBytes);
  EXPECT_EQ(resumed.report.skippedFiles, 2);    // A and E
  EXPECT_EQ(resumed.report.copiedFiles, 1);     // B, from its first byte
  EXPECT_EQ(resumed.report.continuedFiles, 1);  // C
  EXPECT_EQ(resumed.report.renamedFiles, 1);    // D
}

TEST_F(ResumedJobTest, OnExfatItsOwnCopiesAreKnownByTheirTimeAsTheVolumeKeepsIt) {
  if (const auto reason = test::loopVolumeUnavailable("exfat")) {
    GTEST_SKIP() << reason->toStdString();
  }
  const QString card = m_dir.filePath("exfat");
  ASSERT_TRUE(QDir().mkpath(card));
  const test::ExfatVolume volume(m_dir.filePath("exfat.img"), card, 64);
  if (!volume.error().isEmpty()) {
    GTEST_SKIP() << volume.error().toStdString();
  }
  QMap<QString, QByteArray> sources;
  for (int n = 1; n <= 4; ++n) {
    sources[QString("IMG_000%1.CR3").arg(n)] = pattern(2 << 20, n);
    writeSource(QString("IMG_000%1.CR3").arg(n), sources.last());
  }
  // The sources' times have a fraction of a second that the volume does not keep: exFAT keeps
  // hundredths, and exfat-fuse whole seconds, where the system names no file system of its own
  // and the coarsest step is taken.
  ASSERT_EQ(file_ops::modifiedTimeGranularityUs(card), volume.inKernel() ? 10'000 : 2'000'000)
      << "mounted by the " << volume.driver().toStdString() << " driver";

  // The card as the destination, and as the backup of a copy on the disk, whose step is finer:
  // each side's copies are known by the step of their own volume.
  const struct {
    const char* name;
    QString destination;
    QString backup;
  } cases[] = {{"destination", card + "/main", {}},
               {"backup", m_dir.filePath("disk"), card + "/backup"}};
  for (const auto& side : cases) {
    SCOPED_TRACE(side.name);
    const Resumed resumed = runAndResume(
        side.destination, [] {}, side.backup);

    ASSERT_EQ(resumed.job->status, TransferStatus::completed)
        << resumed.job->errorMessage.value_or("").toStdString();
    EXPECT_EQ(contentsUnder(side.destination), sources);
    if (!side.backup.isEmpty()) {
      EXPECT_EQ(contentsUnder(side.backup), sources);
    }
    EXPECT_EQ(resumed.report.skippedFiles, 4);
    // Known by length and time: no copy is read to be recognized.
    if (resumed.bytesRead >= 0) {
      EXPECT_LT(resumed.bytesRead, 1 << 20);
    }
  }
}

}  // namespace
}  // namespace corvanta
