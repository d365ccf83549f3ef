#pragma once

#include "platform/fs/file_ops.h"

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace corvanta {

// A stretch of one source copied to several targets at once, the source read once: the calling
// thread reads it a chunk at a time into a ring of buffers, and each target is written from them
// by a thread of its own, so that the device reads the next chunks while the targets take the
// last ones. The targets are written past the system's cache, and so is the source read when
// `sourcePastCache` (nothing reads it again soon): the bytes go between the devices and the
// buffers with no copy in memory, the copies are on their devices when the stretch ends, and two
// copies of a card do not push everything else out of the cache. Where a file system refuses, its
// file goes through the cache.
struct FanOutStretch {
  // The bytes from `from` that every target now holds.
  qint64 moved = 0;
  // What each target was written, from `from`.
  std::vector<qint64> written;
  // Whether the source ended before `end` (it became shorter).
  bool sourceEnded = false;
  // The first failure (the source's, or the target's at `failedTarget`); the other targets were
  // written as far as the source was read.
  std::exception_ptr error;
  std::optional<std::size_t> failedTarget;
};

class FanOutCopy final {
public:
  // The size of one chunk; a stretch shorter than this is better moved another way.
  static constexpr qint64 chunkSize = qint64(4) << 20;

  // Copies from `from` (where the source and every target are positioned) towards `end`, a chunk
  // at a time, until `end`, a failure, or `stop` (asked after each chunk read) says so. Leaves
  // each target positioned after what it was written, and the source at an unknown place.
  static FanOutStretch copy(file_ops::FileHandle& source, qint64 from, qint64 end,
                            const std::vector<file_ops::FileHandle*>& targets, bool sourcePastCache,
                            const std::function<bool()>& stop);
};

}  // namespace corvanta
