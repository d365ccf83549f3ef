// The import history's database shared with other programs: one that another connection has open
// is never moved aside, whatever its file looks like from outside, one found damaged is kept aside
// a bounded number of times, and one of a later format is left exactly as it is.

#include "services/history/import_history.h"

#include "support/child_process.h"
#include "support/files.h"
#include "support/sqlite_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <mutex>
#include <optional>

namespace corvanta {
namespace {

using test::readFile;

// Another program's connection to a database, in a process of its own: it opens the database,
// reads it (so that it holds SQLite's shared lock, as an open connection in the journal's mode
// does) or, with "grow", adds a table of 2000 rows that stay in the journal, says "ready" and
// keeps the connection until its standard input closes. It never folds the journal back.
int holdDatabase(const QStringList& arguments) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(arguments.value(0).toUtf8().constData(), &db, SQLITE_OPEN_READWRITE,
                      nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open: %s\n", sqlite3_errmsg(db));
    return 2;
  }
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  const char* work = arguments.value(1) == QStringLiteral("grow")
                         ? "PRAGMA wal_autocheckpoint = 0; CREATE TABLE grown (x);"
                           " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
                           " WHERE i < 2000) INSERT INTO grown SELECT randomblob(500) FROM n"
                         : "SELECT COUNT(*) FROM sqlite_schema";
  if (sqlite3_exec(db, work, nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot read: %s\n", sqlite3_errmsg(db));
    return 2;
  }
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  char buffer[64];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  sqlite3_close(db);
  return 0;
}
[[maybe_unused]] const bool registered =
    test::registerChild(QStringLiteral("hold-database"), &holdDatabase);

class OtherConnection {
public:
  OtherConnection(const QString& path, const QString& mode) {
    m_process.start(QCoreApplication::applicationFilePath(),
                    test::childArguments(QStringLiteral("hold-database"), {path, mode}));
    m_ready = m_process.waitForReadyRead(30000) && m_process.readLine() == "ready\n";
  }
  ~OtherConnection() { end(); }
  bool isReady() const { return m_ready; }
  void end() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.closeWriteChannel();
      m_process.waitForFinished(30000);
    }
  }

private:
  QProcess m_process;
  bool m_ready = false;
};

// The warnings logged meanwhile, from any thread.
class Warnings {
public:
  Warnings() : m_previous(qInstallMessageHandler(&Warnings::log)) {
    const std::lock_guard lock(s_mutex);
    s_messages.clear();
  }
  ~Warnings() { qInstallMessageHandler(m_previous); }
  Warnings(const Warnings&) = delete;
  Warnings& operator=(const Warnings&) = delete;

  QStringList naming(const QString& text) const {
    const std::lock_guard lock(s_mutex);
    return s_messages.filter(text);
  }

private:
  static void log(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg) {
      const std::lock_guard lock(s_mutex);
      s_messages.append(message);
    }
  }

  QtMessageHandler m_previous;
  static inline std::mutex s_mutex;
  static inline QStringList s_messages;
};

class ImportHistorySharingTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    data = m_dir.filePath("data");
    path = data + "/import_history.sqlite3";
  }

  static ImportedJob job(const QString& id) {
    return {id, "/media/card/DCIM", "/archive", "uuid:1234-ABCD", "EOS_DIGITAL"};
  }
  static ImportRecord record(int i) {
    return {QStringLiteral("DCIM/IMG_%1.JPG").arg(i), i, time, "/archive/x", {}, 1, {}};
  }
  static SourceFileKey key(int i) { return {QStringLiteral("DCIM/IMG_%1.JPG").arg(i), i, time}; }

  // A database of this program holding 300 records, its journal folded back into it, made under
  // another name: to this process it is a file it has never opened.
  void makeDatabase() const {
    const QString seed = m_dir.filePath("seed.sqlite3");
    {
      QList<ImportRecord> records;
      for (int i = 0; i < 300; ++i) {
        records.append(record(i));
      }
      ASSERT_TRUE(ImportHistory(seed).write(job("1"), records));
    }
    {
      test::SqliteFile db(seed);
      ASSERT_TRUE(db.isOpen());
      ASSERT_TRUE(db.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QFile::rename(seed, path));
    QFile::remove(seed + "-wal");
    QFile::remove(seed + "-shm");
  }
  QStringList keptAside() const {
    return QDir(data).entryList({"*.unreadable-*"}, QDir::Files, QDir::Name);
  }

  static constexpr qint64 time = 1'700'000'000'000'000;
  QTemporaryDir m_dir;
  QString data;
  QString path;
};

