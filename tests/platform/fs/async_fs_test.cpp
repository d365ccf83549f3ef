/*
 * Runs the coroutine file operations to their end against real files and compares what they
 * return, throw or leave on disk. The fixture gives each test a temporary folder of its own,
 * path() names things below it, and runTask drives a coroutine until it yields its value or
 * rethrows its exception. Expected failures are FileErrors, caught so that their parts can be
 * compared. The last test leaves the coroutines aside and calls file_ops directly on an open
 * handle.
 */
#include "platform/fs/async_fs.h"
#include "platform/fs/file_error.h"
#include "platform/fs/io_pool.h"

#include "support/files.h"
#include "support/run_task.h"
#include "support/unreadable_folder.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>

namespace corvanta {
namespace {

using test::readFile;
using test::runTask;
using test::writeFile;

class AsyncFsTest : public ::testing::Test {
protected:
  // A fatal failure in SetUp keeps the test body from running, so no test works with paths below a
  // folder that was not made.
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  QString path(const QString& relative) const { return m_dir.filePath(relative); }
  QTemporaryDir m_dir;
};

TEST_F(AsyncFsTest, SlowWorkOnThePoolKeepsTheEventLoopLive) {
  int ticks = 0;
  QTimer timer;
  timer.setInterval(10);
  // The ticks are counted on the loop that runTask drives, while the sleep runs on the pool; a
  // sleep on the loop's own thread would hold the timer back.
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start();
  auto slow = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return 7;
  };
  EXPECT_EQ(runTask(onIoPool(slow)), 7);
  // 300 ms of blocking work would allow no tick at all on a blocked loop; a live loop gets ~30.
  EXPECT_GE(ticks, 10);
}

TEST_F(AsyncFsTest, ExceptionsThrownOnThePoolReachTheAwaitingCoroutine) {
  // The declared return type makes this a call that yields an int; a body that only throws would
  // otherwise be deduced as void.
  auto failing = []() -> int { throw FileError("Open", "/x", "No such file or directory"); };
  EXPECT_THROW(runTask(onIoPool(failing)), FileError);
}

TEST_F(AsyncFsTest, OsErrorsNameTheOperationThePathAndTheSystemMessage) {
  // The parent folder is missing too. That matters for the truncate case below, since opening for
  // writing could otherwise create the file instead of failing.
  const QString missing = path("missing/file.jpg");
  writeFile(path("plain"), "x");
  const QString underAFile = path("plain/child");
  struct Case {
    const char* name;
    // These lambdas are coroutines and reach their captures through the closure stored here, so
    // the array has to live until the task is done. The loop runs each task to its end before it
    // moves on.
    std::function<QCoro::Task<void>()> run;
    QString operation;
    QString path;
    QString message;
  };
  const Case cases[] = {
      {"length", [&]() -> QCoro::Task<void> { co_await async_fs::fileLength(missing); },
       "Read length", missing, "No such file or directory"},
      {"time", [&]() -> QCoro::Task<void> { co_await async_fs::modifiedTimeUs(missing); },
       "Read modification time", missing, "No such file or directory"},
      {"read", [&]() -> QCoro::Task<void> { co_await async_fs::readWholeFile(missing); }, "Open",
       missing, "No such file or directory"},
      {"hash", [&]() -> QCoro::Task<void> { co_await async_fs::sha256OfFile(missing); }, "Open",
       missing, "No such file or directory"},
      {"open",
       [&]() -> QCoro::Task<void> {
         co_await async_fs::AsyncFile::open(missing, async_fs::AsyncFile::Mode::truncate);
       },
       "Open", missing, "No such file or directory"},
      {"mkdir", [&]() -> QCoro::Task<void> { co_await async_fs::makeDirs(underAFile); },
       "Create folder", underAFile, "Not a directory"},
      {"list", [&]() -> QCoro::Task<void> { co_await async_fs::listFiles(missing); }, "List folder",
       missing, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      runTask(c.run());
      ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
      EXPECT_EQ(error.operation(), c.operation);
      EXPECT_EQ(error.path(), c.path);
      EXPECT_EQ(error.systemMessage(), c.message);
      const QString text = QString::fromStdString(error.what());
      EXPECT_TRUE(text.contains(c.operation) && text.contains(c.path) && text.contains(c.message))
          << error.what();
    }
  }
}

TEST_F(AsyncFsTest, StatLengthTimesAndFolders) {
  const QString file = writeFile(path("a/b/file.bin"), QByteArray(1234, 'x'));
  const auto info = runTask(async_fs::stat(file));
  EXPECT_TRUE(info.exists && info.isFile && !info.isDir);
  EXPECT_EQ(info.size, 1234);
  EXPECT_EQ(runTask(async_fs::fileLength(file)), 1234);
  EXPECT_TRUE(runTask(async_fs::fileExists(file)));
  EXPECT_FALSE(runTask(async_fs::fileExists(path("a"))));
  EXPECT_TRUE(runTask(async_fs::dirExists(path("a"))));
  // For a missing path stat answers with exists false, where fileLength and modifiedTimeUs throw.
  EXPECT_FALSE(runTask(async_fs::stat(path("nothing"))).exists);

  // Microsecond modification times survive a set and a read.
  const qint64 when = 1709766609'123456;  // 2024-03-06T23:10:09.123456Z
  // The last three digits are the point: a time cut to milliseconds would come back ending in
  // 123000, not 123456.
  runTask(async_fs::setModifiedTimeUs(file, when));
  EXPECT_EQ(runTask(async_fs::modifiedTimeUs(file)), when);
  EXPECT_EQ(runTask(async_fs::stat(file)).modifiedUs, when);

  runTask(async_fs::makeDirs(path("x/y/z")));
  runTask(async_fs::makeDirs(path("x/y/z")));  // existing: no error
  EXPECT_TRUE(QFileInfo(path("x/y/z")).isDir());
}

TEST_F(AsyncFsTest, SameFileSeesThroughLinksAndDistinguishesCopies) {
  const QString original = writeFile(path("orig.jpg"), "abc");
  // Same bytes as the original, so a comparison by content would wrongly call the two the same
  // file.
  const QString copy = writeFile(path("copy.jpg"), "abc");
  ASSERT_TRUE(QFile::link(original, path("link.jpg")));
  EXPECT_TRUE(runTask(async_fs::sameFile(original, path("link.jpg"))));
  EXPECT_TRUE(runTask(async_fs::sameFile(original, path("./orig.jpg"))));
  EXPECT_FALSE(runTask(async_fs::sameFile(original, copy)));
  // A missing path gives false, not an error.
  EXPECT_FALSE(runTask(async_fs::sameFile(original, path("missing"))));
}

TEST_F(AsyncFsTest, ListingYieldsPlainFilesDepthFirstInNameOrderWithoutFollowingLinks) {
  // The files are written out of name order, b before a and IMG_2 before IMG_1, so a listing in
  // the order of creation would not match.
  writeFile(path("src/b.jpg"), "b");
  writeFile(path("src/a.jpg"), "a");
  writeFile(path("src/DCIM/100/IMG_2.JPG"), "2");
  writeFile(path("src/DCIM/100/IMG_1.JPG"), "1");
  writeFile(path("outside/secret.jpg"), "s");
  QDir().mkpath(path("src/empty"));
  ASSERT_TRUE(QFile::link(path("outside"), path("src/linked-folder")));
  ASSERT_TRUE(QFile::link(path("outside/secret.jpg"), path("src/linked-file.jpg")));
#ifdef Q_OS_UNIX
  // A pipe with a picture's name must be left out by its type, because its extension would let it
  // pass.
  ASSERT_EQ(::mkfifo(QFile::encodeName(path("src/pipe.jpg")).constData(), 0600), 0);
#endif
  const QString root = path("src");
  const QStringList expected{root + "/DCIM/100/IMG_1.JPG", root + "/DCIM/100/IMG_2.JPG",
                             root + "/a.jpg", root + "/b.jpg"};
  EXPECT_EQ(runTask(async_fs::listFiles(root)), expected);

  // In batches: the same files, in the same order.
  async_fs::AsyncFileLister lister(root);
  QStringList batched;
  // An empty batch means the end. Four files with a limit of three need at least two batches, so
  // the lister has to carry its position from one call to the next.
  for (QStringList batch; !(batch = runTask(lister.next(3))).isEmpty();) {
    EXPECT_LE(batch.size(), 3);
    batched += batch;
  }
  EXPECT_EQ(batched, expected);
}

TEST_F(AsyncFsTest, AFolderThatCannotBeEnteredFailsTheListing) {
  if (const auto why = test::UnreadableFolder::unavailable()) {
    GTEST_SKIP() << qPrintable(*why);
  }
  // A readable file lies beside the bad folder, and still the listing must throw instead of
  // returning the part it could read.
  writeFile(path("src/a.jpg"), "a");
  test::UnreadableFolder unreadable(path("src"));
  try {
    runTask(async_fs::listFiles(path("src")));
    ADD_FAILURE() << "the listing succeeded";
  } catch (const FileError& error) {
    EXPECT_EQ(error.operation(), "List folder");
    // The folder fails by the length of its name and not by its permissions, which would not stop
    // a test running as root.
    EXPECT_EQ(error.systemMessage(), "File name too long");
  }
}

TEST_F(AsyncFsTest, ChunkedReadWriteAppendAndSeek) {
  const QString source = writeFile(path("source.bin"), "0123456789");
  const QString target = path("target.bin");
  using Mode = async_fs::AsyncFile::Mode;
  auto copyTail = [&](qint64 offset, Mode mode) -> QCoro::Task<void> {
    auto in = co_await async_fs::AsyncFile::open(source, Mode::read);
    auto out = co_await async_fs::AsyncFile::open(target, mode);
    co_await in.seek(offset);
    // Four bytes make the ten-byte source arrive as 0123, 4567 and 89. The last read fills half
    // the buffer, so write needs the count: without it the tail would be written as 8967.
    auto buffer = std::make_shared<QByteArray>(4, '\0');
    for (qint64 count; (count = co_await in.read(buffer)) > 0;) {
      co_await out.write(buffer, count);
    }
    // The sync needs the open file, so it comes before the close.
    co_await out.syncToDevice();
    co_await in.close();
    co_await out.close();
  };
  runTask(copyTail(0, Mode::truncate));
  EXPECT_EQ(readFile(target), "0123456789");
  writeFile(target, "0123");
  runTask(copyTail(4, Mode::append));
  EXPECT_EQ(readFile(target), "0123456789");
  // The target holds ten bytes at this point; if truncate did not empty it, the result would be
  // 8923456789.
  runTask(copyTail(8, Mode::truncate));
  EXPECT_EQ(readFile(target), "89");
}

TEST_F(AsyncFsTest, WholeFilesAndDigests) {
  const QString file = path("deep/er/state.json");
  // The folders deep/er do not exist yet, so the replacement has to make them.
  runTask(async_fs::replaceFileAtomically(file, "{\"a\":1}"));
  EXPECT_EQ(runTask(async_fs::readWholeFile(file)), "{\"a\":1}");
  runTask(async_fs::replaceFileAtomically(file, "{}"));
  EXPECT_EQ(runTask(async_fs::readWholeFile(file)), "{}");
  // A single entry after two replacements shows that no temporary file stays behind.
  EXPECT_EQ(QDir(path("deep/er")).entryList(QDir::Files), QStringList{"state.json"});

  const QStringList known[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}};
  for (const QStringList& row : known) {
    const QString digested = writeFile(path("digest"), row[0].toUtf8());
    EXPECT_EQ(runTask(async_fs::sha256OfFile(digested)), row[1]);
  }
  // Larger than one chunk, against an independent implementation.
  QByteArray big(3 * 1024 * 1024 + 17, '\0');
  for (qsizetype i = 0; i < big.size(); ++i) {
    // The pattern repeats every 251 bytes, which does not divide a power of two, so neighbouring
    // blocks of such a size differ and a block read twice or out of turn changes the digest.
    big[i] = char(i * 31 % 251);
  }
  const QString bigFile = writeFile(path("big"), big);
  EXPECT_EQ(runTask(async_fs::sha256OfFile(bigFile)),
            QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Sha256).toHex()));
}

