// corvanta-cli import --rename: sequence numbers that survive re-runs and are never handed out
// twice, whichever process asks.

#include "services/history/import_history.h"
#include "support/cli_process.h"
#include "support/files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace corvanta {
namespace {

using test::runCli;
using test::summaryCount;

// The date behind each expected name and counter check: files get it as modification time, so
// {YYYY}{MM}{DD} becomes 20240307, and ImportHistory is asked for numbers under the same key.
const QDate day(2024, 3, 7);

// Runs within one test share the app data folder, and with it the sequence counter. Each test has
// a fresh temporary directory, so numbering starts at 1 again.
class CliImportRenameTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    appData = m_dir.filePath("appdata");
  }

  // A card of `count` photos taken a second apart on `day` (by their file times), each with a
  // sidecar.
  QString card(const QString& name, int count) {
    const QString root = m_dir.filePath(name);
    for (int i = 1; i <= count; ++i) {
      const QString photo = root + QStringLiteral("/DCIM/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0'));
      // The card's name goes into the bytes, so photos of two cards differ ("one1", "two1") and
      // cannot pass for duplicates of each other.
      test::writeFile(photo, name.toUtf8() + QByteArray::number(i));
      const QString sidecar = photo.chopped(4) + ".XMP";
      test::writeFile(sidecar, "<x/>");
      for (const QString& path : {photo, sidecar}) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        // The time is set after the content, since writing would move it on. The index is used as
        // the second, so a card must stay below 60 photos: QTime(12, 0, 60) is invalid.
        EXPECT_TRUE(
            file.setFileTime(QDateTime(day, QTime(12, 0, i)), QFileDevice::FileModificationTime));
      }
    }
    return root;
  }

  // Sorted and not recursive, so whole lists can be compared: a stray file, or one sorted into a
  // subfolder, fails the test.
  static QStringList namesIn(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    return names;
  }

  QTemporaryDir m_dir;
  QString appData;
};

TEST_F(CliImportRenameTest, ImportedAgainTheNamesAreTheSameAndSkipCopiesNothing) {
  const QString src = card("card", 3);
  const QString dst = m_dir.filePath("dst");
  const QStringList import{"import",       src,    dst,      "--rename", "{YYYY}{MM}{DD}_{SEQ}",
                           "--duplicates", "skip", "--quiet"};
  const test::CliOutcome first = runCli(import, appData);
  ASSERT_EQ(first.status, 0) << first.out.toStdString() << first.err.toStdString();
  const QStringList expected{"20240307_0001.JPG", "20240307_0001.XMP", "20240307_0002.JPG",
                             "20240307_0002.XMP", "20240307_0003.JPG", "20240307_0003.XMP"};
  EXPECT_EQ(namesIn(dst), expected);
  // Three photos and three sidecars are six renamed files, though only three numbers are used.
  EXPECT_EQ(summaryCount(first.out, "renamed by the template"), 6) << first.out.toStdString();

  const test::CliOutcome second = runCli(import, appData);
  ASSERT_EQ(second.status, 0) << second.out.toStdString() << second.err.toStdString();
  // Had the second run taken numbers 4 to 6, nothing would be found under the new names and six
  // files would be copied.
  EXPECT_EQ(summaryCount(second.out, "copied"), 0) << second.out.toStdString();
  EXPECT_EQ(summaryCount(second.out, "already there (skipped)"), 6);
  EXPECT_EQ(namesIn(dst), expected);

  // A later card of the same day counts on, past four digits.
  {
    // Opened on the program's own database, and closed by the inner scope before the next run
    // starts.
    const ImportHistory history(appData + "/Corvanta/import_history.sqlite3");
    // The map holds the first number of the range taken. The card used 1 to 3, so 9994 numbers are
    // 4 to 9997 and the next photo gets 9998.
    ASSERT_EQ(history.takeSequenceNumbers({{day, 9994}}), (QMap<QDate, qint64>{{day, 4}}));
  }
  const QString later = card("later", 3);
  const QString laterDst = m_dir.filePath("later-dst");
  const test::CliOutcome third =
      runCli({"import", later, laterDst, "--rename", "{YYYY}{MM}{DD}_{SEQ}", "--quiet"}, appData);
  ASSERT_EQ(third.status, 0) << third.out.toStdString() << third.err.toStdString();
  // Names sort as text, so 10000 comes before 9998 although it was given last.
  EXPECT_EQ(namesIn(laterDst),
            (QStringList{"20240307_10000.JPG", "20240307_10000.XMP", "20240307_9998.JPG",
                         "20240307_9998.XMP", "20240307_9999.JPG", "20240307_9999.XMP"}));
}