// While another connection adds to the database, its file's header can count more pages than the
// file holds yet (a checkpoint copies the first page before the rest): SQLite reads the database
// through the journal, whole, and nothing takes it for one cut short.
TEST_F(ImportHistorySharingTest, AHeaderThatLooksShortWhileAnotherConnectionWritesIsNotDamage) {
  makeDatabase();
  OtherConnection other(path, "grow");
  ASSERT_TRUE(other.isReady());
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 pages = file.size() / 4096 * 4;
    ASSERT_TRUE(file.seek(28));
    const char count[4] = {char(pages >> 24), char(pages >> 16), char(pages >> 8), char(pages)};
    ASSERT_EQ(file.write(count, 4), 4);
  }

  const ImportHistory history(path);
  EXPECT_TRUE(history.write(job("2"), {record(1000)}));
  EXPECT_EQ(history.contains("uuid:1234-ABCD", {key(0), key(299), key(1000)}),
            (QList<bool>{true, true, true}));
  other.end();
  EXPECT_TRUE(keptAside().isEmpty()) << keptAside().join(", ").toStdString();
  test::SqliteFile db(path);
  ASSERT_TRUE(db.isOpen());
  EXPECT_EQ(db.value("PRAGMA integrity_check"), "ok");
  // The other connection's rows are all there.
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM grown"), "2000");
}

// A database SQLite finds no database at all is kept aside only by a process that holds the only
// lock on it: while another program has it open, it stays where it is, as it is, the history
// records nothing in it and says so once. Once that program has let it go, it is kept aside.
TEST_F(ImportHistorySharingTest, ADatabaseAnotherProgramHasOpenIsNeverMovedAside) {
  makeDatabase();
  OtherConnection other(path, "hold");
  ASSERT_TRUE(other.isReady());
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write("not a database!!", 16), 16);
  }
  const QByteArray spoilt = readFile(path);

  {
    const Warnings warnings;
    const ImportHistory history(path);
    EXPECT_FALSE(history.write(job("2"), {record(1000)}));
    EXPECT_FALSE(history.write(job("2"), {record(1001)}));
    EXPECT_EQ(history.contains("uuid:1234-ABCD", {key(0)}), QList<bool>{false});
    EXPECT_EQ(readFile(path), spoilt);
    EXPECT_TRUE(keptAside().isEmpty()) << keptAside().join(", ").toStdString();
    EXPECT_EQ(warnings.naming(path).size(), 1) << warnings.naming(path).join('\n').toStdString();
  }

  other.end();
  const ImportHistory history(path);
  EXPECT_TRUE(history.write(job("3"), {record(2000)}));
  EXPECT_EQ(history.contains("uuid:1234-ABCD", {key(2000)}), QList<bool>{true});
  const QStringList aside = keptAside().filter(QRegularExpression("unreadable-[-0-9]+$"));
  ASSERT_EQ(aside.size(), 1) << keptAside().join(", ").toStdString();
  EXPECT_EQ(readFile(data + "/" + aside[0]), spoilt);
}

