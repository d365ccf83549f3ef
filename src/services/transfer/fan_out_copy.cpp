#include "services/transfer/fan_out_copy.h"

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
  thread_local const std::unique_ptr<Ring> ring = std::make_unique<Ring>();
  return ring->bytes[0];
}

qint64 roundUpToBlock(qint64 length) {
  return (length + blockSize - 1) / blockSize * blockSize;
}

}  // namespace

FanOutStretch FanOutCopy::copy(FileHandle& source, qint64 from, qint64 end,
                               const std::vector<FileHandle*>& targets, bool sourcePastCache,
                               const std::function<bool()>& stop) {
  Q_ASSERT(!targets.empty() && targets.size() < 32);
  const std::size_t count = targets.size();
  FanOutStretch result;
  result.written.assign(count, 0);
  char* const ring = ringOfThisThread();

  struct Slot {
    qint64 length = 0;
    unsigned pending = 0;  // a bit for each target that has yet to write it
  };
  Slot slots[slotCount];
  const unsigned everyTarget = (1u << count) - 1;
  std::mutex mutex;
  std::condition_variable changed;
  qint64 filled = 0;   // the chunks read so far, in order
  bool ended = false;  // no chunk follows those filled
  bool targetFailed = false;
  std::vector<std::exception_ptr> targetErrors(count);

  // Each target takes the chunks in order, until the last one read, or its own failure.
  auto writeTarget = [&](std::size_t k) {
    const unsigned bit = 1u << k;
    for (qint64 sequence = 0;; ++sequence) {
      Slot& slot = slots[sequence % slotCount];
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return sequence < filled || ended; });
        if (sequence >= filled) {
          return;
        }
      }
      std::exception_ptr error;
      try {
        targets[k]->write(ring + (sequence % slotCount) * chunkSize, slot.length);
      } catch (...) {
        error = std::current_exception();
      }
      const std::lock_guard lock(mutex);
      slot.pending &= ~bit;
      if (error) {
        targetErrors[k] = error;
        targetFailed = true;
      } else {
        result.written[k] += slot.length;
      }
      changed.notify_all();
      if (error) {
        return;
      }
    }
  };
  auto endWriters = [&](std::vector<std::thread>& writers) {
    {
      const std::lock_guard lock(mutex);
      ended = true;
    }
    changed.notify_all();
    for (std::thread& writer : writers) {
      writer.join();
    }
  };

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
      writers.emplace_back(writeTarget, k);
    }
  } catch (...) {
    endWriters(writers);
    throw;
  }

  std::exception_ptr readError;
  qint64 position = from;
  for (qint64 sequence = 0; position < end; ++sequence) {
    if (sequence > 0 && stop()) {
      break;
    }
    const int index = int(sequence % slotCount);
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return slots[index].pending == 0 || targetFailed; });
      if (targetFailed) {
        break;
      }
    }
    // A stretch that starts inside a block reaches the next boundary with its first chunk (which
    // goes through the cache); every later chunk starts on one. The last asks for whole blocks
    // past the cache, and the source ends within them.
    const qint64 want = std::min(chunkSize - position % blockSize, end - position);
    const qint64 ask = position % blockSize == 0 ? std::min(chunkSize, roundUpToBlock(want)) : want;
    char* const buffer = ring + index * chunkSize;
    qint64 length = 0;
    try {
      while (length < want) {
        const qint64 got = source.read(buffer + length, ask - length);
        if (got == 0) {
          break;
        }
        length += got;
      }
    } catch (...) {
      readError = std::current_exception();
      break;
    }
    length = std::min(length, want);  // a source that grew is copied as it was opened
    if (length > 0) {
      {
        const std::lock_guard lock(mutex);
        slots[index].length = length;
        slots[index].pending = everyTarget;
        ++filled;
      }
      changed.notify_all();
      position += length;
    }
    if (length < want) {
      result.sourceEnded = true;
      break;
    }
  }
  endWriters(writers);

  // The cache again for whatever moves the rest of the files.
  source.setPastCache(false);
  for (FileHandle* target : targets) {
    target->setPastCache(false);
  }
  result.moved = *std::min_element(result.written.cbegin(), result.written.cend());
  if (readError) {
    result.error = readError;
  } else {
    for (std::size_t k = 0; k < count; ++k) {
      if (targetErrors[k]) {
        result.error = targetErrors[k];
        result.failedTarget = k;
        break;
      }
    }
  }
  return result;
}

}  // namespace corvanta
