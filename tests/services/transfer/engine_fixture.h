#pragma once

#include "services/transfer/transfer_engine.h"

#include "support/files.h"
#include "support/run_task.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace corvanta {

// Reaches the engine's internals that tests drive directly.
struct TransferEngineTestAccess {
  static void scheduleSave(TransferEngine& engine, bool throttled) {
    engine.scheduleSave(throttled);
  }
  static int saveCount(const TransferEngine& engine) { return engine.m_saveCount; }
};

namespace test {

// A monotonic clock that moves 300 ms at every reading, so that every progress tick publishes and
// every trip to the I/O pool copies one chunk. Read from the pool as well.
class SteppingClock final : public Clock {
public:
  qint64 nowMicroseconds() const override { return Clock::system().nowMicroseconds(); }
  qint64 monotonicMilliseconds() const override { return m_now += 300; }

private:
  mutable std::atomic<qint64> m_now = 0;
};

// An engine without state file over a source and a destination folder in a temporary folder.
class EngineTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    src = m_dir.filePath("src");
    dst = m_dir.filePath("dst");
    QDir().mkpath(src);
  }

  // An engine goes only once it has closed (its runner and load ended).
  void TearDown() override { closeEngine(); }
  void closeEngine() {
    if (m_engine) {
      runTask(m_engine->close());
      m_engine.reset();
    }
  }

  TransferEngine& engine() {
    if (!m_engine) {
      m_engine = std::make_unique<TransferEngine>(TransferEngine::Options{QString(), clock});
    }
    return *m_engine;
  }

  std::shared_ptr<const TransferJob> job(const QString& id) {
    for (const auto& j : engine().jobs()) {
      if (j->id == id) {
        return j;
      }
    }
    return nullptr;
  }

  bool waitFinished(const QString& id, int timeoutMs = 30000) {
    return QTest::qWaitFor([&] { return isFinished(job(id)->status); }, timeoutMs);
  }

  // Adds a job that starts at once and waits until it has finished.
  std::shared_ptr<const TransferJob> runImport(DuplicateAction action, SortMode sort,
                                               bool verify = false, const QStringList& include = {},
                                               const QStringList& exclude = {}) {
    const QString id = engine().addJob(JobRequest{.source = src,
                                                  .destination = dst,
                                                  .duplicateAction = action,
                                                  .sortMode = sort,
                                                  .includeExtensions = include,
                                                  .excludeFolders = exclude,
                                                  .verifyCopies = verify},
                                       true);
    EXPECT_TRUE(waitFinished(id));
    return job(id);
  }

  // Calls `react` with the job at every change of the engine.
  void onChange(std::function<void(const TransferJob&)> react) {
    QObject::connect(&engine(), &TransferEngine::changed, &engine(), [this, react] {
      for (const auto& j : engine().jobs()) {
        react(*j);
      }
    });
  }

  QString srcPath(const QString& relative) const { return src + "/" + relative; }
  QString dstPath(const QString& relative) const { return dst + "/" + relative; }

  const Clock* clock = &Clock::system();
  QTemporaryDir m_dir;
  QString src;
  QString dst;
  std::unique_ptr<TransferEngine> m_engine;
};

// Bytes that differ from file to file.
inline QByteArray pattern(qsizetype size, int seed = 1) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) {
    bytes[i] = char((i * 131 + seed * 17 + (i >> 11)) % 251);
  }
  return bytes;
}

// Sets a file's modification time to `seconds` after the epoch.
inline void setMtime(const QString& path, qint64 seconds) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(
      file.setFileTime(QDateTime::fromSecsSinceEpoch(seconds), QFileDevice::FileModificationTime));
}

// A counter of this process's input and output ("rchar:" every byte read, "read_bytes:" those
// read from storage), or -1 where the system keeps none.
inline qint64 processIoCount(const std::string& name) {
  std::ifstream io("/proc/self/io");
  std::string key;
  qint64 value = -1;
  while (io >> key >> value) {
    if (key == name) {
      return value;
    }
  }
  return -1;
}

}  // namespace test
}  // namespace corvanta
