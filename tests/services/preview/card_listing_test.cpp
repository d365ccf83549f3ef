// The preview's listing of a real folder: the import's filters, capture days from the files' own
// headers, clips' lengths, and "imported before" as the import history has it.

#include "services/preview/card_listing.h"
#include "services/transfer/transfer_engine.h"

#include "support/files.h"
#include "support/media_files.h"
#include "support/run_task.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace corvanta::card_preview {
namespace {

using test::writeFile;

class CardListingTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    card = m_dir.filePath("card");
    // Two days by EXIF, whatever the files' own times say.
    writeFile(card + "/DCIM/100CANON/IMG_0001.JPG",
              test::jpegWithDates({"2024:03:07 14:05:09", {}, {}}));
    writeFile(card + "/DCIM/100CANON/IMG_0001.CR3", "raw bytes");
    writeFile(card + "/DCIM/100CANON/IMG_0002.JPG",
              test::jpegWithDates({"2024:03:08 09:00:00", {}, {}}));
    writeFile(card + "/DCIM/100CANON/C0001.MP4",
              test::movieFile(test::secondsSince1904(
                  QDateTime(QDate(2024, 3, 7), QTime(8, 0), Qt::LocalTime))));
    writeFile(card + "/DCIM/100CANON/._IMG_0002.JPG", "apple double");
    writeFile(card + "/MISC/notes.txt", "not imported under a photo filter");
  }

  CardListing list(const JobRequest& request, std::shared_ptr<const ImportHistory> history = {}) {
    return test::runTask(listCard(request, history));
  }

  QTemporaryDir m_dir;
  QString card;
};

TEST_F(CardListingTest, ShotsUnderTheirCaptureDaysWithTheImportsFilters) {
  const CardListing listing = list(JobRequest{.source = card});
  ASSERT_EQ(listing.items.size(), 4);
  EXPECT_EQ(listing.files, 5) << "every file but the AppleDouble companion";
  // The clip was taken at 08:00 on the 7th, the pair at 14:05:09, the last photo on the 8th.
  EXPECT_EQ(listing.items[0].name(), "C0001.MP4");
  EXPECT_EQ(listing.items[0].lead().durationMs, 10'000) << "6000 units of 1/600 s";
  EXPECT_EQ(listing.items[1].relativePaths(),
            (QStringList{"DCIM/100CANON/IMG_0001.CR3", "DCIM/100CANON/IMG_0001.JPG"}));
  EXPECT_EQ(listing.items[1].taken(), QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9)));
  EXPECT_EQ(listing.items[2].name(), "IMG_0002.JPG");
  EXPECT_EQ(listing.items[3].name(), "notes.txt");  // no header: the file's time, today
  ASSERT_GE(listing.days.size(), 3);
  EXPECT_EQ(listing.days[0].date, QDate(2024, 3, 7));
  EXPECT_EQ(listing.days[0].count, 2);
  EXPECT_EQ(listing.days[0].files, 3);
  EXPECT_EQ(listing.days[1].date, QDate(2024, 3, 8));

  const CardListing photos =
      list(JobRequest{.source = card, .includeExtensions = {"jpg", "CR3"}, .excludeFolders = {}});
  EXPECT_EQ(photos.files, 3);
  ASSERT_EQ(photos.items.size(), 2);
  EXPECT_TRUE(photos.items[0].isRawPlusJpeg());
}

TEST_F(CardListingTest, ImportedBeforeFollowsTheHistory) {
  const QString historyPath = m_dir.filePath("data/import_history.sqlite3");
  TransferEngine engine(TransferEngine::Options{QString(), &Clock::system(), historyPath});
  const QString id = engine.addJob(
      JobRequest{.source = card,
                 .destination = m_dir.filePath("photos"),
                 .selectedFiles = {"DCIM/100CANON/IMG_0001.CR3", "DCIM/100CANON/IMG_0001.JPG"}},
      true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return isFinished(engine.jobs().first()->status); }, 30000));
  ASSERT_EQ(engine.jobs().first()->status, TransferStatus::completed) << qPrintable(id);
  test::runTask(engine.close());

  const auto history = std::make_shared<const ImportHistory>(historyPath);
  const CardListing listing = list(JobRequest{.source = card}, history);
  ASSERT_EQ(listing.items.size(), 4);
  EXPECT_TRUE(listing.items[1].importedBefore()) << "the pair was imported";
  EXPECT_FALSE(listing.items[0].importedBefore());
  EXPECT_FALSE(listing.items[2].importedBefore());

  // A file changed since (another length) is new again, and with it its shot.
  writeFile(card + "/DCIM/100CANON/IMG_0001.CR3", "raw bytes, edited in the camera");
  const CardListing changed = list(JobRequest{.source = card}, history);
  EXPECT_FALSE(changed.items[1].importedBefore());
  EXPECT_TRUE(changed.items[1].members[1].importedBefore) << "the JPEG is still the one imported";
}

// Listed and described in batches, some under way at once: every file comes, once, in time order.
TEST_F(CardListingTest, AFolderOfManyBatchesComesWhole) {
  const QString many = m_dir.filePath("many");
  for (int i = 0; i < 300; ++i) {
    const QString path = many + QStringLiteral("/DCIM/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0'));
    writeFile(path, "photo");
    test::setModified(path, QDateTime(QDate(2024, 3, 7), QTime(9, 0)).addSecs(i));
  }
  const CardListing listing = list(JobRequest{.source = many});
  ASSERT_EQ(listing.items.size(), 300);
  EXPECT_EQ(listing.files, 300);
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(listing.items[i].name(), QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')));
  }
}

TEST_F(CardListingTest, AFolderThatCannotBeListedThrows) {
  EXPECT_ANY_THROW(list(JobRequest{.source = m_dir.filePath("gone")}));
}

}  // namespace
}  // namespace corvanta::card_preview
