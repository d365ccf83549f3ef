// One import history shared by several corvanta-cli processes at once and by another program that
// opens and closes it meanwhile (as the desktop app does when it folds an idle history back): every
// record of every import is there afterwards, in a database nothing moved aside. (A longer run,
// with the desktop app itself importing too: bench/history_stress.sh.)

#include "support/cli_process.h"
#include "support/files.h"
#include "support/sqlite_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace corvanta {
namespace {

using test::runCli;
using test::writeFile;

class CliHistorySideBySideTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    card = m_dir.filePath("card");
    appData = m_dir.filePath("appdata");
    for (int i = 0; i < files; ++i) {
      writeFile(card + QStringLiteral("/DCIM/IMG_%1.JPG").arg(i, 4, 10, QChar('0')),
                QByteArray(100 + i, char('a' + i % 26)));
    }
  }
  QString historyPath() const { return appData + "/Corvanta/import_history.sqlite3"; }
  QStringList keptAside() const {
    return QDir(appData + "/Corvanta").entryList({"*.unreadable-*"}, QDir::Files);
  }

  // The number of records of each destination's job, and the number of jobs, in the database at
  // `file` alone (SQLite reads its journal too, when there is one beside it).
  static QMap<QString, int> recordsByDestination(const QString& file, int* jobs = nullptr,
                                                 QString* integrity = nullptr) {
    QMap<QString, int> records;
    test::SqliteFile db(file, true);
    EXPECT_TRUE(db.isOpen());
    const auto rows = db.rows(
        "SELECT j.destination, COUNT(*) FROM imports i JOIN jobs j ON j.id = i.job GROUP BY j.id");
    for (const QStringList& row : rows.value_or(QList<QStringList>{})) {
      records[row[0]] += row[1].toInt();
    }
    if (const std::optional<QString> count = db.value("SELECT COUNT(*) FROM jobs"); jobs) {
      *jobs = count ? count->toInt() : *jobs;
    }
    if (const std::optional<QString> check = db.value("PRAGMA integrity_check"); integrity) {
      *integrity = check.value_or(*integrity);
    }
    return records;
  }

  static constexpr int files = 300;
  QTemporaryDir m_dir;
  QString card;
  QString appData;
};

// The records of an import are in the database's file itself once it has ended, not only in the
// journal beside it: a copy of the file the README names holds them.
TEST_F(CliHistorySideBySideTest, TheFileAloneHoldsTheRecordsOnceAnImportHasEnded) {
  const QString destination = m_dir.filePath("archive");
  const auto outcome = runCli({"import", card, destination, "--quiet"}, appData);
  ASSERT_EQ(outcome.status, 0) << outcome.err.toStdString();
  const QString alone = m_dir.filePath("copy/import_history.sqlite3");
  ASSERT_TRUE(QDir().mkpath(m_dir.filePath("copy")));
  ASSERT_TRUE(QFile::copy(historyPath(), alone));
  EXPECT_EQ(recordsByDestination(alone).value(destination), files);
}

