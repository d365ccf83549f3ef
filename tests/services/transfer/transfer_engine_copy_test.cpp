// Existing destinations, free names, resume, and the guarantees around them.

#include "services/transfer/engine_fixture.h"

#include "support/fake_clock.h"
#include "support/memory_folder.h"
#include "support/platform.h"

#include <QScopeGuard>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <list>
#include <thread>

namespace corvanta {
namespace {

using test::EngineTest;
using test::pattern;
using test::readFile;
using test::writeFile;

enum class Existing { missing, empty, partial, foreignShorter, complete, longer };

TEST_F(EngineTest, DuplicateDecisionForEveryActionAndExistingDestination) {
  const QByteArray source = pattern(1000, 1);
  const QByteArray longer = pattern(1500, 2);
  const QByteArray foreign = pattern(400, 3);  // another file of the same name, shorter
  struct Case {
    DuplicateAction action;
    Existing existing;
    QByteArray expectedAtP;        // the destination path afterwards
    QByteArray expectedAtRenamed;  // "IMG_0001 (1).JPG" afterwards; empty: not there
    qint64 credited;               // bytes the priming credited
  };
  using A = DuplicateAction;
  using E = Existing;
  const Case cases[] = {
      {A::skip, E::missing, source, {}, 0},
      {A::overwrite, E::missing, source, {}, 0},
      {A::rename, E::missing, source, {}, 0},
      // An empty file (an interruption before the first byte) is never the photo: every action
      // writes it from the start under its own name, and nothing is credited for it.
      {A::skip, E::empty, source, {}, 0},
      {A::overwrite, E::empty, source, {}, 0},
      {A::rename, E::empty, source, {}, 0},
      // A partial copy is continued under its own name, whatever the action but overwrite.
      {A::skip, E::partial, source, {}, 400},
      {A::overwrite, E::partial, source, {}, 0},
      {A::rename, E::partial, source, {}, 400},
      // A shorter file that is not this source's beginning is another file, never continued.
      {A::skip, E::foreignShorter, foreign, {}, 0},
      {A::overwrite, E::foreignShorter, source, {}, 0},
      {A::rename, E::foreignShorter, foreign, source, 0},
      {A::skip, E::complete, source, {}, 1000},
      {A::overwrite, E::complete, source, {}, 0},
      // The source's own bytes: its copy, never written again beside it.
      {A::rename, E::complete, source, {}, 1000},
      {A::skip, E::longer, longer, {}, 1000},
      {A::overwrite, E::longer, source, {}, 0},
      {A::rename, E::longer, longer, source, 1000},
  };
  const QString p = dstPath("IMG_0001.JPG");
  const QString renamed = dstPath("IMG_0001 (1).JPG");
  writeFile(srcPath("IMG_0001.JPG"), source);
  test::setMtime(srcPath("IMG_0001.JPG"), 1'700'000'000);
  qint64 credited = 0;  // what the run counted before its first copy
  onChange([&](const TransferJob& j) {
    if (j.phase == "Scanning") {
      credited = std::max(credited, j.copiedBytes);
    }
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("%1 / %2").arg(storedName(c.action)).arg(int(c.existing)).toStdString());
    QDir(dst).removeRecursively();
    QDir().mkpath(dst);
    switch (c.existing) {
      case E::missing:
        break;
      case E::empty:
        writeFile(p, "");
        break;
      case E::partial:
        writeFile(p, source.left(400));
        break;
      case E::foreignShorter:
        writeFile(p, foreign);
        break;
      case E::complete:
        writeFile(p, source);
        break;
      case E::longer:
        writeFile(p, longer);
        break;
    }
    credited = 0;
    const auto done = runImport(c.action, SortMode::none);
    EXPECT_EQ(done->status, TransferStatus::completed)
        << done->errorMessage.value_or("").toStdString();
    EXPECT_EQ(done->copiedFiles, 1);
    EXPECT_EQ(readFile(p), c.expectedAtP);
    EXPECT_EQ(QFile::exists(renamed), !c.expectedAtRenamed.isEmpty());
    if (!c.expectedAtRenamed.isEmpty()) {
      EXPECT_EQ(readFile(renamed), c.expectedAtRenamed);
    }
    EXPECT_EQ(credited, c.credited);
  }
}

TEST_F(EngineTest, FreeNamesCountUpAndKeepTheExtension) {
  writeFile(srcPath("IMG_0001.JPG"), "new");
  writeFile(srcPath("README"), "new");
  writeFile(dstPath("IMG_0001.JPG"), "old");
  writeFile(dstPath("IMG_0001 (1).JPG"), "old");
  writeFile(dstPath("README"), "old");
  runImport(DuplicateAction::rename, SortMode::none);
  EXPECT_EQ(readFile(dstPath("IMG_0001 (2).JPG")), "new");
  EXPECT_EQ(readFile(dstPath("README (1)")), "new");
  EXPECT_EQ(readFile(dstPath("IMG_0001.JPG")), "old");
}

TEST_F(EngineTest, ResumeCheckAllowsTwoSecondsAndRefusesFive) {
  const QByteArray source = pattern(1000);
  for (const auto& [laterBy, allowed] : {std::pair{2, true}, std::pair{5, false}}) {
    SCOPED_TRACE(laterBy);
    QDir(dst).removeRecursively();
    writeFile(srcPath("a.jpg"), source);
    writeFile(dstPath("a.jpg"), source.left(400));
    test::setMtime(dstPath("a.jpg"), 1'700'000'000);
    test::setMtime(srcPath("a.jpg"), 1'700'000'000 + laterBy);
    const auto done = runImport(DuplicateAction::skip, SortMode::none);
    EXPECT_EQ(done->status, allowed ? TransferStatus::completed : TransferStatus::failed);
    EXPECT_EQ(readFile(dstPath("a.jpg")), allowed ? source : source.left(400));
  }
}

TEST_F(EngineTest, TheSourceItselfIsNeverWrittenTo) {
  // Importing a folder into itself with overwrite would otherwise truncate every original.
  const QByteArray original = pattern(300000);
  writeFile(srcPath("IMG_1.JPG"), original);
  ASSERT_TRUE(QFile::link(srcPath("IMG_1.JPG"), m_dir.filePath("alias.jpg")));
  for (bool verify : {false, true}) {
    const QString id = engine().addJob(JobRequest{.source = src,
                                                  .destination = src,
                                                  .duplicateAction = DuplicateAction::overwrite,
                                                  .verifyCopies = verify},
                                       true);
    ASSERT_TRUE(waitFinished(id));
    EXPECT_EQ(job(id)->status, TransferStatus::completed);
    EXPECT_EQ(job(id)->copiedFiles, 1);
    EXPECT_EQ(job(id)->verifiedFiles, verify ? 1 : 0);
    EXPECT_EQ(readFile(srcPath("IMG_1.JPG")), original);
  }
  // The same file reached through a link in the destination.
  QDir().mkpath(dst);
  ASSERT_TRUE(QFile::link(srcPath("IMG_1.JPG"), dstPath("IMG_1.JPG")));
  runImport(DuplicateAction::overwrite, SortMode::none);
  EXPECT_EQ(readFile(srcPath("IMG_1.JPG")), original);
}

TEST_F(EngineTest, CopiesKeepTheSourceModificationTime) {
  writeFile(srcPath("a.jpg"), pattern(5000));
  writeFile(srcPath("b.jpg"), pattern(3000));
  test::setMtime(srcPath("a.jpg"), 1'600'000'000);
  test::setMtime(srcPath("b.jpg"), 1'650'000'000);
  runImport(DuplicateAction::rename, SortMode::none, true);
  for (const char* name : {"a.jpg", "b.jpg"}) {
    EXPECT_EQ(QFileInfo(dstPath(name)).lastModified(), QFileInfo(srcPath(name)).lastModified())
        << name;
  }
}

TEST_F(EngineTest, VerificationReadsTheCopyBackFromTheDevice) {
  if (test::processIoCount("read_bytes:") < 0) {
    GTEST_SKIP() << "this system does not count the bytes a process reads from storage";
  }
  // Without a flush and a dropped cache the digest of a fresh copy comes from memory: nothing
  // would be read from the device at all.
  const qint64 size = 16 << 20;
  writeFile(srcPath("clip.mp4"), pattern(size));
  const qint64 before = test::processIoCount("read_bytes:");
  const auto done = runImport(DuplicateAction::rename, SortMode::none, true);
  ASSERT_EQ(done->phase, "Completed (verified)");
  const qint64 read = test::processIoCount("read_bytes:") - before;
  if (read == 0 && QStorageInfo(dst).fileSystemType() == "tmpfs") {
    GTEST_SKIP() << "the destination lives in memory (tmpfs)";
  }
  EXPECT_GE(read, size);
}

TEST_F(EngineTest, ImportsAcrossFileSystemsAreByteIdenticalAndVerified) {
  // Between a tmpfs and the disk the kernel refuses to move the bytes itself: they are read and
  // written instead, and the read-back of the verification may or may not bypass the cache.
  const auto memory = test::memoryFolderBeside(m_dir.path());
  if (!memory) {
    GTEST_SKIP() << "no shared-memory file system beside the temporary folder";
  }
  const std::pair<const char*, qint64> files[] = {{"DCIM/100/IMG_1.CR3", (3 << 20) + 5},
                                                  {"DCIM/100/IMG_2.JPG", 5000},
                                                  {"DCIM/100/IMG_2.THM", 0},
                                                  {"DCIM/101/MVI_3.MP4", 1 << 20}};
  const std::pair<QString, QString> directions[] = {{memory->path() + "/card", dst},
                                                    {src, memory->path() + "/import"}};
  int seed = 0;
  for (const auto& [from, to] : directions) {
    SCOPED_TRACE((from + " -> " + to).toStdString());
    for (const auto& [name, size] : files) {
      writeFile(from + "/" + name, pattern(size, ++seed));
    }
    const QString id = engine().addJob(
        JobRequest{
            .source = from, .destination = to, .sortMode = SortMode::mirror, .verifyCopies = true},
        true);
    ASSERT_TRUE(waitFinished(id));
    EXPECT_EQ(job(id)->phase, "Completed (verified)")
        << job(id)->errorMessage.value_or("").toStdString();
    EXPECT_EQ(job(id)->verifiedFiles, 4);
    for (const auto& [name, size] : files) {
      EXPECT_EQ(readFile(to + "/" + name), readFile(from + "/" + name)) << name;
    }
  }
}

// A clock whose time stands still, so that one trip to the pool goes on from file to file; at its
// `at`-th reading on a pool thread it has the event loop make `request` and waits until it is
// made, so that the request meets the trip between two chunks, however busy the machine.
class RequestFromTheTripClock final : public Clock {
public:
  RequestFromTheTripClock(int at, std::function<void()> request)
      : m_at(at), m_request(std::move(request)) {}
  qint64 nowMicroseconds() const override { return Clock::system().nowMicroseconds(); }
  qint64 monotonicMilliseconds() const override {
    QCoreApplication* const app = QCoreApplication::instance();
    if (QThread::currentThread() != app->thread() && ++m_readings == m_at) {
      const auto made = std::make_shared<std::atomic<bool>>(false);
      auto make = [request = m_request, made] {
        request();
        *made = true;
      };
      QMetaObject::invokeMethod(app, make, Qt::QueuedConnection);
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!*made && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return 0;
  }

private:
  int m_at;
  std::function<void()> m_request;
  mutable std::atomic<int> m_readings = 0;
};

TEST_F(EngineTest, ACancelLandsWithinOneChunkOfTheCopyOnThePool) {
  // The clock stands still, so a trip to the pool never runs out of time: only the stop flag,
  // looked at before every chunk, ends it before the end of the file. The cancel is made between
  // two chunks of the trip, a few chunks in, however fast or busy the machine.
  const auto memory = test::memoryFolderBeside(m_dir.path());
  const QString from = memory ? memory->path() + "/card" : src;  // across file systems if it can
  // A large sparse file (nothing stored but a mark in every MiB).
  const qint64 chunk = 1 << 20;
  const QString source = writeFile(from + "/clip.mp4", {});
  {
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(qint64(1) << 30));
    for (qint64 offset = 0; offset < file.size(); offset += chunk) {
      file.seek(offset + 100);
      file.write(QByteArray::number(offset));
    }
  }
  const QString target = dstPath("clip.mp4");
  QString id;
  qint64 sizeAtCancel = -1;
  RequestFromTheTripClock cancelling(8, [&] {
    sizeAtCancel = QFileInfo(target).size();
    engine().cancelJob(id);
  });
  clock = &cancelling;
  const auto engineGoesFirst = qScopeGuard([this] { closeEngine(); });  // before its clock
  id = engine().addJob(JobRequest{.source = from, .destination = dst}, true);
  ASSERT_TRUE(waitFinished(id, 120000));
  ASSERT_EQ(job(id)->status, TransferStatus::cancelled) << "the cancel did not stop the copy";
  ASSERT_GT(sizeAtCancel, 0);
  const qint64 kept = QFileInfo(target).size();
  EXPECT_GE(kept, sizeAtCancel);
  EXPECT_LE(kept, sizeAtCancel + chunk);  // at most the chunk under way when the flag was set
  EXPECT_EQ(job(id)->copiedBytes, kept);
  QFile copied(target);
  QFile original(source);
  ASSERT_TRUE(copied.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
  EXPECT_TRUE(copied.readAll() == original.read(kept));
}

TEST_F(EngineTest, ARequestMetWhileThePoolWentAheadKeepsTheCountersOfEveryFileItWrote) {
  // One trip copies file after file. A cancel or pause that reaches it in the middle of the second
  // file stops it there; the files it finished are counted, the one it left partial stays as
  // written, is counted byte for byte and named in the run's report, and a paused job reads
  // "Paused" until it goes on.
  constexpr qint64 chunk = 1 << 20;
  constexpr int files = 6;
  for (int i = 0; i < files; ++i) {
    writeFile(srcPath(QStringLiteral("IMG_%1.CR3").arg(i)), pattern(3 * chunk + 1, i));
  }
  std::list<RequestFromTheTripClock> clocks;
  const auto engineGoesFirst = qScopeGuard([this] { closeEngine(); });  // before its clock
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancel" : "pause");
    QDir(dst).removeRecursively();
    QString id;
    // Pool readings: the trip's start, three before the chunks after the first of the first
    // file, one before the second file, two inside it: the request comes before its third chunk.
    clock =
        &clocks.emplace_back(7, [&] { cancel ? engine().cancelJob(id) : engine().pauseJob(id); });
    bool pausedWithAnotherPhase = false;
    onChange([&](const TransferJob& j) {
      pausedWithAnotherPhase |= j.status == TransferStatus::paused && j.phase != "Paused";
    });
    id =
        engine().addJob(JobRequest{.source = src, .destination = dst, .verifyCopies = false}, true);
    const auto ended = [&] {
      return isFinished(job(id)->status) ||
             (job(id)->status == TransferStatus::paused && job(id)->phase == "Paused");
    };
    ASSERT_TRUE(QTest::qWaitFor(ended, 30000));
    if (!cancel) {
      // The paused job shows "Paused" at once; the trip comes back a chunk later.
      EXPECT_TRUE(QTest::qWaitFor([&] { return job(id)->copiedBytes >= 6 * chunk + 1; }, 30000));
    }
    const QStringList written = QDir(dst).entryList(QDir::Files, QDir::Name);
    qint64 onDisk = 0;
    QStringList partial;
    for (const QString& name : written) {
      const QByteArray copy = readFile(dstPath(name));
      onDisk += copy.size();
      EXPECT_TRUE(readFile(srcPath(name)).startsWith(copy)) << name.toStdString();
      if (copy.size() < 3 * chunk + 1) {
        partial.append(name);
      }
    }
    EXPECT_EQ(written.size(), 2);
    EXPECT_EQ(partial, QStringList{"IMG_1.CR3"});
    EXPECT_EQ(job(id)->copiedBytes, onDisk);
    EXPECT_EQ(job(id)->copiedFiles, 1);
    EXPECT_FALSE(pausedWithAnotherPhase);
    if (cancel) {
      EXPECT_EQ(job(id)->status, TransferStatus::cancelled);
      const TransferRunReport report = engine().runReport(id);
      ASSERT_EQ(report.partialFiles.size(), 1);
      EXPECT_EQ(test::slashes(report.partialFiles[0].target), dstPath("IMG_1.CR3"));
      EXPECT_EQ(report.writtenBytes, onDisk);
    } else {
      engine().resumeJob(id);
      ASSERT_TRUE(waitFinished(id));
      EXPECT_EQ(job(id)->status, TransferStatus::completed);
      for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("IMG_%1.CR3").arg(i);
        EXPECT_EQ(readFile(dstPath(name)), readFile(srcPath(name))) << name.toStdString();
      }
    }
    closeEngine();
  }
}

}  // namespace
}  // namespace corvanta
