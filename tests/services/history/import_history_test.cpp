// The import history database: what it records and finds, and what it does with a file it cannot
// read.

#include "services/history/import_history.h"
#include "services/history/record_format.h"

#include "support/files.h"
#include "support/sqlite_file.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace corvanta {
namespace {

class ImportHistoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    path = m_dir.filePath("data/import_history.sqlite3");
  }

  ImportedJob job(const QString& id, const QString& destination = "/archive") const {
    return {id, "/media/card/DCIM", destination, "uuid:1234-ABCD", "EOS_DIGITAL"};
  }
  static ImportRecord record(const QString& relative, qint64 size, const QString& copy,
                             const QString& digest = QString()) {
    return {relative, size, 1'700'000'000'000'000, copy, digest, 1'700'000'000'000, {}};
  }
  // The files of the data folder, the database's own included.
  QStringList dataFiles() const {
    return QDir(m_dir.filePath("data")).entryList(QDir::Files, QDir::Name);
  }
  // Folds the journal a closed history leaves beside the file back into it, as SQLite does when
  // the last connection to a database closes (the history's own close leaves it).
  static void foldJournal(const QString& file) {
    test::SqliteFile db(file);
    ASSERT_TRUE(db.isOpen());
    EXPECT_TRUE(db.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  }

  QTemporaryDir m_dir;
  QString path;
};

TEST_F(ImportHistoryTest, FindsWhatWasRecordedByVolumePathSizeAndTime) {
  const ImportHistory history(path);
  ASSERT_TRUE(
      history.write(job("1"), {record("DCIM/100CANON/IMG_0001.JPG", 100, "/archive/a.jpg"),
                               record("DCIM/100CANON/IMG_0002.JPG", 200, "/archive/b.jpg")}));
  const qint64 time = 1'700'000'000'000'000;
  const QList<bool> found = history.contains(
      "uuid:1234-ABCD", {{"DCIM/100CANON/IMG_0001.JPG", 100, time},
                         {"DCIM/100CANON/IMG_0001.JPG", 101, time},      // another size
                         {"DCIM/100CANON/IMG_0001.JPG", 100, time + 1},  // another time
                         {"DCIM/100CANON/IMG_0003.JPG", 100, time},      // another path
                         {"DCIM/100CANON/IMG_0002.JPG", 200, time}});
  EXPECT_EQ(found, (QList<bool>{true, false, false, false, true}));
  EXPECT_EQ(history.contains("uuid:OTHER", {{"DCIM/100CANON/IMG_0001.JPG", 100, time}}),
            QList<bool>{false});
}

// The names of this process's threads, as the system lists them.
QStringList threadNames() {
  QStringList names;
  for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm("/proc/self/task/" + task + "/comm");
    if (comm.open(QIODevice::ReadOnly)) {
      names.append(QString::fromUtf8(comm.readAll()).trimmed());
    }
  }
  return names;
}

// The history's thread belongs to the history and its copies: it ends when `stop` is called (the
// ordered shutdowns call it) or when the last copy goes, never later, and a call after `stop`
// starts it again.
TEST_F(ImportHistoryTest, ItsThreadEndsWhenStoppedOrWithItsLastCopy) {
#ifndef Q_OS_LINUX
  GTEST_SKIP() << "the threads are listed through /proc";
#endif
  const auto historyThreads = [] { return threadNames().count("ImportHistory"); };
  ASSERT_EQ(historyThreads(), 0);
  {
    const ImportHistory history(path);
    ASSERT_TRUE(history.write(job("1"), {record("A.JPG", 1, "/archive/A.JPG")}));
    const ImportHistory copy = history;
    EXPECT_EQ(copy.recentImports(5).size(), 1);
    EXPECT_EQ(historyThreads(), 1);  // one thread, the copy's too

    history.stop();
    EXPECT_TRUE(test::waitUntil([&] { return historyThreads() == 0; }));
    EXPECT_EQ(copy.recentImports(5).size(), 1);
    EXPECT_EQ(historyThreads(), 1);
  }
  EXPECT_TRUE(test::waitUntil([&] { return historyThreads() == 0; }));
}

