// One file's copy on the I/O pool's side: byte for byte within and across file systems, continued
// at an offset, stopped before any chunk without touching the target, and cut into trips by time.

#include "services/transfer/chunked_copy.h"

#include "services/transfer/engine_fixture.h"
#include "support/fake_clock.h"
#include "support/files.h"
#include "support/memory_folder.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>

namespace corvanta {
namespace {

using test::pattern;
using test::readFile;
using test::writeFile;

constexpr qint64 chunk = ChunkedCopy::chunkSize;

TEST(ChunkedCopyTest, CopiesAreByteIdenticalWithinAndAcrossFileSystems) {
  QTemporaryDir disk;
  ASSERT_TRUE(disk.isValid());
  const auto memory = test::memoryFolderBeside(disk.path());
  if (!memory) {
    GTEST_SKIP() << "no shared-memory file system beside the temporary folder";
  }
  const std::pair<QString, QString> directions[] = {
      {disk.path(), disk.path()}, {memory->path(), disk.path()}, {disk.path(), memory->path()}};
  const qint64 sizes[] = {0, 1, chunk - 1, chunk, chunk + 1, 3 * chunk + 17};
  std::atomic<bool> stop = false;
  const test::FakeClock frozen;  // time never runs out: one call copies everything
  int seed = 0;
  for (const auto& [from, to] : directions) {
    for (const qint64 size : sizes) {
      for (const qint64 offset : {qint64(0), size / 2}) {
        SCOPED_TRACE(QString("%1 -> %2, %3 bytes from %4")
                         .arg(from, to)
                         .arg(size)
                         .arg(offset)
                         .toStdString());
        const QByteArray content = pattern(size, ++seed);
        const QString source = writeFile(from + "/source.bin", content);
        const QString target = to + "/target.bin";
        writeFile(target, offset > 0 ? content.left(offset) : QByteArray("stale"));
        test::setMtime(source, 1'600'000'000 + seed);

        ChunkedCopy copy(source, target, offset);
        const qint64 moved = copy.copySome(ChunkedCopy::Budget(stop, frozen, 50));
        EXPECT_TRUE(copy.isComplete());
        EXPECT_EQ(moved, size - offset);
        EXPECT_EQ(readFile(target), content);
        EXPECT_EQ(copy.timeError(), "");
        EXPECT_EQ(QFileInfo(target).lastModified(), QFileInfo(source).lastModified());
      }
    }
  }
}

TEST(ChunkedCopyTest, AStopBeforeTheFirstChunkLeavesTheTargetUntouched) {
  QTemporaryDir dir;
  const QString source = writeFile(dir.filePath("source.bin"), pattern(3 * chunk));
  const QString target = writeFile(dir.filePath("target.bin"), "an earlier file");
  std::atomic<bool> stop = true;
  const test::FakeClock frozen;
  ChunkedCopy copy(source, target, 0);
  EXPECT_EQ(copy.copySome(ChunkedCopy::Budget(stop, frozen, 50)), 0);
  EXPECT_FALSE(copy.isComplete());
  // Not even truncated: a cancelled copy must not leave an empty file that a later run would
  // take for a finished one.
  EXPECT_EQ(readFile(target), "an earlier file");

  stop = false;  // resumed from a pause
  EXPECT_EQ(copy.copySome(ChunkedCopy::Budget(stop, frozen, 50)), 3 * chunk);
  EXPECT_EQ(readFile(target), pattern(3 * chunk));
}

TEST(ChunkedCopyTest, ATripEndsWhenItsTimeIsUpAfterAtLeastOneChunk) {
  QTemporaryDir dir;
  const QByteArray content = pattern(3 * chunk + 17);
  const QString source = writeFile(dir.filePath("source.bin"), content);
  const QString target = dir.filePath("target.bin");
  std::atomic<bool> stop = false;
  const test::SteppingClock stepping;  // 300 ms pass at every reading
  ChunkedCopy copy(source, target, 0);
  QList<qint64> trips;
  while (!copy.isComplete()) {
    trips.append(copy.copySome(ChunkedCopy::Budget(stop, stepping, 50)));
  }
  EXPECT_EQ(trips, (QList<qint64>{chunk, chunk, chunk, 17}));
  EXPECT_EQ(readFile(target), content);
}

}  // namespace
}  // namespace corvanta