// A database whose first page is whole opens, and is found damaged only where a query reads it.
// With no other program holding it, it is kept aside as it is and the call goes on in a new
// database. One that is damaged again each time it is kept aside (here put back from the warning
// that says it was kept) is tried a bounded number of times: the call then gives up and says why.
// One that another program has open stays where it is, as it is, and is left alone for the run.
TEST_F(ImportHistorySharingTest, ADatabaseDamagedMidQueryIsKeptAsideAndTriedABoundedNumberOfTimes) {
  const struct {
    const char* name;
    bool held;    // by another program
    int putBack;  // how many times the damaged file comes back at most
    const char* failure;
    int keptAside;
  } cases[] = {
      {"damaged once", false, 0, "", 1},
      {"damaged each time", false, 5, "its file is damaged", 2},
      {"held by another program", true, 0,
       "its file cannot be read, and another program has it open", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(data).removeRecursively();
    makeDatabase();
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
      const qint64 rest = file.size() - 4096;
      ASSERT_GT(rest, 2 * 4096);
      ASSERT_TRUE(file.seek(4096));
      ASSERT_EQ(file.write(QByteArray(rest, 'x')), rest);
    }
    static QByteArray damaged;
    static QString damagedPath;
    static int putBack;
    static int naming;  // warnings that name the database
    damaged = readFile(path);
    damagedPath = path;
    putBack = c.putBack;
    naming = 0;
    std::optional<OtherConnection> other;
    if (c.held) {
      ASSERT_TRUE(other.emplace(path, "hold").isReady());
    }
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
          naming += message.contains(damagedPath) ? 1 : 0;
          if (message.contains(QStringLiteral("it is kept as")) && putBack > 0) {
            --putBack;
            QFile file(damagedPath);
            if (file.open(QIODevice::WriteOnly)) {
              file.write(damaged);
            }
          }
        });
    const ImportHistory history(path);
    QString failure;
    const bool written = history.write(job("2"), {record(1000)}, &failure);
    EXPECT_EQ(failure, QString::fromUtf8(c.failure));
    EXPECT_EQ(written, failure.isEmpty());
    if (c.held) {
      EXPECT_FALSE(history.write(job("2"), {record(1001)}, &failure));
      EXPECT_EQ(failure, QString::fromUtf8(c.failure));
      EXPECT_EQ(naming, 1);  // left alone after the first look
      EXPECT_EQ(readFile(path), damaged);
    }
    qInstallMessageHandler(previous);
    const QStringList aside = keptAside().filter(QRegularExpression("unreadable-[-0-9]+$"));
    ASSERT_EQ(aside.size(), c.keptAside) << keptAside().join(", ").toStdString();
    if (!aside.isEmpty()) {
      EXPECT_EQ(readFile(data + "/" + aside[0]), damaged);
    }
    if (written) {
      EXPECT_EQ(ImportHistory(path).contains("uuid:1234-ABCD", {key(0), key(1000)}),
                (QList<bool>{false, true}));
    }
  }
}

// A database of a later format than this program knows is neither written nor read, nor its
// journal folded back into it: its bytes stay as they were, and the history says so once.
TEST_F(ImportHistorySharingTest, ADatabaseOfALaterFormatIsLeftExactlyAsItIs) {
  ASSERT_TRUE(QDir().mkpath(data));
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode = WAL; CREATE TABLE later (x);"
                           " INSERT INTO later VALUES ('folded'); PRAGMA wal_checkpoint(TRUNCATE);"
                           " INSERT INTO later VALUES ('in the journal'); PRAGMA user_version = 5",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  const QByteArray file = readFile(path);
  const QByteArray journal = readFile(path + "-wal");
  ASSERT_FALSE(journal.isEmpty());

  {
    const Warnings warnings;
    const ImportHistory history(path);
    EXPECT_FALSE(history.write(job("1"), {record(1)}));
    EXPECT_EQ(history.contains("uuid:1234-ABCD", {key(1)}), QList<bool>{false});
    EXPECT_TRUE(history.recentImports(5).isEmpty());
    EXPECT_TRUE(history.verifiedCopiesUnder("/archive").isEmpty());
    EXPECT_EQ(warnings.naming("later format").size(), 1)
        << warnings.naming(path).join('\n').toStdString();
  }
  EXPECT_EQ(readFile(path), file);
  EXPECT_EQ(readFile(path + "-wal"), journal);
  EXPECT_TRUE(keptAside().isEmpty()) << keptAside().join(", ").toStdString();
}

}  // namespace
}  // namespace corvanta
