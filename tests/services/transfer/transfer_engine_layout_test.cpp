#include "services/transfer/engine_fixture.h"

#include <ctime>

namespace corvanta {
namespace {

using test::EngineTest;
using test::writeFile;

// Runs the test in a time zone nine hours ahead of UTC, restoring the zone afterwards.
class EastOfUtc {
public:
  EastOfUtc() : m_saved(qgetenv("TZ")), m_wasSet(qEnvironmentVariableIsSet("TZ")) {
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
  job.source = src;
  job.destination = dst;
  const QString file = srcPath("DCIM/100CANON/IMG_1.JPG");
  const std::pair<SortMode, QString> cases[] = {
      {SortMode::none, dst + "/IMG_1.JPG"},
      {SortMode::byDate, dst + "/2024-03-07/IMG_1.JPG"},
      {SortMode::byFolder, dst + "/JPG/IMG_1.JPG"},
      {SortMode::mirror, dst + "/DCIM/100CANON/IMG_1.JPG"},
  };
  for (const auto& [mode, expected] : cases) {
    job.sortMode = mode;
    EXPECT_EQ(TransferEngine::buildSortedDestinationPath(job, file), expected)
        << storedName(mode).toStdString();
  }
  job.sortMode = SortMode::byDate;
  EXPECT_EQ(TransferEngine::buildSortedDestinationPath(job, srcPath("gone.jpg")),
            dst + "/Unknown Date/gone.jpg");
}

TEST(TransferEngineLayout, FileTypeFolders) {
  const std::pair<const char*, const char*> cases[] = {
      {"/c/a.jpg", "JPG"},         {"/c/B.JPG", "JPG"},           {"/c/movie.MP4", "MP4"},
      {"/c/archive.tar.gz", "GZ"}, {"/c/README", "NO_EXTENSION"}, {"/c/name.", ""},
      {"/c/.hidden", "HIDDEN"},
  };
  for (const auto& [path, folder] : cases) {
    EXPECT_EQ(TransferEngine::fileTypeFolderName(path), folder) << path;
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
  EXPECT_EQ(test::readFile(dstPath("notes.")), "dot");  // lands directly in the destination
  EXPECT_EQ(test::readFile(dstPath("NO_EXTENSION/README")), "readme");
}

}  // namespace
}  // namespace corvanta
