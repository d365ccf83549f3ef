// corvanta-cli card-status over cards imported for real by corvanta-cli import.

#include "platform/fs/file_ops.h"

#include "support/cli_process.h"
#include "support/files.h"
#include "support/memory_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace corvanta {
namespace {

using test::runCli;
using test::writeFile;

// Both commands get the same data folder, so card-status can find what import recorded there. The
// exit statuses checked here are 0 for safe, 1 for not safe or a failure, 2 for bad usage and 3
// for verified on too few drives.
class CardStatusTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    data = m_dir.filePath("data");
    card = m_dir.filePath("card");
    main = m_dir.filePath("main");
    // These three files are the "3 files" of the messages; the clutter further down must not raise
    // that count.
    writeFile(card + "/DCIM/100CANON/IMG_0001.JPG", QByteArray(70000, 'a'));
    writeFile(card + "/DCIM/100CANON/IMG_0002.CR3", "raw");
    writeFile(card + "/PRIVATE/M4ROOT/CLIP/C0001.MP4", QByteArray(300000, 'v'));
    // Clutter an import leaves behind, never asked for.
    writeFile(card + "/DCIM/.DS_Store", "finder");
    writeFile(card + "/.Trashes/501/IMG_0000.JPG", "deleted");
  }

  // Prepending in reverse order gives: import, card, main, the options, --quiet.
  void import(QStringList options) {
    options.prepend(main);
    options.prepend(card);
    options.prepend("import");
    options.append("--quiet");
    const test::CliOutcome imported = runCli(options, data);
    ASSERT_EQ(imported.status, 0) << imported.err.toStdString();
  }
  test::CliOutcome status(QStringList options = {}) {
    options.prepend(card);
    options.prepend("card-status");
    return runCli(options, data);
  }

  QTemporaryDir m_dir;
  QString data;
  QString card;
  QString main;
};

// Compares only the first line of the output, the verdict; any list below it is left to the test.
void expectOutcome(const test::CliOutcome& outcome, int status, const QString& firstLine) {
  EXPECT_EQ(outcome.status, status) << outcome.out.toStdString() << outcome.err.toStdString();
  EXPECT_EQ(outcome.out.section(u'\n', 0, 0), firstLine) << outcome.err.toStdString();
}

TEST_F(CardStatusTest, AnImportWithoutVerificationLeavesEveryFileUnverified) {
  // Before any import the verdict is the same as after one without --verify: a copy that was
  // merely made does not count.
  expectOutcome(status(), 1, "Not safe to format: 3 files have no verified copy");
  import({});
  const test::CliOutcome listed = status({"--list"});
  expectOutcome(listed, 1, "Not safe to format: 3 files have no verified copy");
  EXPECT_TRUE(listed.out.contains("No verified copy:\n  " + card + "/DCIM/100CANON/IMG_0001.JPG\n"))
      << listed.out.toStdString();
  EXPECT_FALSE(listed.out.contains("Trashes")) << listed.out.toStdString();
}

TEST_F(CardStatusTest, AVerifiedImportIsSafeOnOneDriveAndCountsDrivesForTwo) {
  import({"--verify"});
  expectOutcome(status(), 0, "Safe to format: all 3 files are verified on 1 drive");
  expectOutcome(status({"--copies", "2"}), 3, "All 3 files are verified, on 1 drive only");
  // A backup in the same file system is on the same drive.
  import({"--verify", "--backup", m_dir.filePath("same-drive"), "--duplicates", "overwrite"});
  expectOutcome(status({"--copies", "2"}), 3, "All 3 files are verified, on 1 drive only");
}

