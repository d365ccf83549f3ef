// The engine and the import history: what a run records, and a job that leaves out what was
// imported before.

#include "services/history/import_history.h"
#include "services/transfer/new_file_count.h"

#include "engine_fixture.h"
#include "support/fake_clock.h"

namespace corvanta {
namespace {

using test::readFile;
using test::runTask;
using test::writeFile;

class EngineHistoryTest : public test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    historyPath = m_dir.filePath("history/import_history.sqlite3");
    m_engine =
        std::make_unique<TransferEngine>(TransferEngine::Options{QString(), clock, historyPath});
  }

  std::shared_ptr<const TransferJob> importNewOnly(bool verify = false) {
    JobRequest request{.source = src, .destination = dst, .verifyCopies = verify};
    request.onlyNewFiles = true;
    const QString id = engine().addJob(request, true);
    EXPECT_TRUE(waitFinished(id));
    // The run's last records are written before the runner stops.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !engine().isRunnerActive(); }, 30000));
    return job(id);
  }

  QString historyPath;
};

TEST_F(EngineHistoryTest, ASecondOnlyNewImportCopiesNothingButANewPhoto) {
  writeFile(srcPath("DCIM/IMG_0001.JPG"), "one");
  writeFile(srcPath("DCIM/IMG_0002.JPG"), "two");
  auto first = importNewOnly();
  ASSERT_EQ(first->status, TransferStatus::completed);
  EXPECT_EQ(first->lastRun->copiedFiles, 2);
  EXPECT_EQ(first->lastRun->alreadyImportedFiles, 0);

  // A culled copy stays culled; a photo taken since is new.
  QFile::remove(dstPath("IMG_0001.JPG"));
  writeFile(srcPath("DCIM/IMG_0003.JPG"), "three");
  auto second = importNewOnly();
  ASSERT_EQ(second->status, TransferStatus::completed);
  EXPECT_EQ(second->totalFiles, 1);
  EXPECT_EQ(second->lastRun->copiedFiles, 1);
  EXPECT_EQ(second->lastRun->alreadyImportedFiles, 2);
  EXPECT_FALSE(QFile::exists(dstPath("IMG_0001.JPG")));
  EXPECT_EQ(readFile(dstPath("IMG_0003.JPG")), "three");
  EXPECT_FALSE(QFile::exists(dstPath("IMG_0002 (1).JPG")));

  // Without the option every file is imported again: the culled one is copied anew, and the
  // copies still there are their files' own, never copied again beside them.
  auto all = runImport(DuplicateAction::rename, SortMode::none);
  EXPECT_EQ(all->lastRun->copiedFiles, 1);
  EXPECT_EQ(all->lastRun->skippedFiles, 2);
  EXPECT_EQ(all->lastRun->renamedFiles, 0);
  EXPECT_EQ(all->lastRun->alreadyImportedFiles, 0);

  const NewFileCount count = runTask(countNewFiles(engine().history(), job(first->id)->request));
  EXPECT_EQ(count.newFiles, 0);
  EXPECT_EQ(count.importedBefore, 3);
}

TEST_F(EngineHistoryTest, ARunRecordsItsCopiesWithTheVerifiedDigest) {
  writeFile(srcPath("A.JPG"), "alpha");
  writeFile(srcPath("B.MP4"), test::pattern(3 << 20));
  auto done = importNewOnly(true);
  ASSERT_EQ(done->status, TransferStatus::completed);
  const ImportHistory history(historyPath);
  const QList<RecordedCopy> copies = history.verifiedCopiesUnder(dst);
  ASSERT_EQ(copies.size(), 2);
  EXPECT_EQ(copies[0].copyPath, QDir::cleanPath(dstPath("A.JPG")));
  EXPECT_EQ(copies[0].sha256,
            "8ed3f6ad685b959ead7022518e1af76cd816f8e8ec7ccdda1ed4018e8f2223f8");  // "alpha"
  EXPECT_EQ(copies[1].size, 3 << 20);
  const QList<ImportSummary> imports = history.recentImports(5);
  ASSERT_EQ(imports.size(), 1);
  EXPECT_TRUE(imports[0].job.jobId.startsWith(done->id)) << imports[0].job.jobId.toStdString();
  EXPECT_EQ(imports[0].job.destination, dst);
  EXPECT_EQ(imports[0].files, 2);
}

// A backup copy is recorded with its main copy: an archive on the backup drive can be checked again
// as well.
TEST_F(EngineHistoryTest, ABackupCopyIsRecordedBesideItsMainCopy) {
  writeFile(srcPath("A.JPG"), "alpha");
  const QString backup = m_dir.filePath("backup");
  JobRequest request{.source = src, .destination = dst, .verifyCopies = true};
  request.backupDestination = backup;
  const QString id = engine().addJob(request, true);
  ASSERT_TRUE(waitFinished(id));
  ASSERT_EQ(job(id)->status, TransferStatus::completed);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !engine().isRunnerActive(); }, 30000));

  const ImportHistory history(historyPath);
  const QString alpha = "8ed3f6ad685b959ead7022518e1af76cd816f8e8ec7ccdda1ed4018e8f2223f8";
  for (const QString& folder : {dst, backup}) {
    const QList<RecordedCopy> copies = history.verifiedCopiesUnder(folder);
    ASSERT_EQ(copies.size(), 1) << folder.toStdString();
    EXPECT_EQ(copies[0].copyPath, QDir::cleanPath(folder + "/A.JPG"));
    EXPECT_EQ(copies[0].sha256, alpha);
  }
  const QList<ImportSummary> imports = history.recentImports(5);
  ASSERT_EQ(imports.size(), 1);
  EXPECT_EQ(imports[0].files, 1);
}

