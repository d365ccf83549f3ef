// corvanta-cli's import history, run as a program on real folders: only new files, the list of
// imports, re-checking an archive, and a kill in the middle of an import.

#include "services/history/import_history.h"

#include "support/cli_process.h"
#include "support/files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using test::readFile;
using test::runCli;
using test::summaryCount;
using test::writeFile;

// SetUp makes no more than the temporary folder; the card and the archive appear when a test or
// the program writes to them. The program gets appData as its settings folder, so each test starts
// with an empty history.
class CliHistoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    src = m_dir.filePath("card");
    dst = m_dir.filePath("archive");
    appData = m_dir.filePath("appdata");
  }
  // Has to name the file the program itself uses below its settings folder, since one test opens
  // that database directly.
  QString historyPath() const { return appData + "/Corvanta/import_history.sqlite3"; }

  QTemporaryDir m_dir;
  QString src;
  QString dst;
  QString appData;
};

TEST_F(CliHistoryTest, NewOnlyCopiesWhatWasNotImportedBeforeAndSaysSo) {
  writeFile(src + "/DCIM/IMG_0001.JPG", "one");
  writeFile(src + "/DCIM/IMG_0002.JPG", "two");
  const auto first = runCli({"import", src, dst, "--new-only", "--quiet"}, appData);
  ASSERT_EQ(first.status, 0) << first.err.toStdString();
  EXPECT_EQ(summaryCount(first.out, "copied"), 2);
  EXPECT_EQ(summaryCount(first.out, "already imported"), 0);

  const auto again = runCli({"import", src, dst, "--new-only", "--quiet"}, appData);
  ASSERT_EQ(again.status, 0) << again.err.toStdString();
  EXPECT_EQ(summaryCount(again.out, "copied"), 0);
  EXPECT_EQ(summaryCount(again.out, "already imported"), 2);
  // Duplicates are renamed by default, so a second copy would have appeared under this name. That
  // it is missing shows the history held the file back before the duplicate rule came into play.
  EXPECT_FALSE(QFile::exists(dst + "/IMG_0001 (1).JPG"));

  writeFile(src + "/DCIM/IMG_0003.JPG", "three");
  const auto third = runCli({"import", src, dst, "--new-only", "--quiet"}, appData);
  EXPECT_EQ(summaryCount(third.out, "copied"), 1);
  // The second run copied nothing, yet the two files of the first run are still known to the
  // third.
  EXPECT_EQ(summaryCount(third.out, "already imported"), 2);
  EXPECT_EQ(readFile(dst + "/IMG_0003.JPG"), "three");

  // Without --new-only the summary has no such line.
  const auto plain = runCli({"import", src, m_dir.filePath("other"), "--quiet"}, appData);
  EXPECT_FALSE(summaryCount(plain.out, "already imported"));

  const auto list = runCli({"history"}, appData);
  ASSERT_EQ(list.status, 0) << list.err.toStdString();
  const QStringList lines = list.out.split('\n', Qt::SkipEmptyParts);
  // Four imports ran, but the second copied nothing and is not listed.
  ASSERT_EQ(lines.size(), 4) << list.out.toStdString();  // a heading and three imports
  EXPECT_TRUE(lines[0].startsWith("When")) << list.out.toStdString();
  EXPECT_TRUE(lines[1].endsWith(m_dir.filePath("other"))) << list.out.toStdString();
  EXPECT_TRUE(lines[2].contains(QRegularExpression("  1  .*  no  "))) << list.out.toStdString();
}

// An import that wrote a transfer report is listed with it, on both of its destinations; one
// without is listed without a report line.
TEST_F(CliHistoryTest, TheListNamesTheReportsAnImportWrote) {
#ifndef CORVANTA_MANIFESTS
  GTEST_SKIP() << "this build writes no manifests, nor their reports";
#endif
  writeFile(src + "/DCIM/A.JPG", "alpha");
  const QString backup = m_dir.filePath("backup");
  ASSERT_EQ(runCli({"import", src, m_dir.filePath("plain"), "--quiet"}, appData).status, 0);
  const auto reported =
      runCli({"import", src, dst, "--backup", backup, "--manifest", "--quiet"}, appData);
  ASSERT_EQ(reported.status, 0) << reported.out.toStdString() << reported.err.toStdString();
  ASSERT_EQ(QDir(dst).entryList({"Corvanta-report-*.pdf"}).size(), 1);
  ASSERT_EQ(QDir(backup).entryList({"Corvanta-report-*.pdf"}).size(), 1);

  const auto list = runCli({"history"}, appData);
  ASSERT_EQ(list.status, 0) << list.err.toStdString();
  const QStringList lines = list.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 5) << list.out.toStdString();
  EXPECT_TRUE(lines[1].endsWith(dst)) << list.out.toStdString();
  EXPECT_EQ(lines[2], "  report: " + dst + "/" + QDir(dst).entryList({"*.pdf"}).value(0));
  EXPECT_EQ(lines[3], "  report: " + backup + "/" + QDir(backup).entryList({"*.pdf"}).value(0));
  EXPECT_TRUE(lines[4].endsWith(m_dir.filePath("plain"))) << list.out.toStdString();
}

