// The copies' names a job's file name template gives, over a card with the cases that lose files
// when names are made carelessly.

#include "services/history/import_history.h"
#include "services/transfer/engine_fixture.h"
#include "support/media_files.h"

#include <QDirIterator>

namespace corvanta {
namespace {

using test::pattern;
using test::writeFile;

// Each test puts photos or clips in the source, runs a job with a name template and compares the
// sorted list of destination files with the names it expects. Comparing the whole list catches a
// lost, doubled or misnamed copy alike. The tests that call writeCard() share its 19 files, so
// their counts depend on what it writes.
class TransferEngineNames : public test::EngineTest {
protected:
  // Two cameras' IMG_0001 taken in one second (one a raw + JPEG + sidecar), a burst of twelve in
  // one second, a clip with its thumbnail, and a clip folder whose names the camera's software
  // needs.
  void writeCard() {
    // The XMP below holds no date, so it can only get this time from the photo that shares its
    // base name.
    const test::ExifDates at1430{"2024:03:07 14:30:05", {}, {}};
    writeFile(srcPath("DCIM/100CANON/IMG_0001.CR2"), test::tiffWithDates(at1430));
    writeFile(srcPath("DCIM/100CANON/IMG_0001.JPG"), test::jpegWithDates(at1430));
    writeFile(srcPath("DCIM/100CANON/IMG_0001.XMP"), "<x:xmpmeta/>");
    writeFile(srcPath("DCIM/101NIKON/IMG_0001.JPG"), test::jpegWithDates(at1430));
    // B_0001 to B_0012 share one capture second, so a template that ends at {ss} gives twelve
    // equal names that must be told apart.
    for (int shot = 1; shot <= 12; ++shot) {
      writeFile(srcPath(QStringLiteral("DCIM/102BURST/B_%1.JPG").arg(shot, 4, 10, QChar(u'0'))),
                test::jpegWithDates({"2024:03:07 14:31:00", {}, {}}));
    }
    // The clip's time is built in local time and stored as UTC, so the expected 14:40 holds in
    // whatever zone the test runs.
    const QDateTime clipTime(QDate(2024, 3, 7), QTime(14, 40, 0));
    writeFile(srcPath("DCIM/100CANON/MVI_0002.MP4"),
              test::movieFile(test::secondsSince1904(clipTime.toUTC())));
    // This JPEG carries no date of its own. Its expected name, 20240307_144000.THM, comes from the
    // clip MVI_0002.MP4.
    writeFile(srcPath("DCIM/100CANON/MVI_0002.THM"), test::plainJpeg());
    writeFile(srcPath("PRIVATE/M4ROOT/CLIP/C0001.MP4"),
              test::movieFile(test::secondsSince1904(clipTime.toUTC())));
  }

  // Runs one job to its end and returns it in whatever state it ended, so callers check the status
  // themselves. The wait uses EXPECT because a fatal ASSERT cannot be used in a function that
  // returns a value.
  std::shared_ptr<const TransferJob> runNamed(const QString& nameTemplate, SortMode sort,
                                              DuplicateAction action = DuplicateAction::rename) {
    JobRequest request{.source = src, .destination = dst, .duplicateAction = action};
    request.sortMode = sort;
    request.fileNameTemplate = nameTemplate;
    const QString id = engine().addJob(request, true);
    EXPECT_TRUE(waitFinished(id));
    return job(id);
  }