// SQLite keeps a shared lock on the database for as long as a connection has it open, and the
// program that closes the last connection (SQLite's own rule) folds the journal back and deletes
// it: a process that lost its lock while its import still writes (a descriptor of the file closed
// anywhere in the process drops it) would see the journal deleted under it. So while an import
// runs, its process holds the lock, and another program closing the history leaves the journal.
TEST_F(CliHistorySideBySideTest, AnImportHoldsItsLockOnTheHistoryWhileItRuns) {
#ifdef Q_OS_WIN
  GTEST_SKIP() << "the locks are read from Linux's /proc/locks";
#endif
  QFile locks("/proc/locks");
  if (!locks.exists()) {
    GTEST_SKIP() << "no /proc/locks to read the locks from";
  }
  ASSERT_EQ(runCli({"import", card, m_dir.filePath("first"), "--quiet"}, appData).status, 0);
  const QString large = m_dir.filePath("large");
  for (int i = 0; i < 20000; ++i) {
    writeFile(large + QStringLiteral("/IMG_%1.JPG").arg(i), "x");
  }
  QProcess cli;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("APPDATA", appData);
  cli.setProcessEnvironment(environment);
  const QString destination = m_dir.filePath("second");
  cli.start(QStringLiteral(CORVANTA_CLI_PATH), {"import", large, destination, "--quiet"});
  ASSERT_TRUE(cli.waitForStarted());
  const QString pid = QString::number(cli.processId());
  const QString database = QFileInfo(historyPath()).canonicalFilePath();
  // Opened once one of its descriptors names the database; a moment later it has read it.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QDir fds("/proc/" + pid + "/fd");
        for (const QString& fd :
             fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
          if (QFile::symLinkTarget(fds.filePath(fd)) == database) {
            return true;
          }
        }
        return cli.state() == QProcess::NotRunning;
      },
      60000));
  QTest::qWait(300);
  ASSERT_TRUE(locks.open(QIODevice::ReadOnly));
  const QString held = QString::fromLatin1(locks.readAll());
  struct stat file {};
  ASSERT_EQ(::stat(QFile::encodeName(database).constData(), &file), 0);
  const QString inode = QString::number(file.st_ino);
  const QRegularExpression lock(
      QStringLiteral("POSIX +ADVISORY +\\w+ +%1 +[0-9a-f]+:[0-9a-f]+:%2 ").arg(pid, inode));
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2(historyPath().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
        SQLITE_OK);
    sqlite3_exec(db, "SELECT COUNT(*) FROM jobs", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  const bool journalKept = QFile::exists(historyPath() + "-wal");
  const bool stillRunning = cli.state() == QProcess::Running;
  ASSERT_TRUE(cli.state() == QProcess::NotRunning || cli.waitForFinished(120000));
  if (!stillRunning) {
    GTEST_SKIP() << "the import ended before its lock was looked at";
  }
  EXPECT_TRUE(lock.match(held).hasMatch())
      << "no lock of " << pid.toStdString() << " on inode " << inode.toStdString() << " in:\n"
      << held.toStdString();
  EXPECT_TRUE(journalKept);
  EXPECT_EQ(cli.exitCode(), 0);
  EXPECT_EQ(recordsByDestination(historyPath()).value(destination), 20000);
}

TEST_F(CliHistorySideBySideTest, ImportsSideBySideKeepEveryRecord) {
  constexpr int processes = 6;
  constexpr int rounds = 3;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("APPDATA", appData);
  QStringList destinations;
  int reads = 0;
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::unique_ptr<QProcess>> imports;
    for (int i = 0; i < processes; ++i) {
      const QString destination = m_dir.filePath(QStringLiteral("out/%1-%2").arg(round).arg(i));
      destinations.append(destination);
      auto& cli = imports.emplace_back(std::make_unique<QProcess>());
      cli->setProcessEnvironment(environment);
      cli->start(QStringLiteral(CORVANTA_CLI_PATH), {"import", card, destination, "--quiet"});
      ASSERT_TRUE(cli->waitForStarted());
    }
    // Meanwhile another program opens the history, reads it and closes it, again and again:
    // SQLite folds the journal back and deletes it when it closes the last connection.
    const auto running = [&imports] {
      return std::any_of(imports.cbegin(), imports.cend(),
                         [](const auto& cli) { return cli->state() != QProcess::NotRunning; });
    };
    while (running()) {
      sqlite3* db = nullptr;
      if (sqlite3_open_v2(historyPath().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE,
                          nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        sqlite3_exec(db, "SELECT COUNT(*) FROM jobs", nullptr, nullptr, nullptr);
        ++reads;
      }
      sqlite3_close(db);
      QTest::qWait(5);
    }
    for (const auto& cli : imports) {
      EXPECT_EQ(cli->exitCode(), 0) << cli->readAllStandardError().toStdString();
    }
  }
  EXPECT_GT(reads, 0);

  int jobs = 0;
  QString integrity;
  const QMap<QString, int> records = recordsByDestination(historyPath(), &jobs, &integrity);
  EXPECT_EQ(integrity, "ok");
  EXPECT_EQ(jobs, processes * rounds);  // no two imports share a job's row
  for (const QString& destination : destinations) {
    EXPECT_EQ(records.value(destination), files) << destination.toStdString();
  }
  EXPECT_TRUE(keptAside().isEmpty()) << keptAside().join(", ").toStdString();
}

}  // namespace
}  // namespace corvanta