TEST_F(CardStatusTest, ABackupOnAnotherDriveMakesTwoUntilOneOfItsCopiesGoes) {
  const std::unique_ptr<QTemporaryDir> memory = test::memoryFolderBeside(m_dir.path());
  // Null when there is no second file system to be had; without one, two drives cannot be shown.
  if (!memory) {
    GTEST_SKIP() << "no second file system (/dev/shm) here";
  }
  const QString backup = memory->filePath("backup");
  import({"--verify", "--backup", backup});
  expectOutcome(status({"--copies", "2"}), 0,
                "Safe to format: all 3 files are verified on 2 drives");

  // One missing backup brings the whole card down to one drive, though the other two files still
  // have two copies: the file with the fewest decides.
  ASSERT_TRUE(QFile::remove(backup + "/IMG_0002.CR3"));
  expectOutcome(status({"--copies", "2"}), 3, "All 3 files are verified, on 1 drive only");
  expectOutcome(status(), 0, "Safe to format: all 3 files are verified on 1 drive");
  // The other copy changed in size: the file has no verified copy left.
  writeFile(main + "/IMG_0002.CR3", "raw, edited");
  const test::CliOutcome listed = status({"--list"});
  // The backup of this file is deleted and its main copy has grown from 3 to 11 bytes, so neither
  // counts. The other two files are still verified, hence 1 file.
  expectOutcome(listed, 1, "Not safe to format: 1 file has no verified copy");
  EXPECT_TRUE(listed.out.endsWith("No verified copy:\n  " + card + "/DCIM/100CANON/IMG_0002.CR3\n"))
      << listed.out.toStdString();
}

TEST_F(CardStatusTest, ACardThatChangedOrGrewSinceItsImportIsNotSafe) {
  import({"--verify"});
  // One byte more than the 70000 that were imported, so the card's file no longer matches its
  // record.
  writeFile(card + "/DCIM/100CANON/IMG_0001.JPG", QByteArray(70001, 'a'));
  const test::CliOutcome changed = status({"--list"});
  expectOutcome(changed, 1, "Not safe to format: 1 file changed since it was imported");
  EXPECT_TRUE(changed.out.contains("Changed since they were imported:\n  " + card +
                                   "/DCIM/100CANON/IMG_0001.JPG\n"))
      << changed.out.toStdString();
  writeFile(card + "/DCIM/100CANON/IMG_0003.JPG", "taken after the import");
  // The new photo was never imported and the altered one was, so they are counted under separate
  // headings; either is enough for status 1.
  expectOutcome(status(), 1,
                "Not safe to format: 1 file has no verified copy and 1 file changed since it was "
                "imported");
  // Imported again, verified: the card is as the history has it.
  import({"--verify", "--duplicates", "overwrite"});
  // Four now, since the photo taken later has been imported too.
  expectOutcome(status(), 0, "Safe to format: all 4 files are verified on 1 drive");
}

TEST_F(CardStatusTest, DeepReadsFindAFlippedByteThatSizeAndTimeMiss) {
  import({"--verify"});
  const QString copy = main + "/C0001.MP4";
  // Taken before the copy is rewritten, as its original time is needed again further down.
  const file_ops::FileStat before = file_ops::statPath(copy);
  QByteArray bytes = test::readFile(copy);
  // Changes one byte in the middle of the 300000 and keeps the length, so size cannot give it
  // away.
  bytes[150000] = 'w';
  writeFile(copy, bytes);
  // Written again, the copy has a time of its own: no longer as it was recorded.
  file_ops::setModifiedTimeUs(copy, before.modifiedUs + 5'000'000);
  // The time is 5,000,000 microseconds, or 5 seconds, off the recorded one, which is enough for
  // the copy to stop counting.
  expectOutcome(status(), 1, "Not safe to format: 1 file has no verified copy");
  file_ops::setModifiedTimeUs(copy, before.modifiedUs);
  // With the old time back, size and time both match the record, and the plain check accepts the
  // altered copy. Only --deep, which reads the contents, finds the difference.
  expectOutcome(status(), 0, "Safe to format: all 3 files are verified on 1 drive");
  const test::CliOutcome deep = status({"--deep", "--list"});
  expectOutcome(deep, 1, "Not safe to format: 1 file has no verified copy");
  EXPECT_TRUE(deep.out.contains(card + "/PRIVATE/M4ROOT/CLIP/C0001.MP4")) << deep.out.toStdString();
}

TEST_F(CardStatusTest, BadUsageIsStatusTwo) {
  // No card, a number of copies out of range, an unknown option, and two cards.
  for (const QStringList& arguments :
       {QStringList{"card-status"}, QStringList{"card-status", card, "--copies", "3"},
        QStringList{"card-status", card, "--fast"}, QStringList{"card-status", card, card}}) {
    EXPECT_EQ(runCli(arguments, data).status, 2) << arguments.join(' ').toStdString();
  }
  // The arguments are well formed here and only the folder is missing, so this is a failure with
  // status 1 and not bad usage.
  EXPECT_EQ(runCli({"card-status", m_dir.filePath("nowhere")}, data).status, 1);
}

}  // namespace
}  // namespace corvanta