  // Paths are relative to the destination, with subfolders included. Hidden files are not listed,
  // as the filter does not ask for them.
  QStringList copies() const {
    QStringList found;
    for (QDirIterator it(dst, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
      found.append(QDir(dst).relativeFilePath(it.next()));
    }
    // The iterator promises no order, so lists compared with this one must be sorted too.
    found.sort();
    return found;
  }
};

// The twelve names a burst gets when its template cannot tell the shots apart: the bare name
// first, then " (1)" to " (11)". The count must match the burst in writeCard().
QStringList burst(const QString& folder, const QString& base) {
  QStringList names{folder + base + ".JPG"};
  for (int n = 1; n < 12; ++n) {
    names.append(folder + base + QStringLiteral(" (%1).JPG").arg(n));
  }
  return names;
}

TEST_F(TransferEngineNames, EveryFileGetsANameOfItsOwnAndPairsKeepOneName) {
  struct Case {
    const char* nameTemplate;
    SortMode sort;
    QStringList names;
  };
  const QString stamp = "20240307_143005";
  // Both cameras' JPEGs give the same name. They clash in the flat and file type layouts, where
  // one becomes " (1)", but not in the mirrored one, where each has its own folder.
  const Case cases[] = {
      {"{YYYY}{MM}{DD}_{hh}{mm}{ss}", SortMode::none,
       QStringList{"C0001.MP4", stamp + " (1).JPG", stamp + ".CR2", stamp + ".JPG", stamp + ".XMP",
                   "20240307_144000.MP4", "20240307_144000.THM"} +
           burst("", "20240307_143100")},
      // Only the last part of a mirrored path changes; a clip folder keeps its names.
      {"{YYYY}{MM}{DD}_{hh}{mm}{ss}", SortMode::mirror,
       QStringList{"DCIM/100CANON/" + stamp + ".CR2", "DCIM/100CANON/" + stamp + ".JPG",
                   "DCIM/100CANON/" + stamp + ".XMP", "DCIM/100CANON/20240307_144000.MP4",
                   "DCIM/100CANON/20240307_144000.THM", "DCIM/101NIKON/" + stamp + ".JPG",
                   "PRIVATE/M4ROOT/CLIP/C0001.MP4"} +
           burst("DCIM/102BURST/", "20240307_143100")},
      // ":" is refused by exFAT and NTFS; {NUMBER} is the camera's.
      {"{hh}:{mm}_{NUMBER}", SortMode::byFolder,
       QStringList{"CR2/14-30_0001.CR2", "JPG/14-30_0001 (1).JPG", "JPG/14-30_0001.JPG",
                   "MP4/14-40_0002.MP4", "MP4/C0001.MP4", "THM/14-40_0002.THM",
                   "XMP/14-30_0001.XMP"} +
           [] {
             // {NUMBER} already separates the shots, so none needs a suffix: B_0003.JPG becomes
             // 14-31_0003.JPG.
             QStringList shots;
             for (int shot = 1; shot <= 12; ++shot) {
               shots.append(QStringLiteral("JPG/14-31_%1.JPG").arg(shot, 4, 10, QChar(u'0')));
             }
             return shots;
           }()},
  };
  writeCard();
  for (const Case& c : cases) {
    // Copies of the previous case would show up in copies() and take names. The last case's copies
    // stay for the check after the loop.
    QDir(dst).removeRecursively();
    const auto done = runNamed(c.nameTemplate, c.sort);
    ASSERT_EQ(done->status, TransferStatus::completed) << c.nameTemplate;
    QStringList expected = c.names;
    expected.sort();
    EXPECT_EQ(copies(), expected) << c.nameTemplate;
    ASSERT_TRUE(done->lastRun);
    EXPECT_EQ(done->lastRun->clipFolderFiles, 1);
    // All 19 files but the one in the clip folder. The numbers in " (1)" to " (11)" belong to the
    // template's naming, so the renamed count below stays 0.
    EXPECT_EQ(done->lastRun->templateNamedFiles, 18) << c.nameTemplate;
    EXPECT_EQ(done->lastRun->renamedFiles, 0) << c.nameTemplate;
  }
  // The pair's copies are its sources.
  EXPECT_EQ(test::readFile(dstPath("CR2/14-30_0001.CR2")),
            test::readFile(srcPath("DCIM/100CANON/IMG_0001.CR2")));
}

// The second run must arrive at the same names, burst numbers included. Any other numbering would
// find a free name and copy a file again.
TEST_F(TransferEngineNames, ImportedTwiceUnderSkipTheSecondCopiesNothing) {
  writeCard();
  const auto first =
      runNamed("{YYYY}-{MM}-{DD}_{hh}{mm}{ss}", SortMode::byDate, DuplicateAction::skip);
  ASSERT_EQ(first->status, TransferStatus::completed);
  const QStringList names = copies();
  EXPECT_EQ(names.size(), 19);
  const auto second =
      runNamed("{YYYY}-{MM}-{DD}_{hh}{mm}{ss}", SortMode::byDate, DuplicateAction::skip);
  ASSERT_EQ(second->status, TransferStatus::completed);
  ASSERT_TRUE(second->lastRun);
  EXPECT_EQ(second->lastRun->copiedFiles, 0);
  // The clip folder's file is skipped as well, so the count is 19 and not the 18 the template
  // names.
  EXPECT_EQ(second->lastRun->skippedFiles, 19);
  EXPECT_EQ(copies(), names);
}

// A job that comes back after the process went (here: after its end, with a copy lost) writes
// the names its start gave, not new numbers, whatever the history's counters say by then.
TEST_F(TransferEngineNames, AResumedJobWritesTheNamesItsStartGave) {
  // The day must match the files' times, since the later history's counter is advanced for this
  // same day. The times are one second apart in the order of the names, so IMG_4.JPG is the fourth
  // and its content pattern(10, 4) belongs in 0004.JPG.
  const QDate day(2024, 3, 7);
  for (int i = 1; i <= 5; ++i) {
    const QString photo = writeFile(srcPath(QStringLiteral("IMG_%1.JPG").arg(i)), pattern(10, i));
    test::setMtime(photo, QDateTime(day, QTime(9, 0, i)).toSecsSinceEpoch());
  }
  const QString stateFile = m_dir.filePath("state/transfer_state.json");
  JobRequest request{.source = src, .destination = dst};
  // The name is the sequence number alone, so a number drawn anew would show at once as a
  // different file name.
  request.fileNameTemplate = "{SEQ}";
  {
    TransferEngine first(
        TransferEngine::Options{stateFile, &Clock::system(), m_dir.filePath("first.sqlite3")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isLoaded(); }));
    first.addJob(request, true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return first.jobs().first()->status == TransferStatus::completed; }, 30000));
    // The state must be on disk and the engine closed before the file is edited below; a later
    // save would overwrite the edit.
    first.saveNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first.isSaving(); }));
    test::runTask(first.close());
  }
  const QStringList names{"0001.JPG", "0002.JPG", "0003.JPG", "0004.JPG", "0005.JPG"};
  ASSERT_EQ(copies(), names);
  ASSERT_TRUE(QFile::remove(dstPath("0004.JPG")));
  QByteArray state = test::readFile(stateFile);
  // Makes the finished job look like one that was running when the process ended, so the next
  // engine takes it up again.
  writeFile(stateFile, state.replace(R"("status":"completed")", R"("status":"running")"));
  // Another history, whose counter for the day is far on and which holds none of these files.
  const QString laterHistory = m_dir.filePath("later.sqlite3");
  // With 100 numbers taken for the day, newly drawn ones could not be 0001 to 0005. The temporary
  // history is gone before the engine opens the same file.
  ASSERT_TRUE(ImportHistory(laterHistory).takeSequenceNumbers({{day, 100}}));

  TransferEngine second(TransferEngine::Options{stateFile, &Clock::system(), laterHistory});
  // The job list is empty until the state has loaded. Waiting for any finished status lets a
  // failed job reach the checks below instead of running into the timeout.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !second.jobs().isEmpty() && isFinished(second.jobs().first()->status); },
      30000));
  const auto resumed = second.jobs().first();
  EXPECT_EQ(resumed->status, TransferStatus::completed);
  EXPECT_EQ(copies(), names);
  EXPECT_EQ(test::readFile(dstPath("0004.JPG")), pattern(10, 4));
  // Only the removed 0004.JPG is written; the other four copies are recognized and left alone.
  EXPECT_EQ(second.runReport(resumed->id).copiedFiles, 1);
  test::runTask(second.close());
}