// Killed in the middle of a copy (the command line keeps no state), the import run again gives
// every file the name it gave before, continues the copy it left, and takes no further numbers.
TEST_F(CliImportRenameTest, KilledMidCopyAndRunAgainTheNamesStayAndThePartialCopyIsContinued) {
  const QString src = m_dir.filePath("big");
  constexpr int photos = 6;
  // 24 MiB a photo, so that a copy lasts long enough for the polling below to see it unfinished.
  constexpr qsizetype size = 24 << 20;
  for (int i = 1; i <= photos; ++i) {
    const QString photo = src + QStringLiteral("/DCIM/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0'));
    // Each photo is filled with a letter of its own, 'b' for the first to 'g' for the sixth, so
    // content under a wrong name is noticed.
    test::writeFile(photo, QByteArray(size, char('a' + i)));
    QFile file(photo);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        file.setFileTime(QDateTime(day, QTime(12, 0, i)), QFileDevice::FileModificationTime));
  }
  const QString dst = m_dir.filePath("dst");
  const QStringList import{"import",       src,    dst,      "--rename", "{YYYY}{MM}{DD}_{SEQ}",
                           "--duplicates", "skip", "--quiet"};
  QProcess cli;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The run to be killed must use the same history as the runCli call that follows, or the names
  // could not be remembered.
  environment.insert("APPDATA", appData);
  cli.setProcessEnvironment(environment);
  cli.start(QStringLiteral(CORVANTA_CLI_PATH), import);
  ASSERT_TRUE(cli.waitForStarted());
  // Killed once a copy is partly written.
  const auto partlyWritten = [&] {
    // Until the import creates the destination, the list is empty and polling goes on. The strict
    // bounds leave out copies not begun and copies already whole.
    for (const QFileInfo& copy : QDir(dst).entryInfoList(QDir::Files)) {
      if (copy.size() > 0 && copy.size() < size) {
        return true;
      }
    }
    return false;
  };
  const bool caught = QTest::qWaitFor(partlyWritten, 60000);
  // Read before the kill, after which the process is no longer running in either case.
  const bool stillRunning = cli.state() == QProcess::Running;
  cli.kill();
  cli.waitForFinished();
  // On a fast disk a copy can go from empty to whole between two polls. The test then has nothing
  // to say, so it is skipped rather than failed.
  if (!caught || !stillRunning) {
    GTEST_SKIP() << "the import ended before a copy could be caught half-written";
  }

  const test::CliOutcome again = runCli(import, appData);
  ASSERT_EQ(again.status, 0) << again.out.toStdString() << again.err.toStdString();
  // A summary without this line counts as 0 and fails the check.
  EXPECT_GE(summaryCount(again.out, "continued from a partial copy").value_or(0), 1)
      << again.out.toStdString();
  QStringList expected;
  for (int i = 1; i <= photos; ++i) {
    expected.append(QStringLiteral("20240307_%1.JPG").arg(i, 4, 10, QChar(u'0')));
  }
  ASSERT_EQ(namesIn(dst), expected);
  for (int i = 1; i <= photos; ++i) {
    EXPECT_EQ(test::readFile(dst + "/" + expected[i - 1]), QByteArray(size, char('a' + i))) << i;
  }
  const ImportHistory history(appData + "/Corvanta/import_history.sqlite3");
  // Asking for one number yields 7 only if both runs together took 1 to 6. The question itself
  // uses up 7, so it comes last.
  EXPECT_EQ(history.takeSequenceNumbers({{day, 1}}), (QMap<QDate, qint64>{{day, photos + 1}}));
}

TEST_F(CliImportRenameTest, TwoProcessesImportingAtOnceNeverShareANumber) {
  constexpr int photos = 40;
  // A QProcess can be neither copied nor moved, so the vector holds pointers.
  std::vector<std::unique_ptr<QProcess>> imports;
  QStringList destinations;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // One app data folder for both processes makes them compete for the same counter.
  environment.insert("APPDATA", appData);
  QList<QString> sources{card("one", photos), card("two", photos)};
  // Both are started before either is waited for; waiting inside this loop would run them one
  // after the other.
  for (int k = 0; k < 2; ++k) {
    destinations.append(m_dir.filePath(QStringLiteral("dst%1").arg(k)));
    auto& cli = imports.emplace_back(std::make_unique<QProcess>());
    cli->setProcessEnvironment(environment);
    cli->start(QStringLiteral(CORVANTA_CLI_PATH),
               {"import", sources[k], destinations[k], "--rename", "{SEQ}", "--quiet"});
    ASSERT_TRUE(cli->waitForStarted());
  }
  for (auto& cli : imports) {
    ASSERT_TRUE(cli->waitForFinished(120000));
    EXPECT_EQ(cli->exitCode(), 0) << cli->readAllStandardOutput().toStdString()
                                  << cli->readAllStandardError().toStdString();
  }
  // A number given to two photos collapses into one entry and leaves the set smaller than 80.
  QSet<QString> numbers;
  for (const QString& destination : destinations) {
    const QStringList names = namesIn(destination);
    EXPECT_EQ(names.size(), 2 * photos);
    for (const QString& name : names) {
      // A sidecar bears its photo's number, so only photos are counted.
      if (name.endsWith(".JPG")) {
        numbers.insert(name.chopped(4));
      }
    }
  }
  // Each of the 80 photos has a number of its own, and together they are 1 to 80.
  EXPECT_EQ(numbers.size(), 2 * photos);
  for (int n = 1; n <= 2 * photos; ++n) {
    EXPECT_TRUE(numbers.contains(QStringLiteral("%1").arg(n, 4, 10, QChar(u'0')))) << n;
  }
}

}  // namespace
}  // namespace corvanta
