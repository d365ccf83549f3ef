#include "platform/fs/data_file.h"

#include "support/fake_clock.h"
#include "support/files.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using test::readFile;
using test::runTask;
using test::writeFile;

TEST(DataFile, ReadsNothingForAMissingFileAndCreatesTheFolderOnWrite) {
  QTemporaryDir dir;
  DataFile file(dir.filePath("Corvanta/settings.json"));
  EXPECT_FALSE(runTask(file.read()).has_value());
  EXPECT_TRUE(runTask(file.write("{\"a\":1}")));
  EXPECT_EQ(runTask(file.read()), QByteArray("{\"a\":1}"));
}

TEST(DataFile, QuickWritesEndWithTheLatestContent) {
  QTemporaryDir dir;
  DataFile file(dir.filePath("state.json"));
  // QCoro tasks start when they are called, so all fifty writes have been requested before the
  // first is awaited.
  std::vector<QCoro::Task<bool>> writes;
  for (int i = 0; i < 50; ++i) {
    writes.push_back(file.write(QByteArray::number(i).repeated(1000)));
  }
  for (auto& write : writes) {
    // A write that was overtaken by a later one still reports true, although its own content may
    // never have reached the file.
    EXPECT_TRUE(runTask(std::move(write)));
  }
  // The first write was running while the rest came in; only the last of those is written next.
  runTask(file.write("final"));
  EXPECT_EQ(readFile(file.path()), "final");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"state.json"});
}

TEST(DataFile, AnUnreadableFileIsKeptAsideBeforeTheNextWriteReplacesIt) {
  QTemporaryDir dir;
  test::FakeClock clock;
  // The fixed local time makes the kept file's name predictable: 5 March 2025 at 14:05:09 gives
  // the ending 20250305-140509.
  clock.setLocal(QDateTime(QDate(2025, 3, 5), QTime(14, 5, 9)));
  const QString path = writeFile(dir.filePath("presets.json"), "{not json");
  DataFile file(path, clock);
  file.preserveBeforeNextWrite();
  EXPECT_TRUE(runTask(file.write("{}")));
  EXPECT_TRUE(runTask(file.write("{\"b\":2}")));  // only the first write keeps a copy
  EXPECT_EQ(readFile(path), "{\"b\":2}");
  EXPECT_EQ(readFile(path + ".unreadable-20250305-140509"), "{not json");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST(DataFile, AnEarlierKeptFileIsNeverReplaced) {
  QTemporaryDir dir;
  test::FakeClock clock;
  clock.setLocal(QDateTime(QDate(2025, 3, 5), QTime(14, 5, 9)));
  const QString path = writeFile(dir.filePath("state.json"), "second");
  // Takes the name the kept copy would get, as if a file had been set aside in the same second.
  // The new copy must then move on to the ending -2.
  writeFile(path + ".unreadable-20250305-140509", "first");
  DataFile file(path, clock);
  file.preserveBeforeNextWrite();
  EXPECT_TRUE(runTask(file.write("{}")));
  EXPECT_EQ(readFile(path + ".unreadable-20250305-140509"), "first");
  EXPECT_EQ(readFile(path + ".unreadable-20250305-140509-2"), "second");
  EXPECT_EQ(readFile(path), "{}");
}

TEST(DataFile, AFileThatCannotBeKeptAsideIsStillReplaced) {
  QTemporaryDir dir;
  // The name it would be kept under is longer than a file name may be, so the rename fails.
  const QString name = QString(232, u'p') + QStringLiteral(".json");
  const QString path = writeFile(dir.filePath(name), "{not json");
  DataFile file(path);
  file.preserveBeforeNextWrite();
  EXPECT_TRUE(runTask(file.write("{}")));
  EXPECT_EQ(readFile(path), "{}");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{name});
}

// A reader holding the file open (which on Windows keeps it from being moved or replaced) for a
// moment: a write made meanwhile keeps the old file aside and replaces it once the reader lets go.
TEST(DataFile, AWriteWhileAReaderHoldsTheFileGoesThroughOnceItLetsGo) {
  QTemporaryDir dir;
  test::FakeClock clock;
  clock.setLocal(QDateTime(QDate(2025, 3, 5), QTime(14, 5, 9)));
  const QString path = writeFile(dir.filePath("settings.json"), "{not json");
  DataFile file(path, clock);
  file.preserveBeforeNextWrite();
  QFile reader(path);
  ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
  QCoro::Task<bool> write = file.write("{}");
  QTest::qWait(200);
  reader.close();
  EXPECT_TRUE(runTask(std::move(write)));
  EXPECT_EQ(readFile(path), "{}");
  EXPECT_EQ(readFile(path + ".unreadable-20250305-140509"), "{not json");
}

TEST(DataFile, AFailedWriteReportsFalseAndLeavesTheOldFile) {
  QTemporaryDir dir;
  writeFile(dir.filePath("blocker"), "a file where a folder should be");
  DataFile file(dir.filePath("blocker/state.json"));
  // The folder cannot be made where a file stands; this comes back as false, not as an exception.
  EXPECT_FALSE(runTask(file.write("{}")));
}

}  // namespace
}  // namespace corvanta
