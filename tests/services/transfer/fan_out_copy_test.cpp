// One source read once into a ring of chunks and written to several targets: a target far behind
// the other still takes every chunk as it was read, and the targets are written past the cache.

#include "services/transfer/fan_out_copy.h"

#include "services/transfer/engine_fixture.h"
#include "support/files.h"
#include "support/watchdog.h"

#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {
namespace {

using file_ops::FileHandle;
using test::pattern;
using test::readFile;
using test::writeFile;
using namespace std::chrono_literals;

constexpr qint64 fanChunk = FanOutCopy::chunkSize;

// A FIFO whose reader takes the bytes slowly, on a thread of its own: a target that is written
// far behind any file.
class SlowFifo final {
public:
  explicit SlowFifo(const QString& path) : m_path(path.toLocal8Bit()) {
    made = ::mkfifo(m_path.constData(), 0600) == 0;
    if (made) {
      m_reader = std::thread([this] {
        const int fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
        std::vector<char> buffer(64 << 10);
        qint64 sinceRest = 0;
        for (ssize_t count; (count = ::read(fd, buffer.data(), buffer.size())) > 0;) {
          m_bytes.append(buffer.data(), count);
          if ((sinceRest += count) >= qint64(buffer.size())) {  // about 64 MiB a second
            std::this_thread::sleep_for(1ms);
            sinceRest = 0;
          }
        }
        ::close(fd);
      });
    }
  }
  ~SlowFifo() {
    if (m_reader.joinable()) {
      m_reader.join();
    }
  }
  SlowFifo(const SlowFifo&) = delete;
  SlowFifo& operator=(const SlowFifo&) = delete;

  // Everything read, once the writer has closed its end.
  QByteArray bytes() {
    m_reader.join();
    return m_bytes;
  }
  bool made = false;

private:
  QByteArray m_path;
  QByteArray m_bytes;
  std::thread m_reader;
};

// How many of the file's pages are in the system's cache.
qint64 residentPages(const QString& path) {
  const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size == 0) {
    return fd < 0 ? -1 : 0;
  }
  void* map = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) {
    return -1;
  }
  const long page = ::sysconf(_SC_PAGESIZE);
  std::vector<unsigned char> resident(size_t((info.st_size + page - 1) / page));
  const bool known = ::mincore(map, size_t(info.st_size), resident.data()) == 0;
  ::munmap(map, size_t(info.st_size));
  qint64 count = 0;
  for (const unsigned char flags : resident) {
    count += flags & 1;
  }
  return known ? count : -1;
}

TEST(FanOutCopyTest, ATargetFarBehindTheOtherTakesEveryChunkAsItWasRead) {
  // Ten chunks and a few bytes, more than the ring holds, so that it wraps while the FIFO is
  // still writing its oldest chunk.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray content = pattern(10 * fanChunk + 17, 7);
  const QString sourcePath = writeFile(dir.filePath("source.bin"), content);
  SlowFifo fifo(dir.filePath("slow.fifo"));
  ASSERT_TRUE(fifo.made);
  const test::Watchdog watchdog(60s, "the copy to a slow FIFO and a file");

  FileHandle source(sourcePath, FileHandle::Mode::read);
  auto slow = std::make_unique<FileHandle>(dir.filePath("slow.fifo"), FileHandle::Mode::truncate);
  FileHandle fast(dir.filePath("fast.bin"), FileHandle::Mode::truncate);
  const FanOutStretch stretch =
      FanOutCopy::copy(source, 0, content.size(), {slow.get(), &fast}, true, [] { return false; });
  slow.reset();  // the reader sees the end
  fast.close();
  EXPECT_FALSE(stretch.error);
  EXPECT_EQ(stretch.moved, content.size());
  EXPECT_TRUE(test::sameBytes(readFile(dir.filePath("fast.bin")), content));
  EXPECT_TRUE(test::sameBytes(fifo.bytes(), content));
}

TEST(FanOutCopyTest, TheTargetsAreWrittenPastTheCache) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString type = QString::fromUtf8(QStorageInfo(dir.path()).fileSystemType());
  {
    FileHandle probe(dir.filePath("probe.bin"), FileHandle::Mode::truncate);
    if (type == "tmpfs" || !probe.setPastCache(true)) {
      GTEST_SKIP() << "the temporary folder's file system (" << type.toStdString()
                   << ") keeps every file in memory or takes no writes past the cache";
    }
  }
  const QByteArray content = pattern(3 * fanChunk + 17, 8);
  const QString sourcePath = writeFile(dir.filePath("source.bin"), content);
  const QStringList targets = {dir.filePath("main.bin"), dir.filePath("backup.bin")};
  {
    FileHandle source(sourcePath, FileHandle::Mode::read);
    FileHandle main(targets[0], FileHandle::Mode::truncate);
    FileHandle backup(targets[1], FileHandle::Mode::truncate);
    const FanOutStretch stretch =
        FanOutCopy::copy(source, 0, content.size(), {&main, &backup}, true, [] { return false; });
    ASSERT_FALSE(stretch.error);
    main.close();
    backup.close();
  }
  for (const QString& target : targets) {
    SCOPED_TRACE(target.toStdString());
    // Looked at before the file is read back. The copy's last bytes, less than a block, go
    // through the cache: one page at most.
    const qint64 resident = residentPages(target);
    ASSERT_GE(resident, 0);
    EXPECT_LE(resident, 1);
    EXPECT_TRUE(test::sameBytes(readFile(target), content));
  }
}

}  // namespace
}  // namespace corvanta

#else

namespace corvanta {
namespace {

// a FIFO as a slow target and the page cache's residency are POSIX's
TEST(FanOutCopyTest, ATargetFarBehindTheOtherTakesEveryChunkAsItWasRead) {
  GTEST_SKIP() << "a FIFO as a slow target and the page cache's residency are POSIX's";
}

TEST(FanOutCopyTest, TheTargetsAreWrittenPastTheCache) {
  GTEST_SKIP() << "a FIFO as a slow target and the page cache's residency are POSIX's";
}

}  // namespace
}  // namespace corvanta

#endif  // Q_OS_UNIX