TEST_F(AsyncFsTest, DigestsOfACopyReadBackFromTheDevice) {
  // Read past the cache where the file system allows it, a chunk ahead on a helper thread; each
  // size around the chunk boundaries against an independent implementation.
  const qint64 chunk = file_ops::chunkBufferSize;
  // The sizes cover no data, less than one chunk, an end exactly on a boundary, one byte past it,
  // and several chunks with a remainder.
  for (const qint64 size : {qint64(0), qint64(4095), 2 * chunk, 2 * chunk + 1, 5 * chunk + 123}) {
    SCOPED_TRACE(size);
    QByteArray content(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i) {
      // The shift adds one for every 4096 bytes, so the pattern does not simply run on: index 4095
      // has 0 added and index 4096 has 1.
      content[i] = char((i * 131 + (i >> 12)) % 251);
    }
    const QString file = writeFile(path("copy.bin"), content);
    file_ops::FileHandle handle(file, file_ops::FileHandle::Mode::read);
    // The bytes have to reach the device before the cache is passed over, or the digest would not
    // be of what the device holds.
    handle.syncToDevice();
    handle.readPastCache();
    EXPECT_EQ(
        file_ops::sha256OfFile(handle),
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
    // Closed here because the next size writes the same copy.bin again.
    handle.close();
  }
}

}  // namespace
}  // namespace corvanta