TEST_F(CliHistoryTest, VerifyFindsAFlippedByteAndADeletedFile) {
  writeFile(src + "/A.JPG", "alpha");
  writeFile(src + "/B.JPG", "bravo");
  writeFile(src + "/C.JPG", "charlie");
  ASSERT_EQ(runCli({"import", src, dst, "--verify", "--quiet"}, appData).status, 0);

  const auto intact = runCli({"history", "verify", dst}, appData);
  EXPECT_EQ(intact.status, 0) << intact.out.toStdString() << intact.err.toStdString();
  EXPECT_EQ(summaryCount(intact.out, "intact"), 3) << intact.out.toStdString();

  // "alphA" is as long as "alpha", so the size cannot give the change away; the contents have to
  // be compared.
  writeFile(dst + "/A.JPG", "alphA");
  QFile::remove(dst + "/B.JPG");
  // The trailing slash must still find the archive recorded without one, and the paths reported
  // below must not get a double slash.
  const auto damaged = runCli({"history", "verify", dst + "/"}, appData);
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(summaryCount(damaged.out, "intact"), 1) << damaged.out.toStdString();
  EXPECT_EQ(summaryCount(damaged.out, "changed"), 1);
  EXPECT_EQ(summaryCount(damaged.out, "missing"), 1);
  EXPECT_TRUE(damaged.out.contains("changed: " + dst + "/A.JPG")) << damaged.out.toStdString();
  EXPECT_TRUE(damaged.out.contains("missing: " + dst + "/B.JPG"));

  // Status 2 marks a wrong call, here a missing folder, apart from the 1 for a damaged archive.
  EXPECT_EQ(runCli({"history", "verify"}, appData).status, 2);
}

