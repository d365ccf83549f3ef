// A job that imports only the files chosen one by one: exactly those, counted and measured alone,
// a chosen file the card no longer holds reported without failing the others, and the choice kept
// by the state file for a job that comes back.

#include "services/transfer/job_filters.h"

#include "engine_fixture.h"

#include <QDirIterator>

namespace corvanta {
namespace {

using test::readFile;
using test::writeFile;

class EngineSelectionTest : public test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    writeFile(srcPath("DCIM/100CANON/IMG_0001.CR3"), test::pattern(3000, 1));
    writeFile(srcPath("DCIM/100CANON/IMG_0001.JPG"), test::pattern(1000, 2));
    writeFile(srcPath("DCIM/100CANON/IMG_0002.CR3"), test::pattern(4000, 3));
    writeFile(srcPath("DCIM/101CANON/IMG_0001.CR3"), test::pattern(5000, 4));  // same name
    writeFile(srcPath("DCIM/100CANON/._IMG_0001.CR3"), "apple double");
    writeFile(srcPath("notes.txt"), "not a photo");
  }

  QStringList copied() const {
    QStringList names;
    QDirIterator it(dst, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      names.append(QDir(dst).relativeFilePath(it.next()));
    }
    names.sort();
    return names;
  }
};

TEST_F(EngineSelectionTest, ImportsExactlyTheChosenFilesAndReportsTheMissingOnes) {
  const QString id = engine().addJob(
      JobRequest{.source = src,
                 .destination = dst,
                 .sortMode = SortMode::mirror,
                 .includeExtensions = {"cr3", "jpg"},
                 .selectedFiles = {"./DCIM/100CANON/IMG_0001.CR3", "DCIM/100CANON/IMG_0001.JPG",
                                   "DCIM/101CANON/IMG_0001.CR3", "DCIM/100CANON/IMG_0009.CR3",
                                   "notes.txt", "DCIM/100CANON/._IMG_0001.CR3"}},
      true);
  ASSERT_TRUE(waitFinished(id));
  const TransferJob& done = *job(id);
  EXPECT_EQ(done.status, TransferStatus::completed) << qPrintable(done.errorMessage.value_or(""));
  // The filters still apply to a chosen file: the text file and the system companion stay.
  EXPECT_EQ(copied(), (QStringList{"DCIM/100CANON/IMG_0001.CR3", "DCIM/100CANON/IMG_0001.JPG",
                                   "DCIM/101CANON/IMG_0001.CR3"}));
  EXPECT_EQ(readFile(dstPath("DCIM/101CANON/IMG_0001.CR3")), test::pattern(5000, 4));
  // The count and the bytes the room check weighs are the selection's, not the card's.
  EXPECT_EQ(done.totalFiles, 3);
  EXPECT_EQ(done.totalBytes, 3000 + 1000 + 5000);
  ASSERT_TRUE(done.lastRun.has_value());
  EXPECT_EQ(done.lastRun->missingFiles, QStringList{"DCIM/100CANON/IMG_0009.CR3"});
  EXPECT_EQ(done.lastRun->copiedFiles, 3);
}

TEST_F(EngineSelectionTest, WithoutASelectionEveryFileIsImported) {
  const auto done = runImport(DuplicateAction::rename, SortMode::mirror);
  EXPECT_EQ(done->status, TransferStatus::completed);
  EXPECT_EQ(done->totalFiles, 5);  // all but the AppleDouble companion
  EXPECT_TRUE(done->lastRun->missingFiles.isEmpty());
}

// A job the process left queued comes back from the state file with its selection, and a retry of
// a failed one keeps it.
TEST_F(EngineSelectionTest, AJobThatComesBackKeepsItsSelection) {
  const QString stateFile = m_dir.filePath("state/transfer_state.json");
  const QStringList chosen{"DCIM/100CANON/IMG_0002.CR3", "DCIM/gone.JPG"};
  {
    TransferEngine first(TransferEngine::Options{stateFile, &Clock::system()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isLoaded(); }));
    first.addJob(JobRequest{.source = src, .destination = dst, .selectedFiles = chosen}, false);
    first.saveNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first.isSaving(); }));
    test::runTask(first.close());
  }
  EXPECT_TRUE(readFile(stateFile).contains(R"("selectedFiles":["DCIM/100CANON/IMG_0002.CR3")"));
  TransferEngine second(TransferEngine::Options{stateFile, &Clock::system()});
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.jobs().size() == 1; }));
  const auto resumed = second.jobs().first();
  EXPECT_EQ(resumed->request.selectedFiles, chosen);
  second.startJob(resumed->id);
  ASSERT_TRUE(QTest::qWaitFor([&] { return isFinished(resumed->status); }, 30000));
  EXPECT_EQ(resumed->status, TransferStatus::completed);
  EXPECT_EQ(copied(), QStringList{"IMG_0002.CR3"});
  EXPECT_EQ(resumed->lastRun->missingFiles, QStringList{"DCIM/gone.JPG"});
  test::runTask(second.close());

  // The report's missing files are kept with the job too.
  TransferEngine third(TransferEngine::Options{stateFile, &Clock::system()});
  ASSERT_TRUE(QTest::qWaitFor([&] { return third.jobs().size() == 1; }));
  ASSERT_TRUE(third.jobs().first()->lastRun.has_value());
  EXPECT_EQ(third.jobs().first()->lastRun->missingFiles, QStringList{"DCIM/gone.JPG"});
  test::runTask(third.close());
}

TEST(JobSelection, NormalizedListsAndMissingFiles) {
  EXPECT_EQ(job_filters::normalizeSelection({"./a/b.jpg", "/c.jpg", "", "a/b.jpg", "d e.jpg"}),
            (QStringList{"a/b.jpg", "c.jpg", "d e.jpg"}));
  JobRequest job;
  job.source = "/card";
  job_filters::Selection all(job);
  EXPECT_TRUE(all.keeps("/card/anything"));
  EXPECT_TRUE(all.missing().isEmpty());
  job.selectedFiles = {"DCIM/a.jpg", "DCIM/b.jpg", "c.jpg"};
  job_filters::Selection some(job);
  EXPECT_TRUE(some.keeps("/card/DCIM/b.jpg"));
  EXPECT_FALSE(some.keeps("/card/DCIM/x.jpg"));
  EXPECT_FALSE(some.keeps("/card/b.jpg")) << "a name matches only in its own folder";
  EXPECT_EQ(some.missing(), (QStringList{"DCIM/a.jpg", "c.jpg"}));
}

}  // namespace
}  // namespace corvanta
