// A clip's frame, and the length of a clip without a header of its own that gives it, through the
// module corvanta-video (loaded with the first clip that needs it). A build without FFmpeg's
// libraries has no such module: its clips have no frame, and an .MTS clip no length.

#include "platform/media_metadata/media_metadata.h"

#include "platform/modules/program_module.h"

#include <QDebug>

#include <stdexcept>

namespace corvanta::media_metadata {

#ifdef CORVANTA_VIDEO_MODULE
namespace {

using FrameReader = int(const QString*, int, QSize*, QByteArray*);
using DurationReader = int(const QString*, qint64*);

// Looked up once; none without the module, said once: every clip then shows its placeholder.
FrameReader* frameReader() {
  static FrameReader* const reader = []() -> FrameReader* {
    try {
      return program_module::functionOf<FrameReader>("corvanta-video", "corvanta_clip_frame");
    } catch (const std::runtime_error& error) {
      qWarning().noquote() << "No frames of clips:" << error.what();
      return nullptr;
    }
  }();
  return reader;
}

DurationReader* durationReader() {
  static DurationReader* const reader = []() -> DurationReader* {
    try {
      return program_module::functionOf<DurationReader>("corvanta-video", "corvanta_clip_duration");
    } catch (const std::runtime_error& error) {
      qWarning().noquote() << "No lengths of clips without a movie header:" << error.what();
      return nullptr;
    }
  }();
  return reader;
}

std::optional<qint64> decodedDurationMs(const QString& path) {
  DurationReader* const read = durationReader();
  qint64 ms = 0;
  if (read == nullptr || read(&path, &ms) != 1) {
    return std::nullopt;
  }
  return ms;
}

}  // namespace

std::optional<ClipFrame> clipFrame(const QString& path, int longestSide) {
  FrameReader* const read = frameReader();
  ClipFrame frame;
  if (read == nullptr || read(&path, longestSide, &frame.size, &frame.rgb32) != 1) {
    return std::nullopt;
  }
  return frame;
}
#else
std::optional<ClipFrame> clipFrame(const QString&, int) {
  return std::nullopt;
}

namespace {

std::optional<qint64> decodedDurationMs(const QString&) {
  return std::nullopt;
}

}  // namespace
#endif

std::optional<qint64> clipDurationMs(const QString& path) {
  const auto named = [&path](const char* extension) {
    return path.endsWith(QLatin1String(extension), Qt::CaseInsensitive);
  };
  if (named(".avi")) {
    return aviDurationMs(path);
  }
  if (named(".mp4") || named(".mov") || named(".m4v")) {
    return movieDurationMs(path);
  }
  // No header of its own tells: FFmpeg's estimate from the time stamps.
  return decodedDurationMs(path);
}

}  // namespace corvanta::media_metadata
