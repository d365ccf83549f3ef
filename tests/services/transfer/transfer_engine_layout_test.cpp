#include "services/transfer/engine_fixture.h"
#include "services/transfer/run_sides.h"
#include "support/media_files.h"
#include "support/platform.h"

#include <ctime>

namespace corvanta {
namespace {

using test::EngineTest;
using test::writeFile;

// Where the job's layout puts the file, as the file looks now.
QString layoutPath(const TransferJob& job, const QString& file, const QDate& captureDate = {}) {
  return destination_layout::targetPath(job.request.destination, job.request.sortMode,
                                        job.request.source,
                                        {file, file_ops::statPath(file), captureDate});
}

// Runs the test in a time zone nine hours ahead of UTC, restoring the zone afterwards.
class EastOfUtc {
public:
  // An unset variable and an empty one both read as an empty array, so whether TZ was set is kept
  // separately. Both members are filled before the body changes TZ.
  EastOfUtc() : m_saved(qgetenv("TZ")), m_wasSet(qEnvironmentVariableIsSet("TZ")) {
    // POSIX counts offsets westward, so -9 means nine hours ahead of UTC.
    qputenv("TZ", "JST-9");
    tzset();
  }
  ~EastOfUtc() {
    m_wasSet ? qputenv("TZ", m_saved) : qunsetenv("TZ");
    tzset();
  }

private:
  QByteArray m_saved;
  bool m_wasSet;
};

TEST_F(EngineTest, DestinationPathsForEverySortMode) {
  EastOfUtc zone;
  // 00:30 local on 7 March 2024 is still 6 March in UTC.
  const QDateTime changed(QDate(2024, 3, 7), QTime(0, 30));
  ASSERT_EQ(changed.toUTC().date(), QDate(2024, 3, 6));
  writeFile(srcPath("DCIM/100CANON/IMG_1.JPG"), "x");
  test::setMtime(srcPath("DCIM/100CANON/IMG_1.JPG"), changed.toSecsSinceEpoch());
  TransferJob job;
  job.request.source = src;
  job.request.destination = dst;
  const QString file = srcPath("DCIM/100CANON/IMG_1.JPG");
  const std::pair<SortMode, QString> cases[] = {
      {SortMode::none, dst + "/IMG_1.JPG"},
      {SortMode::byDate, dst + "/2024-03-07/IMG_1.JPG"},
      {SortMode::byFolder, dst + "/JPG/IMG_1.JPG"},
      {SortMode::mirror, dst + "/DCIM/100CANON/IMG_1.JPG"},
  };
  for (const auto& [mode, expected] : cases) {
    job.request.sortMode = mode;
    EXPECT_EQ(layoutPath(job, file), expected) << storedName(mode).toStdString();
  }
  job.request.sortMode = SortMode::byDate;
  EXPECT_EQ(layoutPath(job, srcPath("gone.jpg")), dst + "/Unknown Date/gone.jpg");
  // A capture date names the date folder; the other layouts have none to name.
  const QDate taken(2021, 6, 15);
  EXPECT_EQ(layoutPath(job, file, taken), dst + "/2021-06-15/IMG_1.JPG");
  job.request.sortMode = SortMode::mirror;
  EXPECT_EQ(layoutPath(job, file, taken), dst + "/DCIM/100CANON/IMG_1.JPG");
}

TEST_F(EngineTest, CaptureDatesNameFoldersInLocalTimeAndARetryContinuesInThem) {
  EastOfUtc zone;
  test::SteppingClock stepping;  // every chunk publishes, so the cancel lands inside the clip
  clock = &stepping;
  // Recorded at 20:00 UTC on 1 August: 05:00 on 2 August in local time.
  const QDateTime recorded(QDate(2019, 8, 1), QTime(20, 0), Qt::UTC);
  const QByteArray clip = test::movieFile(test::secondsSince1904(recorded), 0, true, 8 << 20);
  const QByteArray thumbnail = test::plainJpeg();
  const QByteArray photo = test::jpegWithDates({"2021:06:15 23:30:00", {}, {}});
  writeFile(srcPath("DCIM/MVI_0001.MP4"), clip);
  writeFile(srcPath("DCIM/MVI_0001.THM"), thumbnail);
  writeFile(srcPath("DCIM/IMG_0002.JPG"), photo);
  bool cancelling = true;
  onChange([&](const TransferJob& j) {
    if (cancelling && j.copiedBytes >= (2 << 20) && j.status == TransferStatus::running) {
      engine().cancelJob(j.id);
    }
  });
  const QString first = engine().addJob(JobRequest{.source = src,
                                                   .destination = dst,
                                                   .duplicateAction = DuplicateAction::rename,
                                                   .sortMode = SortMode::byDate,
                                                   .dateSource = DateSource::captureTime},
                                        true);
  ASSERT_TRUE(waitFinished(first));
  ASSERT_EQ(job(first)->status, TransferStatus::cancelled);
  ASSERT_TRUE(job(first)->lastRun.has_value());
  ASSERT_EQ(job(first)->lastRun->partialFiles.size(), 1);
  EXPECT_EQ(test::slashes(job(first)->lastRun->partialFiles[0].target),
            dstPath("2019-08-02/MVI_0001.MP4"));

  cancelling = false;
  const QString retry = engine().retryJob(first);
  ASSERT_TRUE(waitFinished(retry));
  EXPECT_EQ(job(retry)->status, TransferStatus::completed);
  EXPECT_EQ(job(retry)->request.dateSource, DateSource::captureTime);
  EXPECT_EQ(job(retry)->lastRun->continuedFiles, 1);
  EXPECT_EQ(QDir(dst).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
            (QStringList{"2019-08-02", "2021-06-15"}));
  EXPECT_EQ(test::readFile(dstPath("2019-08-02/MVI_0001.MP4")), clip);
  EXPECT_EQ(test::readFile(dstPath("2019-08-02/MVI_0001.THM")), thumbnail);
  EXPECT_EQ(test::readFile(dstPath("2021-06-15/IMG_0002.JPG")), photo);
}

// The sidecar alone is imported: it still follows its photo's capture date, and only a job whose
// date folders come from capture dates looks at it; the others go by the file's time.
TEST_F(EngineTest, ASidecarFollowsTheCaptureDateOfAPhotoTheFilterLeavesOut) {
  writeFile(srcPath("DCIM/IMG_0002.JPG"), test::jpegWithDates({"2021:06:15 12:00:00", {}, {}}));
  writeFile(srcPath("DCIM/IMG_0002.XMP"), "<x:xmpmeta/>");
  const QDateTime written(QDate(2018, 3, 4), QTime(12, 0));
  test::setModified(srcPath("DCIM/IMG_0002.JPG"), written);
  test::setModified(srcPath("DCIM/IMG_0002.XMP"), written);
  const struct {
    DateSource dateSource;
    const char* folder;
  } cases[] = {{DateSource::captureTime, "2021-06-15"}, {DateSource::fileTime, "2018-03-04"}};
  for (const auto& c : cases) {
    QDir(dst).removeRecursively();
    const QString id = engine().addJob(JobRequest{.source = src,
                                                  .destination = dst,
                                                  .sortMode = SortMode::byDate,
                                                  .dateSource = c.dateSource,
                                                  .includeExtensions = {"xmp"}},
                                       true);
    ASSERT_TRUE(waitFinished(id));
    EXPECT_EQ(job(id)->status, TransferStatus::completed);
    EXPECT_EQ(QDir(dst).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{c.folder});
    EXPECT_TRUE(QFileInfo::exists(dst + "/" + c.folder + "/IMG_0002.XMP")) << c.folder;
  }
}

// The date folder of a file without capture date comes from the look the run took of it, not
// from another look at the file: the layout reads nothing.
TEST_F(EngineTest, ADateFolderComesFromTheFilesLook) {
  EastOfUtc zone;
  const QString file = srcPath("IMG_1.JPG");
  writeFile(file, "x");
  test::setMtime(file, QDateTime(QDate(2024, 3, 7), QTime(12, 0)).toSecsSinceEpoch());
  SourceFile looked{file, file_ops::statPath(file)};
  looked.stat.modifiedUs = QDateTime(QDate(2019, 5, 1), QTime(0, 30)).toMSecsSinceEpoch() * 1000;
  EXPECT_EQ(destination_layout::targetPath(dst, SortMode::byDate, src, looked),
            dst + "/2019-05-01/IMG_1.JPG");
  looked.stat = {};  // a file the look did not find
  EXPECT_EQ(destination_layout::targetPath(dst, SortMode::byDate, src, looked),
            dst + "/Unknown Date/IMG_1.JPG");
}

TEST(TransferEngineLayout, FileTypeFolders) {
  const std::pair<const char*, const char*> cases[] = {
      {"/c/a.jpg", "JPG"},         {"/c/B.JPG", "JPG"},           {"/c/movie.MP4", "MP4"},
      {"/c/archive.tar.gz", "GZ"}, {"/c/README", "NO_EXTENSION"}, {"/c/name.", ""},
      {"/c/.hidden", "HIDDEN"},
  };
  for (const auto& [path, folder] : cases) {
    EXPECT_EQ(destination_layout::fileTypeFolderName(path), folder) << path;
  }
}

TEST_F(EngineTest, FlatAndFileTypeLayoutsEndToEnd) {
  writeFile(srcPath("A/IMG_1.JPG"), "first");
  writeFile(srcPath("B/IMG_1.JPG"), "second");  // same name from another folder
  writeFile(srcPath("B/notes."), "dot");
  writeFile(srcPath("B/README"), "readme");
  runImport(DuplicateAction::rename, SortMode::byFolder);
  EXPECT_EQ(test::readFile(dstPath("JPG/IMG_1.JPG")), "first");
  EXPECT_EQ(test::readFile(dstPath("JPG/IMG_1 (1).JPG")), "second");
#ifdef Q_OS_WIN
  // Windows drops a name's trailing dots and spaces: the file is "notes", without an extension.
  EXPECT_EQ(test::readFile(dstPath("NO_EXTENSION/notes")), "dot");
#else
  EXPECT_EQ(test::readFile(dstPath("notes.")), "dot");  // lands directly in the destination
#endif
  EXPECT_EQ(test::readFile(dstPath("NO_EXTENSION/README")), "readme");
}

}  // namespace
}  // namespace corvanta
