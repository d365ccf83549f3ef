// One file's copy on the I/O pool's side: byte for byte within and across file systems, continued
// at an offset, stopped before any chunk without touching the target, and cut into trips by time;
// to several targets at once, each from its own offset, and a failing target named.

#include "services/transfer/chunked_copy.h"

#include "platform/fs/file_error.h"
#ifdef CORVANTA_MANIFESTS
#include "platform/crypto/xxh64.h"
#endif
#include "services/transfer/fan_out_copy.h"

#include "services/transfer/engine_fixture.h"
#include "support/fake_clock.h"
#include "support/files.h"
#include "support/memory_folder.h"
#include "support/watchdog.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <tuple>

namespace corvanta {
namespace {

using test::pattern;
using test::readFile;
using test::writeFile;

constexpr qint64 chunk = ChunkedCopy::chunkSize;
constexpr qint64 fanChunk = FanOutCopy::chunkSize;
using namespace std::chrono_literals;

// A clock that stands still and runs `act` the second time it is read: the first reading starts a
// budget, the second is the fan-out's look at the budget after its first chunk.
class ActingClock final : public Clock {
public:
  explicit ActingClock(std::function<void()> act) : m_act(std::move(act)) {}
  qint64 nowMicroseconds() const override { return 0; }
  qint64 monotonicMilliseconds() const override {
    if (++m_readings == 2) {
      m_act();
    }
    return 0;
  }

private:
  std::function<void()> m_act;
  mutable int m_readings = 0;
};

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

#ifdef CORVANTA_MANIFESTS
// The digests asked of a copy are those of the whole source, also for a copy that continues
// partial ones (one target, or two from their own offsets), and the copy is the source's.
TEST(ChunkedCopyTest, TheDigestsOfItsReadingAreThoseOfTheWholeSource) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::atomic<bool> stop = false;
  const test::FakeClock frozen;
  int seed = 0;
  for (const qint64 size : {qint64(0), qint64(1), chunk + 1, 3 * chunk + 17}) {
    const QByteArray content = pattern(size, ++seed);
    const QString source = writeFile(dir.filePath("source.bin"), content);
    const QList<QList<qint64>> offsetSets = {{0}, {size / 2}, {size / 3, 0}};
    for (const QList<qint64>& offsets : offsetSets) {
      SCOPED_TRACE(QString("%1 bytes, first target from %2, %3 targets")
                       .arg(size)
                       .arg(offsets[0])
                       .arg(offsets.size())
                       .toStdString());
      QList<ChunkedCopy::Target> targets;
      for (qsizetype k = 0; k < offsets.size(); ++k) {
        const QString target = dir.filePath(QString("target%1.bin").arg(k));
        writeFile(target, content.left(offsets[k]));
        targets.append({target, offsets[k]});
      }
      ChunkedCopy copy(source, targets);
      copy.digestSource(true);
      copy.copySome(ChunkedCopy::Budget(stop, frozen, 50));
      ASSERT_TRUE(copy.isComplete());
      ASSERT_TRUE(copy.sourceDigests().has_value());
      EXPECT_EQ(copy.sourceDigests()->xxh64, crypto::Xxh64::hex(crypto::Xxh64::of(content)));
      EXPECT_EQ(copy.sourceDigests()->sha256,
                QString::fromLatin1(
                    QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
      for (const ChunkedCopy::Target& target : targets) {
        EXPECT_EQ(readFile(target.path), content);
      }
    }
  }
}
#endif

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

// A name found free when the copy was planned is claimed by making the file new: a file that took
// the name meanwhile (another program, another import) fails the copy and keeps its bytes.
TEST(ChunkedCopyTest, AFreshTargetIsMadeNewAndAFileThatTookItsNameIsNeverWrittenOver) {
  QTemporaryDir dir;
  const QString source = writeFile(dir.filePath("source.bin"), pattern(2 * chunk));
  std::atomic<bool> stop = false;
  const test::FakeClock frozen;
  ChunkedCopy made(source, {{dir.filePath("new.bin"), 0, true}});
  EXPECT_EQ(made.copySome(ChunkedCopy::Budget(stop, frozen, 50)), 2 * chunk);
  EXPECT_EQ(readFile(dir.filePath("new.bin")), pattern(2 * chunk));

  const QString taken = writeFile(dir.filePath("taken.bin"), "appeared since");
  ChunkedCopy refused(source, {{taken, 0, true}});
  EXPECT_THROW(refused.copySome(ChunkedCopy::Budget(stop, frozen, 50)), FileError);
  EXPECT_EQ(readFile(taken), "appeared since");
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

TEST(ChunkedCopyTest, TwoTargetsTakeTheSourceFromOneReadingEachFromItsOwnOffset) {
  // Past the cache on the disk; a shared-memory file system may refuse that and is written
  // through the cache. Offsets inside a block, and targets that start apart, move through the
  // cache until they meet on a block boundary.
  QTemporaryDir disk;
  ASSERT_TRUE(disk.isValid());
  const auto memory = test::memoryFolderBeside(disk.path());
  QList<std::pair<QString, QString>> places = {{disk.path(), disk.path()}};
  if (memory) {
    places.append({memory->path(), disk.path()});
    places.append({disk.path(), memory->path()});
  }
  const qint64 sizes[] = {1, fanChunk + 1, 2 * fanChunk + 4096 + 17};
  std::atomic<bool> stop = false;
  const test::FakeClock frozen;
  int seed = 0;
  for (const auto& [from, to] : places) {
    for (const qint64 size : sizes) {
      // With a verification to follow, the source is read through the cache.
      const std::tuple<qint64, qint64, bool> cases[] = {{0, 0, false},
                                                        {12345 % size, 12345 % size, true},
                                                        {0, size / 2, false},
                                                        {size, size / 3, true}};
      for (const auto& [mainOffset, backupOffset, verifyFollows] : cases) {
        SCOPED_TRACE(QString("%1 -> %2, %3 bytes from %4 and %5, verify %6")
                         .arg(from, to)
                         .arg(size)
                         .arg(mainOffset)
                         .arg(backupOffset)
                         .arg(verifyFollows)
                         .toStdString());
        const QByteArray content = pattern(size, ++seed);
        const QString source = writeFile(from + "/source.bin", content);
        const QString main = writeFile(to + "/main.bin", content.left(mainOffset));
        const QString backup = writeFile(from + "/backup.bin", content.left(backupOffset));

        ChunkedCopy copy(source, {{main, mainOffset}, {backup, backupOffset}}, verifyFollows);
        const qint64 moved = copy.copySome(ChunkedCopy::Budget(stop, frozen, 50));
        EXPECT_TRUE(copy.isComplete());
        EXPECT_EQ(moved, size - std::min(mainOffset, backupOffset));
        EXPECT_EQ(copy.writtenTo(0), size - mainOffset);
        EXPECT_EQ(copy.writtenTo(1), size - backupOffset);
        EXPECT_EQ(readFile(main), content);
        EXPECT_EQ(readFile(backup), content);
        EXPECT_EQ(QFileInfo(backup).lastModified(), QFileInfo(source).lastModified());
      }
    }
  }
}

TEST(ChunkedCopyTest, TwoTargetsTakeTripsThatEndWhenTheTimeIsUp) {
  QTemporaryDir dir;
  const QByteArray content = pattern(3 * fanChunk + 17);
  const QString source = writeFile(dir.filePath("source.bin"), content);
  std::atomic<bool> stop = false;
  const test::SteppingClock stepping;  // 300 ms pass at every reading
  ChunkedCopy copy(source, {{dir.filePath("main.bin"), 0}, {dir.filePath("backup.bin"), 0}});
  QList<qint64> trips;
  while (!copy.isComplete()) {
    trips.append(copy.copySome(ChunkedCopy::Budget(stop, stepping, 50)));
  }
  EXPECT_EQ(trips, (QList<qint64>{fanChunk, fanChunk, fanChunk, 17}));
  EXPECT_EQ(readFile(dir.filePath("main.bin")), content);
  EXPECT_EQ(readFile(dir.filePath("backup.bin")), content);
}

TEST(ChunkedCopyTest, AFailingTargetIsNamedAndTheOtherKeepsWhatItWasWritten) {
  if (!QFileInfo::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full, whose every write fails as a full disk's";
  }
  // More chunks than the fan-out's ring holds: the reader must see the failure, not wait for the
  // failed target to take the chunks it never will.
  QTemporaryDir dir;
  const QByteArray content = pattern(7 * fanChunk);
  const QString source = writeFile(dir.filePath("source.bin"), content);
  const QString main = dir.filePath("main.bin");
  std::atomic<bool> stop = false;
  const test::FakeClock frozen;
  const test::Watchdog watchdog(60s, "the copy to a failing target");
  ChunkedCopy copy(source, {{main, 0}, {"/dev/full", 0}});
  EXPECT_THROW(copy.copySome(ChunkedCopy::Budget(stop, frozen, 50)), std::exception);
  EXPECT_EQ(copy.failedTarget(), 1);
  EXPECT_FALSE(copy.isComplete());
  // What the main copy holds is the source's beginning, and counted as such for a resume.
  const QByteArray written = readFile(main);
  EXPECT_EQ(copy.writtenTo(0), written.size());
  EXPECT_EQ(written, content.left(written.size()));
  EXPECT_EQ(copy.copySome(ChunkedCopy::Budget(stop, frozen, 50)), 0);  // never opened again
}

TEST(ChunkedCopyTest, ASourceThatGrowsIsCopiedAsOpenedAndOneThatShrinksFailsTheCopy) {
  // Changed after the first chunk: a chunk at a time to one target, fanned out to two.
  QTemporaryDir dir;
  const QByteArray content = pattern(3 * fanChunk + 17, 5);
  const QString source = dir.filePath("source.bin");
  const QStringList targets = {dir.filePath("main.bin"), dir.filePath("backup.bin")};
  std::atomic<bool> stop = false;
  const test::Watchdog watchdog(60s, "the copies of a changing source");
  for (const qint64 lengthAfter : {content.size() + (1 << 20), fanChunk + 100}) {
    for (const qsizetype count : {1, 2}) {
      SCOPED_TRACE(QString("%1 bytes, then %2, to %3 targets")
                       .arg(content.size())
                       .arg(lengthAfter)
                       .arg(count)
                       .toStdString());
      writeFile(source, content);
      const ActingClock changing([&] {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(lengthAfter));
      });
      QList<ChunkedCopy::Target> to;
      for (qsizetype k = 0; k < count; ++k) {
        to.append({targets[k], 0});
      }
      ChunkedCopy copy(source, to);
      auto copyAll = [&] {
        while (!copy.isComplete()) {
          copy.copySome(ChunkedCopy::Budget(stop, changing, 50));
        }
      };
      if (lengthAfter > content.size()) {
        copyAll();
        for (qsizetype k = 0; k < count; ++k) {
          EXPECT_TRUE(test::sameBytes(readFile(targets[k]), content));
        }
      } else {
        EXPECT_THROW(copyAll(), FileError);
        EXPECT_FALSE(copy.isComplete());
        EXPECT_EQ(copy.failedTarget(), std::nullopt);  // the source's failure
      }
    }
  }
}

}  // namespace
}  // namespace corvanta
