// The preview's listing of a real folder: the import's filters, days from the files' times, then
// capture days and clips' lengths from their headers, and "imported before" as the import
// history has it.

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

  static PreviewItem shot(const CardListing& listing, const QString& name) {
    for (const PreviewItem& item : listing.items) {
      if (item.name() == name) {
        return item;
      }
    }
    ADD_FAILURE() << "no shot " << qPrintable(name);
    return PreviewItem{{ListedFile{}}};
  }

  QTemporaryDir m_dir;
  QString card;
};

// The listing opens no file: its order and days are the files' times. The headers, read after,
// give the capture days.
TEST_F(CardListingTest, ShotsUnderTheFilesTimesThenUnderTheirCaptureDays) {
  // The files' times say the 8 March photo came first, on the 1st.
  const QDateTime first(QDate(2024, 3, 1), QTime(10, 0));
  test::setModified(card + "/DCIM/100CANON/IMG_0002.JPG", first);
  test::setModified(card + "/DCIM/100CANON/IMG_0001.JPG", first.addSecs(60));
  test::setModified(card + "/DCIM/100CANON/IMG_0001.CR3", first.addSecs(60));
  test::setModified(card + "/DCIM/100CANON/C0001.MP4", first.addSecs(120));
  const CardListing listing = list(JobRequest{.source = card});
  ASSERT_EQ(listing.items.size(), 4);
  EXPECT_EQ(listing.files, 5) << "every file but the AppleDouble companion";
  EXPECT_EQ(listing.items[0].name(), "IMG_0002.JPG");
  EXPECT_EQ(listing.items[0].taken(), first);
  EXPECT_FALSE(listing.items[0].lead().takenFromHeader);
  EXPECT_EQ(listing.items[1].relativePaths(),
            (QStringList{"DCIM/100CANON/IMG_0001.CR3", "DCIM/100CANON/IMG_0001.JPG"}));
  EXPECT_EQ(listing.items[2].name(), "C0001.MP4");
  EXPECT_EQ(listing.items[2].lead().durationMs, std::nullopt) << "its header is not read yet";
  ASSERT_EQ(listing.days.size(), 2);
  EXPECT_EQ(listing.days[0].date, QDate(2024, 3, 1));
  EXPECT_EQ(listing.days[0].count, 3);

  // The clip was taken at 08:00 on the 7th, the pair at 14:05:09, the last photo on the 8th.
  QList<ListedFile> files;
  for (const PreviewItem& item : listing.items) {
    for (ListedFile file : item.members) {
      readHeaders(file);
      files.append(file);
    }
  }
  const CardListing read = arrangeListing(files);
  ASSERT_EQ(read.items.size(), 4);
  EXPECT_EQ(read.files, 5);
  EXPECT_EQ(read.bytes, listing.bytes);
  EXPECT_EQ(read.items[0].name(), "C0001.MP4");
  EXPECT_EQ(read.items[0].lead().durationMs, 10'000) << "6000 units of 1/600 s";
  EXPECT_EQ(read.items[1].name(), "IMG_0001.CR3");
  EXPECT_EQ(read.items[1].taken(), QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9)));
  EXPECT_EQ(read.items[2].name(), "IMG_0002.JPG");
  EXPECT_EQ(read.items[3].name(), "notes.txt");  // no header: the file's time, today
  ASSERT_GE(read.days.size(), 3);
  EXPECT_EQ(read.days[0].date, QDate(2024, 3, 7));
  EXPECT_EQ(read.days[0].count, 2);
  EXPECT_EQ(read.days[0].files, 3);
  EXPECT_EQ(read.days[1].date, QDate(2024, 3, 8));

  const CardListing photos =
      list(JobRequest{.source = card, .includeExtensions = {"jpg", "CR3"}, .excludeFolders = {}});
  EXPECT_EQ(photos.files, 3);
  ASSERT_EQ(photos.items.size(), 2);
  EXPECT_TRUE(photos.items[1].isRawPlusJpeg());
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
  EXPECT_TRUE(shot(listing, "IMG_0001.CR3").importedBefore()) << "the pair was imported";
  EXPECT_FALSE(shot(listing, "IMG_0002.JPG").importedBefore());
  EXPECT_FALSE(shot(listing, "C0001.MP4").importedBefore());

  // A file changed since (another length) is new again, and with it its shot.
  writeFile(card + "/DCIM/100CANON/IMG_0001.CR3", "raw bytes, edited in the camera");
  const CardListing changed = list(JobRequest{.source = card}, history);
  EXPECT_FALSE(shot(changed, "IMG_0001.CR3").importedBefore());
  EXPECT_TRUE(shot(changed, "IMG_0001.CR3").members[1].importedBefore)
      << "the JPEG is still the one imported";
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