TEST_F(ImportHistoryTest, ListsJobsNewestFirstAndTheLatestVerifiedCopiesUnderAFolder) {
  const ImportHistory history(path);
  ImportRecord older = record("A.JPG", 10, "/archive/2024/A.JPG", QString(64, u'a'));
  ImportRecord newer = record("B.JPG", 20, "/archive/2024/B.JPG");
  newer.importedAtMs += 5000;
  ASSERT_TRUE(history.write(job("1"), {older}));
  ASSERT_TRUE(history.write(job("2", "/elsewhere"), {newer, record("C.JPG", 30, "/elsewhere/C")}));
  // A later record of the same copy without a digest: the copy was replaced unverified.
  ImportRecord replaced = record("D.JPG", 40, "/archive/2024/D.JPG", QString(64, u'd'));
  ASSERT_TRUE(history.write(job("3"), {replaced}));
  replaced.sha256.clear();
  replaced.importedAtMs += 1;
  ASSERT_TRUE(history.write(job("3"), {replaced}));

  const QList<ImportSummary> imports = history.recentImports(10);
  ASSERT_EQ(imports.size(), 3);
  EXPECT_EQ(imports[0].job.jobId, "2");
  EXPECT_EQ(imports[0].files, 2);
  EXPECT_EQ(imports[0].bytes, 50);
  EXPECT_EQ(imports[0].verifiedFiles, 0);
  EXPECT_EQ(imports[0].job.volumeLabel, "EOS_DIGITAL");
  // A job's first and last import times span its batches, and the records within each.
  EXPECT_EQ(imports[0].firstAtMs, older.importedAtMs);
  EXPECT_EQ(imports[0].lastAtMs, newer.importedAtMs);
  EXPECT_EQ(imports[1].job.jobId, "3");
  EXPECT_EQ(imports[1].files, 2);
  EXPECT_EQ(imports[1].firstAtMs, replaced.importedAtMs - 1);
  EXPECT_EQ(imports[1].lastAtMs, replaced.importedAtMs);
  EXPECT_EQ(imports[2].job.jobId, "1");
  EXPECT_EQ(imports[2].verifiedFiles, 1);
  EXPECT_EQ(history.recentImports(1).size(), 1);

  const QList<RecordedCopy> copies = history.verifiedCopiesUnder("/archive/");
  ASSERT_EQ(copies.size(), 1);
  EXPECT_EQ(copies[0].copyPath, "/archive/2024/A.JPG");
  EXPECT_EQ(copies[0].size, 10);
  // A folder whose name only begins with the same text is another folder.
  EXPECT_TRUE(history.verifiedCopiesUnder("/arch").isEmpty());
}

// The app lists the command line's imports beside its own; they differ in their job keys only: the
// command line's carry a random part after a "-", the app's are bare ids.
TEST_F(ImportHistoryTest, TheCommandLinesImportsAreThoseKeyedWithARandomPart) {
  const ImportHistory history(path);
  ASSERT_TRUE(history.write(job("7"), {record("A.JPG", 10, "/archive/A.JPG")}));
  ASSERT_TRUE(history.write(job("1-3f9a"), {record("B.JPG", 20, "/archive/B.JPG")}));
  ASSERT_TRUE(history.write(job("8"), {record("C.JPG", 30, "/archive/C.JPG")}));

  const QList<ImportSummary> commandLine = history.commandLineImports(10);
  ASSERT_EQ(commandLine.size(), 1);
  EXPECT_EQ(commandLine[0].job.jobId, "1-3f9a");
  EXPECT_EQ(commandLine[0].bytes, 20);
  EXPECT_EQ(history.recentImports(10).size(), 3);
}