TEST_F(TransferEngineNames, TheCameraIsTheModelAPhotoNamesAndItsSidecarFollows) {
  // The spaces around the model must not reach the file name: the copy is "Canon EOS R5_0007.JPG".
  writeFile(srcPath("IMG_0007.JPG"),
            test::jpegWithDates({"2024:03:07 14:30:05", {}, {}, " Canon EOS R5 "}));
  writeFile(srcPath("IMG_0007.XMP"), "<x/>");
  writeFile(srcPath("DSC_0008.JPG"), test::plainJpeg());  // names no camera
  const auto done = runNamed("{CAMERA}_{NUMBER}", SortMode::none);
  ASSERT_EQ(done->status, TransferStatus::completed);
  // A photo without a model leaves {CAMERA} empty and keeps the rest of the template, giving
  // "_0008.JPG". The list is written in sorted order, where "C" comes before "_".
  EXPECT_EQ(copies(), (QStringList{"Canon EOS R5_0007.JPG", "Canon EOS R5_0007.XMP", "_0008.JPG"}));
}

TEST_F(TransferEngineNames, ARefusedTemplateFailsTheJobWithItsReason) {
  // A full card makes the empty destination below meaningful: there were files to copy, and the
  // job failed before writing one.
  writeCard();
  const auto done = runNamed("{DATE}", SortMode::none);
  EXPECT_EQ(done->status, TransferStatus::failed);
  EXPECT_TRUE(done->errorMessage.value_or(QString()).contains("Unknown token {DATE}"));
  EXPECT_TRUE(copies().isEmpty());
}

}  // namespace
}  // namespace corvanta