// A job that comes back after interruptions records each of its files once: what a run finds of
// its earlier runs is not recorded again, unless that earlier record was lost (a run without the
// history stands for one killed before its last batch was written).
TEST_F(EngineHistoryTest, AJobResumedTwiceRecordsEachOfItsFilesOnce) {
  test::SteppingClock stepping;  // every file publishes: the interruptions land between files
  clock = &stepping;
  qint64 total = 0;
  for (int i = 0; i < 12; ++i) {
    const QByteArray bytes = test::pattern(1000 + 700 * i, i);
    writeFile(srcPath(QString("DCIM/IMG_%1.JPG").arg(i, 4, 10, QChar('0'))), bytes);
    total += bytes.size();
  }
  const QString stateFile = m_dir.filePath("state/transfer_state.json");
  QString id;
  // Each run is interrupted after this many of the job's files: the process goes (the engine
  // closes mid-job); the last runs to the end.
  const struct {
    bool withHistory;
    qint64 stopAfter;
  } runs[] = {{false, 3}, {true, 7}, {true, -1}};
  for (const auto& run : runs) {
    TransferEngine engine(
        TransferEngine::Options{stateFile, clock, run.withHistory ? historyPath : QString()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.isLoaded(); }));
    bool stopped = false;
    QObject::connect(&engine, &TransferEngine::changed, &engine, [&] {
      for (const auto& j : engine.jobs()) {
        if (!stopped && run.stopAfter >= 0 && j->copiedFiles >= run.stopAfter &&
            j->status == TransferStatus::running) {
          stopped = true;
          engine.pauseJob(j->id);  // held here until the engine closes
        }
      }
    });
    if (id.isEmpty()) {
      id = engine.addJob(JobRequest{.source = src, .destination = dst}, true);
    }
    if (run.stopAfter >= 0) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return stopped; }, 30000));
    } else {
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return engine.jobs().size() == 1 && isFinished(engine.jobs()[0]->status); },
          30000));
      EXPECT_EQ(engine.jobs()[0]->status, TransferStatus::completed);
      EXPECT_EQ(engine.jobs()[0]->copiedFiles, 12);
    }
    test::runTask(engine.close());
  }
  const QList<ImportSummary> imports = ImportHistory(historyPath).recentImports(5);
  ASSERT_EQ(imports.size(), 1);
  EXPECT_EQ(imports[0].job.jobId, id);
  EXPECT_EQ(imports[0].files, 12);
  EXPECT_EQ(imports[0].bytes, total);
}

// The history is a help: one that cannot be written never fails an import.
TEST_F(EngineHistoryTest, AnImportGoesOnWhenTheHistoryCannotBeWritten) {
  writeFile(historyPath, "");
  QFile::remove(historyPath);
  ASSERT_TRUE(QDir().mkpath(historyPath));  // a folder where the database should be
  writeFile(srcPath("A.JPG"), "alpha");
  auto done = importNewOnly();
  EXPECT_EQ(done->status, TransferStatus::completed);
  EXPECT_EQ(readFile(dstPath("A.JPG")), "alpha");
}

// Processes that keep no state file (the command line) share the history: two of them started in
// the same millisecond give their jobs the same id, yet each job keeps a row of its own. A job of
// an engine with a state file keeps its id as its key, the same when it resumes after a restart.
TEST_F(EngineHistoryTest, JobsOfProcessesStartedInTheSameMillisecondAreRecordedApart) {
  writeFile(srcPath("A.JPG"), "alpha");
  writeFile(srcPath("B.JPG"), "bravo");
  test::FakeClock sameInstant;
  sameInstant.wallUs = 1'700'000'000'000'000;
  const QString stateFile = m_dir.filePath("state/transfer_state.json");
  QStringList ids;
  for (const QString& state : {QString(), QString(), stateFile}) {
    TransferEngine process(TransferEngine::Options{state, &sameInstant, historyPath});
    ASSERT_TRUE(QTest::qWaitFor([&] { return process.isLoaded(); }, 10000));
    const QString destination = m_dir.filePath(QStringLiteral("dst%1").arg(ids.size()));
    const QString id = process.addJob(JobRequest{.source = src, .destination = destination}, true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return isFinished(process.jobWithId(id)->status) && !process.isRunnerActive(); },
        30000));
    ids.append(id);
    runTask(process.close());
  }
  ASSERT_EQ(ids[0], ids[1]);  // the same instant, the same id

  const QList<ImportSummary> imports = ImportHistory(historyPath).recentImports(10);
  ASSERT_EQ(imports.size(), 3);
  QStringList keys;
  for (const ImportSummary& summary : imports) {
    EXPECT_EQ(summary.files, 2) << summary.job.destination.toStdString();
    keys.append(summary.job.jobId);
  }
  keys.removeDuplicates();
  EXPECT_EQ(keys.size(), 3);
  EXPECT_TRUE(keys.contains(ids[2]));  // the state file's job, by its own id
}

}  // namespace
}  // namespace corvanta