// A verified import under skip (as an interrupted one is continued) checks what it finds: a
// finished copy with a flipped byte fails it, and the summary says which file to move away; an
// intact one is verified, and once recorded as verified it is "already verified".
TEST_F(CliHistoryTest, AVerifiedImportUnderSkipChecksTheCopiesItFinds) {
  const QByteArray photo(70'000, 'p');
  writeFile(src + "/DCIM/A.JPG", photo);
  QByteArray damaged = photo;
  damaged[12'345] = 'q';
  // What a killed run leaves: the whole copy, with its source's time.
  const auto setTime = [](const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(1'700'000'000),
                                 QFileDevice::FileModificationTime));
  };
  setTime(src + "/DCIM/A.JPG");
  const auto placeCopy = [&](const QByteArray& bytes) {
    writeFile(dst + "/A.JPG", bytes);
    setTime(dst + "/A.JPG");
  };
  const QStringList import{"import", src, dst, "--verify", "--duplicates", "skip", "--quiet"};

  placeCopy(damaged);
  const auto failed = runCli(import, appData);
  EXPECT_EQ(failed.status, 1) << failed.err.toStdString();
  EXPECT_FALSE(failed.out.contains("Completed")) << failed.out.toStdString();
  EXPECT_TRUE(
      failed.out.contains("error: Verification failed: a different file of the same name "
                          "is already there (DCIM/A.JPG)"))
      << failed.out.toStdString();
  EXPECT_TRUE(failed.out.contains("Not a copy of its source, left as it is: " + dst + "/A.JPG"));
  EXPECT_FALSE(failed.out.contains("To continue"));
  EXPECT_EQ(readFile(dst + "/A.JPG"), damaged);

  placeCopy(photo);
  const auto verified = runCli(import, appData);
  EXPECT_EQ(verified.status, 0) << verified.out.toStdString();
  EXPECT_TRUE(verified.out.startsWith("Completed (verified): ")) << verified.out.toStdString();
  EXPECT_EQ(summaryCount(verified.out, "already there (skipped)"), 1);
  EXPECT_EQ(summaryCount(verified.out, "verified"), 1);
  EXPECT_EQ(summaryCount(verified.out, "already verified"), 0);

  const auto again = runCli(import, appData);
  EXPECT_EQ(again.status, 0) << again.out.toStdString();
  EXPECT_TRUE(again.out.startsWith("Completed (verified): ")) << again.out.toStdString();
  EXPECT_EQ(summaryCount(again.out, "verified"), 0);
  EXPECT_EQ(summaryCount(again.out, "already verified"), 1);
}

TEST_F(CliHistoryTest, NamesThatHoldControlCharactersArePrintedEscapedOneRecordALine) {
  using test::hostileName;
  using test::hostileNameShown;
  using test::rawControlIn;
  const QString card = m_dir.filePath("card" + hostileName);
  const QString out = m_dir.filePath("out" + hostileName);
  writeFile(card + "/A" + hostileName + ".JPG", "alpha");
  const auto imported = runCli({"import", card, out, "--verify", "--quiet"}, appData);
  ASSERT_EQ(imported.status, 0) << imported.err.toStdString();

  const auto list = runCli({"history"}, appData);
  ASSERT_EQ(list.status, 0) << list.err.toStdString();
  EXPECT_EQ(rawControlIn(list.out), std::nullopt) << list.out.toStdString();
  const QStringList lines = list.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << list.out.toStdString();  // a heading and the import
  EXPECT_TRUE(lines[1].endsWith("  " + m_dir.filePath("out" + hostileNameShown)))
      << list.out.toStdString();

  writeFile(out + "/A" + hostileName + ".JPG", "alphA");
  const auto verify = runCli({"history", "verify", out}, appData);
  EXPECT_EQ(verify.status, 1);
  EXPECT_EQ(rawControlIn(verify.out), std::nullopt) << verify.out.toStdString();
  EXPECT_EQ(rawControlIn(verify.err), std::nullopt) << verify.err.toStdString();
  const QString shownOut = m_dir.filePath("out" + hostileNameShown);
  EXPECT_TRUE(verify.out.startsWith("changed: " + shownOut + "/A" + hostileNameShown +
                                    ".JPG (content differs)\nChecked 1 verified copies under " +
                                    shownOut + " ("))
      << verify.out.toStdString();
}

// An import with the history ends its threads before main returns: a verified import and one
// that fails at once, each with its status, their threads listed as main returns by a library
// preloaded into the program. The history's thread is joined by then; the I/O pool's threads,
// idle, are left to the pool's own end and not counted.
TEST_F(CliHistoryTest, AnImportWithTheHistoryEndsEveryThreadBeforeMainReturns) {
#ifndef CORVANTA_THREAD_CENSUS_PATH
  GTEST_SKIP() << "the threads are counted through glibc and /proc";
#else
  writeFile(src + "/A.JPG", "alpha");
  const QString census = m_dir.filePath("threads");
  const auto threadsLeft = [&census] {
    QStringList left = QString::fromUtf8(readFile(census)).split('\n', Qt::SkipEmptyParts);
    left.removeAll("Thread (pooled)");
    return left;
  };
  const auto run = [&](const QStringList& arguments) {
    writeFile(census, "(main did not return)");
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("APPDATA", appData);
    environment.insert("LD_PRELOAD", CORVANTA_THREAD_CENSUS_PATH);
    environment.insert("CORVANTA_THREAD_CENSUS", census);
    // Sanitizer builds: their runtime is then not the first library loaded, which is fine here.
    environment.insert("ASAN_OPTIONS",
                       environment.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    process.setProcessEnvironment(environment);
    process.start(CORVANTA_CLI_PATH, arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAllStandardError().data();
    return process.exitCode();
  };
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(run({"import", src, m_dir.filePath("to-%1").arg(attempt), "--verify", "--quiet"}), 0);
    EXPECT_EQ(threadsLeft(), QStringList()) << readFile(census).toStdString();
    EXPECT_EQ(run({"import", m_dir.filePath("no-card"), dst, "--quiet"}), 1);
    EXPECT_EQ(threadsLeft(), QStringList()) << readFile(census).toStdString();
  }
  const auto list = runCli({"history"}, appData);
  ASSERT_EQ(list.status, 0) << list.err.toStdString();
  EXPECT_EQ(list.out.split('\n', Qt::SkipEmptyParts).size(), 3) << list.out.toStdString();
#endif
}

// A kill -9 while records are being written loses at most the last batch, never the database.
TEST_F(CliHistoryTest, AKilledImportLeavesAReadableHistory) {
  for (int i = 0; i < 3000; ++i) {
    writeFile(src + QStringLiteral("/DCIM/IMG_%1.JPG").arg(i, 4, 10, QChar('0')),
              QByteArray(8192, char('a' + i % 26)));
  }
  QProcess cli;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("APPDATA", appData);
  cli.setProcessEnvironment(environment);
  cli.start(QStringLiteral(CORVANTA_CLI_PATH), {"import", src, dst, "--verify", "--quiet"});
  ASSERT_TRUE(cli.waitForStarted());
  const ImportHistory history(historyPath());
  // Killed as soon as a first batch is in the database.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !history.recentImports(1).isEmpty(); }, 60000));
  const bool stillRunning = cli.state() == QProcess::Running;
  cli.kill();
  cli.waitForFinished();
  if (!stillRunning) {
    GTEST_SKIP() << "the import ended before it could be killed";
  }
  const QList<ImportSummary> imports = history.recentImports(1);
  ASSERT_EQ(imports.size(), 1);
  EXPECT_GT(imports[0].files, 0);
  EXPECT_LT(imports[0].files, 3000);
  EXPECT_TRUE(QDir(appData + "/Corvanta").entryList({"*.unreadable-*"}).isEmpty());

  // The next import carries on with the same database.
  ASSERT_EQ(
      runCli({"import", src, dst, "--new-only", "--duplicates", "skip", "--quiet"}, appData).status,
      0);
  EXPECT_GT(history.recentImports(5).size(), 1);
  EXPECT_TRUE(QDir(appData + "/Corvanta").entryList({"*.unreadable-*"}).isEmpty());
}

}  // namespace
}  // namespace corvanta
