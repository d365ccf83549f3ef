#include "services/transfer/fan_out_copy.h"

#include "platform/fs/thread_memory.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace corvanta {
namespace {

using file_ops::FileHandle;

// The chunks on their way from the source to the targets: a few, so that the source is read while
// the slowest target writes.
constexpr int slotCount = 4;
// What reads and writes past the cache come in: positions, lengths and buffers.
constexpr qint64 blockSize = 4096;

// The calling thread's ring of chunk buffers, kept for the thread's life (a fresh one for every
// file would cost a page fault for every 4 KiB of it each time).
char* ringOfThisThread() {
  struct alignas(blockSize) Ring {
    char bytes[slotCount][FanOutCopy::chunkSize];
  };
  return ofThisThread<Ring>().bytes[0];
}

qint64 roundUpToBlock(qint64 length) {
  return (length + blockSize - 1) / blockSize * blockSize;
}

// One stretch's ring of chunks between the reading thread and the targets' writers.
class Fan {
public:
  Fan(const std::vector<FileHandle*>& targets, FanOutStretch& result)
      : m_targets(targets),
        m_result(result),
        m_ring(ringOfThisThread()),
        m_everyTarget((1u << targets.size()) - 1),
        m_targetErrors(targets.size()) {}

  // Each target takes the chunks in order, until the last one read, or its own failure.
  void writeTarget(std::size_t k) {
    const unsigned bit = 1u << k;
    for (qint64 sequence = 0;; ++sequence) {
      Slot& slot = m_slots[sequence % slotCount];
      {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return sequence < m_filled || m_ended; });
        if (sequence >= m_filled) {
          return;
        }
      }
      std::exception_ptr error;
      try {
        m_targets[k]->write(m_ring + (sequence % slotCount) * FanOutCopy::chunkSize, slot.length);
      } catch (...) {
        error = std::current_exception();
      }
      const std::lock_guard lock(m_mutex);
      slot.pending &= ~bit;
      if (error) {
        m_targetErrors[k] = error;
        m_targetFailed = true;
      } else {
        m_result.written[k] += slot.length;
      }
      m_changed.notify_all();
      if (error) {
        return;
      }
    }
  }

  // No chunk follows those filled: the writers end once they wrote them.
  void endWriters(std::vector<std::thread>& writers) {
    {
      const std::lock_guard lock(m_mutex);
      m_ended = true;
    }
    m_changed.notify_all();
    for (std::thread& writer : writers) {
      writer.join();
    }
  }

  // Reads the stretch into the ring, chunk after chunk, as the slots come free; the source's
  // failure, if it failed.
  std::exception_ptr read(FileHandle& source, qint64 from, qint64 end,
                          const std::function<bool()>& stop) {
    qint64 position = from;
    for (qint64 sequence = 0; position < end; ++sequence) {
      if (sequence > 0 && stop()) {
        break;
      }
      const int index = int(sequence % slotCount);
      {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_slots[index].pending == 0 || m_targetFailed; });
        if (m_targetFailed) {
          break;
        }
      }
      qint64 want = 0;
      qint64 length = 0;
      try {
        length = readChunk(source, position, end, index, want);
      } catch (...) {
        return std::current_exception();
      }
      if (length > 0) {
        {
          const std::lock_guard lock(m_mutex);
          m_slots[index].length = length;
          m_slots[index].pending = m_everyTarget;
          ++m_filled;
        }
        m_changed.notify_all();
        position += length;
      }
      if (length < want) {
        m_result.sourceEnded = true;
        break;
      }
    }
    return nullptr;
  }

  // The first target's failure; none when every target wrote what it was given.
  std::optional<std::size_t> failedTarget() const {
    for (std::size_t k = 0; k < m_targetErrors.size(); ++k) {
      if (m_targetErrors[k]) {
        return k;
      }
    }
    return std::nullopt;
  }
  std::exception_ptr targetError(std::size_t k) const { return m_targetErrors[k]; }

private:
  struct Slot {
    qint64 length = 0;
    unsigned pending = 0;  // a bit for each target that has yet to write it
  };

  // Reads the chunk at `position` into the slot at `index`: what it read, which is less than
  // `want` when the source ended.
  qint64 readChunk(FileHandle& source, qint64 position, qint64 end, int index, qint64& want) {
    // A stretch that starts inside a block reaches the next boundary with its first chunk (which
    // goes through the cache); every later chunk starts on one. The last asks for whole blocks
    // past the cache, and the source ends within them.
    constexpr qint64 chunkSize = FanOutCopy::chunkSize;
    want = std::min(chunkSize - position % blockSize, end - position);
    const qint64 ask = position % blockSize == 0 ? std::min(chunkSize, roundUpToBlock(want)) : want;
    char* const buffer = m_ring + index * chunkSize;
    qint64 length = 0;
    while (length < want) {
      const qint64 got = source.read(buffer + length, ask - length);
      if (got == 0) {
        break;
      }
      length += got;
    }
    return std::min(length, want);  // a source that grew is copied as it was opened
  }

  const std::vector<FileHandle*>& m_targets;
  FanOutStretch& m_result;
  char* const m_ring;
  const unsigned m_everyTarget;
  Slot m_slots[slotCount];
  std::mutex m_mutex;
  std::condition_variable m_changed;
  qint64 m_filled = 0;   // the chunks read so far, in order
  bool m_ended = false;  // no chunk follows those filled
  bool m_targetFailed = false;
  std::vector<std::exception_ptr> m_targetErrors;
};

}  // namespace

FanOutStretch FanOutCopy::copy(FileHandle& source, qint64 from, qint64 end,
                               const std::vector<FileHandle*>& targets, bool sourcePastCache,
                               const std::function<bool()>& stop) {
  Q_ASSERT(!targets.empty() && targets.size() < 32);
  const std::size_t count = targets.size();
  FanOutStretch result;
  result.written.assign(count, 0);
  Fan fan(targets, result);

  if (sourcePastCache) {
    source.setPastCache(true);
  }
  for (FileHandle* target : targets) {
    target->setPastCache(true);
  }
  std::vector<std::thread> writers;
  writers.reserve(count);
  try {
    for (std::size_t k = 0; k < count; ++k) {
      writers.emplace_back([&fan, k] { fan.writeTarget(k); });
    }
  } catch (...) {
    fan.endWriters(writers);
    throw;
  }
  const std::exception_ptr readError = fan.read(source, from, end, stop);
  fan.endWriters(writers);

  // The cache again for whatever moves the rest of the files.
  source.setPastCache(false);
  for (FileHandle* target : targets) {
    target->setPastCache(false);
  }
  result.moved = *std::min_element(result.written.cbegin(), result.written.cend());
  if (readError) {
    result.error = readError;
  } else if (const std::optional<std::size_t> failed = fan.failedTarget()) {
    result.error = fan.targetError(*failed);
    result.failedTarget = failed;
  }
  return result;
}

}  // namespace corvanta