// A file SQLite finds no database, or one cut short, is kept aside, and the history goes on in a
// new one (one of a later format is left as it is: import_history_sharing_test.cpp).
TEST_F(ImportHistoryTest, AnUnreadableDatabaseIsKeptAsideAndANewOneStarted) {
  struct Case {
    const char* name;
    std::function<void(const QString&)> spoil;
  };
  const Case cases[] = {
      {"garbage", [](const QString& file) { test::writeFile(file, QByteArray(5000, 'x')); }},
      {"cut short",
       [](const QString& file) {
         QFile database(file);
         ASSERT_TRUE(database.resize(database.size() / 2));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(m_dir.filePath("data")).removeRecursively();
    {
      // Enough records that cutting the file in half loses pages the index needs.
      QList<ImportRecord> many;
      for (int i = 0; i < 2000; ++i) {
        many.append(record(QStringLiteral("DCIM/IMG_%1.JPG").arg(i), i, "/archive/x"));
      }
      const ImportHistory first(path);
      ASSERT_TRUE(first.write(job("1"), many));
    }
    foldJournal(path);
    c.spoil(path);

    // Each case is a file this process has not opened before.
    const ImportHistory history(path + QStringLiteral("-%1").arg(qHash(QString(c.name))));
    QFile::rename(path, history.path());
    EXPECT_TRUE(history.write(job("2"), {record("DCIM/NEW.JPG", 5, "/archive/new")}));
    EXPECT_EQ(history.contains("uuid:1234-ABCD", {{"DCIM/NEW.JPG", 5, 1'700'000'000'000'000}}),
              QList<bool>{true});
    const QStringList files = dataFiles();
    EXPECT_TRUE(std::any_of(files.cbegin(), files.cend(), [](const QString& name) {
      return name.contains(".unreadable-");
    })) << files.join(", ").toStdString();
  }
}

// The history keeps its database open between calls: a file removed, or moved away (another
// process keeps an unreadable one aside so), is not written on where nobody finds it.
TEST_F(ImportHistoryTest, ADatabaseRemovedOrMovedAwayWhileOpenIsStartedAnew) {
  struct Case {
    const char* name;
    std::function<void(const QString&)> takeAway;
  };
  const Case cases[] = {
      {"removed", [](const QString& file) { ASSERT_TRUE(QFile::remove(file)); }},
      {"moved away",
       [](const QString& file) { ASSERT_TRUE(QFile::rename(file, file + ".moved")); }},
  };
  const qint64 time = 1'700'000'000'000'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(m_dir.filePath("data")).removeRecursively();
    const ImportHistory history(path);
    ASSERT_TRUE(history.write(job("1"), {record("OLD.JPG", 1, "/archive/old")}));
    ASSERT_EQ(history.contains("uuid:1234-ABCD", {{"OLD.JPG", 1, time}}), QList<bool>{true});
    for (const QString& file : {path, path + "-wal", path + "-shm"}) {
      if (QFile::exists(file)) {
        c.takeAway(file);
      }
    }

    EXPECT_TRUE(history.write(job("2"), {record("NEW.JPG", 2, "/archive/new")}));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(history.contains("uuid:1234-ABCD", {{"OLD.JPG", 1, time}, {"NEW.JPG", 2, time}}),
              (QList<bool>{false, true}));
    EXPECT_EQ(ImportHistory(path).recentImports(5).size(), 1);
  }
}

// Closing leaves the latest records in the journal beside the file; a history left alone for a
// while folds them back into the file itself, which then holds them without its journal.
TEST_F(ImportHistoryTest, AHistoryLeftAloneIsFoldedBackIntoItsFile) {
  const ImportHistory history(path);
  QList<ImportRecord> records;
  for (int i = 0; i < 300; ++i) {
    records.append(record(QStringLiteral("DCIM/IMG_%1.JPG").arg(i), i, "/archive/x"));
  }
  ASSERT_TRUE(history.write(job("1"), records));
  ASSERT_TRUE(QFile::exists(path + "-wal"));

  ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(path + "-wal"); }, 30000));
  const QString alone = m_dir.filePath("alone.sqlite3");
  ASSERT_TRUE(QFile::copy(path, alone));
  {
    test::SqliteFile db(alone);
    ASSERT_TRUE(db.isOpen());
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM imports"), "300");
  }
  // It is opened again for the next call.
  EXPECT_EQ(history.recentImports(5).size(), 1);
}

// A database an earlier version of the program wrote (format 1: texts throughout, one row per
// record with its job's id and volume) is brought up to the present format when first opened:
// everything it held is found, listed and checked as before, and new records join it.
TEST_F(ImportHistoryTest, AnEarlierFormatIsBroughtUpToDateWithEverythingItHeld) {
  QDir().mkpath(m_dir.filePath("data"));
  {
    test::SqliteFile db(path);
    ASSERT_TRUE(db.isOpen());
    for (const char* statement :
         {"CREATE TABLE jobs (job_id TEXT PRIMARY KEY, source TEXT NOT NULL,"
          " destination TEXT NOT NULL, volume TEXT NOT NULL, volume_label TEXT NOT NULL)",
          "CREATE TABLE imports (volume TEXT NOT NULL, relative_path TEXT NOT NULL,"
          " size INTEGER NOT NULL, modified_us INTEGER NOT NULL, copy_path TEXT NOT NULL,"
          " sha256 TEXT, job_id TEXT NOT NULL, imported_at INTEGER NOT NULL)",
          "CREATE INDEX imports_by_file ON imports (volume, relative_path, size, modified_us)",
          "CREATE INDEX imports_by_job ON imports (job_id)",
          "INSERT INTO jobs VALUES ('old-1', '/media/card/DCIM', '/archive', 'uuid:1234-ABCD',"
          " 'EOS_DIGITAL'), ('old-2', '/media/other', 'relative/dest', 'uuid:OTHER', '')",
          // A verified copy under its destination, one elsewhere, an unverified one, and a
          // digest that is no digest of ours.
          "INSERT INTO imports VALUES ('uuid:1234-ABCD', 'DCIM/A.JPG', 10, 7, '/archive/A.JPG',"
          " 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 'old-1', 1000),"
          " ('uuid:1234-ABCD', 'DCIM/B.JPG', 20, 7, '/elsewhere/B.JPG',"
          " 'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb', 'old-1', 1001),"
          " ('uuid:OTHER', 'C.JPG', 30, 7, '/work/relative/dest/C.JPG', NULL, 'old-2', 2000),"
          " ('uuid:OTHER', 'D.JPG', 40, 7, '/work/relative/dest/D.JPG', 'not-hex', 'old-2',"
          " 2001)",
          "PRAGMA user_version = 1"}) {
      ASSERT_TRUE(db.exec(statement)) << statement;
    }
  }

  const ImportHistory history(path);
  EXPECT_EQ(
      history.contains(
          "uuid:1234-ABCD",
          {{"DCIM/A.JPG", 10, 7}, {"DCIM/B.JPG", 20, 7}, {"DCIM/B.JPG", 20, 8}, {"C.JPG", 30, 7}}),
      (QList<bool>{true, true, false, false}));
  EXPECT_EQ(history.contains("uuid:OTHER", {{"C.JPG", 30, 7}, {"D.JPG", 40, 7}}),
            (QList<bool>{true, true}));

  const QList<ImportSummary> imports = history.recentImports(10);
  ASSERT_EQ(imports.size(), 2);
  EXPECT_EQ(imports[0].job.jobId, "old-2");
  EXPECT_EQ(imports[0].job.destination, "relative/dest");
  EXPECT_EQ(imports[0].files, 2);
  EXPECT_EQ(imports[0].bytes, 70);
  EXPECT_EQ(imports[0].verifiedFiles, 1);
  EXPECT_EQ(imports[1].job.volumeLabel, "EOS_DIGITAL");
  EXPECT_EQ(imports[1].firstAtMs, 1000);
  EXPECT_EQ(imports[1].lastAtMs, 1001);

  const auto copies = [&history](const QString& folder) {
    QStringList found;
    for (const RecordedCopy& copy : history.verifiedCopiesUnder(folder)) {
      found.append(QStringLiteral("%1 %2 %3").arg(copy.copyPath, copy.sha256).arg(copy.size));
    }
    return found;
  };
  EXPECT_EQ(copies("/archive"), QStringList{"/archive/A.JPG " + QString(64, u'a') + " 10"});
  EXPECT_EQ(copies("/elsewhere"), QStringList{"/elsewhere/B.JPG " + QString(64, u'b') + " 20"});
  EXPECT_EQ(copies("/work"), QStringList{"/work/relative/dest/D.JPG not-hex 40"});

  // New records join the old ones, and a later import of the old job adds to its counts.
  ASSERT_TRUE(history.write(job("new"), {record("DCIM/N.JPG", 5, "/archive/N.JPG")}));
  ImportedJob old = job("old-1");
  ASSERT_TRUE(history.write(old, {record("DCIM/E.JPG", 50, "/archive/E.JPG", QString(64, u'e'))}));
  EXPECT_EQ(history.contains("uuid:1234-ABCD", {{"DCIM/N.JPG", 5, 1'700'000'000'000'000}}),
            QList<bool>{true});
  const QList<ImportSummary> later = history.recentImports(10);
  ASSERT_EQ(later.size(), 3);
  EXPECT_EQ(later[0].job.jobId, "old-1");
  EXPECT_EQ(later[0].files, 3);
  EXPECT_EQ(later[0].verifiedFiles, 3);
  EXPECT_EQ(copies("/archive").size(), 2);
}

// A database of format 3 (names by a template and their sequences, but no names kept at a job's
// start and no reports) is brought up to date: its jobs, records and sequences stay, and the names
// given at a job's start and a job's reports are kept from then on.
TEST_F(ImportHistoryTest, AFormat3DatabaseKeepsItsSequencesAndGainsGivenNamesAndReports) {
  const QDate day(2024, 3, 7);
  ImportedJob named = job("3");
  named.nameTemplate = "{SEQ}";
  {
    const ImportHistory history(path);
    ASSERT_TRUE(history.write(named, {record("DCIM/A.JPG", 10, "/archive/0001.JPG")}));
    ASSERT_EQ(history.takeSequenceNumbers({{day, 5}}), (QMap<QDate, qint64>{{day, 1}}));
  }
  {
    test::SqliteFile db(path);
    ASSERT_TRUE(db.isOpen());
    for (const char* statement : {"DROP TABLE given_names", "ALTER TABLE jobs DROP COLUMN report",
                                  "PRAGMA user_version = 3"}) {
      ASSERT_TRUE(db.exec(statement)) << statement;
    }
  }

  const ImportHistory history(path);
  ASSERT_EQ(history.recentImports(5).size(), 1);
  EXPECT_TRUE(history.recentImports(5)[0].reports.isEmpty());
  const QStringList reports{"/archive/Corvanta-report-1.pdf", "/backup/Corvanta-report-1.pdf"};
  ASSERT_TRUE(history.recordReports("3", reports));
  EXPECT_EQ(history.recentImports(5)[0].reports, reports);

  const QList<SourceFileKey> keys{{"DCIM/A.JPG", 10, 1'700'000'000'000'000},
                                  {"DCIM/B.JPG", 20, 1'700'000'000'000'000}};
  QMap<QDate, qint64> first;
  const auto given = history.giveNames("uuid:1234-ABCD", "{SEQ}", keys, {{day, 1}},
                                       [&first](const QMap<QDate, qint64>& numbers) {
                                         first = numbers;
                                         return QStringList{QString(), "0006.JPG"};
                                       });
  ASSERT_TRUE(given);
  EXPECT_EQ(first, (QMap<QDate, qint64>{{day, 6}}));
  // The recorded copy's name, and the name given to the file not yet copied; none under another
  // template.
  EXPECT_EQ(history.recordedNames("uuid:1234-ABCD", "{SEQ}", keys),
            (QStringList{"0001.JPG", "0006.JPG"}));
  EXPECT_EQ(history.recordedNames("uuid:1234-ABCD", "{SEQ:5}", keys), QStringList(2));
}

// Where a record keeps its copy: under its job's destination by the part below it, anywhere else
// (or for a destination that is no full path) by the copy's full path.
TEST(ImportHistoryCopyPathTest, ACopyPathComesBackAsItWasRecorded) {
  struct Case {
    const char* destination;
    const char* copy;
    const char* stored;
  };
  const Case cases[] = {
      {"/archive", "/archive/2024/A.JPG", "2024/A.JPG"},
      {"/archive/", "/archive/A.JPG", "A.JPG"},
      {"/", "/A.JPG", "A.JPG"},
      {"/archive", "/archive2/A.JPG", "/archive2/A.JPG"},
      {"/archive", "/archive", "/archive"},
      {"relative", "/work/relative/A.JPG", "/work/relative/A.JPG"},
      {"", "/x/A.JPG", "/x/A.JPG"},
      {"/archive", "/archive/:/A.JPG", ":/A.JPG"},
      {"/archive", "/archive/\\x/A.JPG", "\\x/A.JPG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copy);
    const QString folder = import_history::copyFolder(c.destination);
    const QString stored = import_history::storedCopyPath(folder, c.copy);
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(import_history::copyPathFrom(folder, stored), c.copy);
  }
}

TEST_F(ImportHistoryTest, NoDatabaseMeansNothingImportedAndNothingIsCreatedByReading) {
  const ImportHistory history(path);
  EXPECT_EQ(history.contains("uuid:1", {{"a", 1, 1}}), QList<bool>{false});
  EXPECT_TRUE(history.recentImports(5).isEmpty());
  EXPECT_TRUE(history.verifiedCopiesUnder("/archive").isEmpty());
  EXPECT_FALSE(QFile::exists(path));
}

}  // namespace
}  // namespace corvanta
