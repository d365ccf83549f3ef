// A clip's frame, through the module corvanta-video (loaded with the first clip whose frame is
// asked for). A build without FFmpeg's libraries has no such module: its clips have no frame.

#include "platform/media_metadata/media_metadata.h"

#include "platform/modules/program_module.h"

#include <QDebug>

#include <stdexcept>

namespace corvanta::media_metadata {

#ifdef CORVANTA_VIDEO_MODULE
namespace {

using FrameReader = int(const QString*, int, QSize*, QByteArray*);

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
#endif

}  // namespace corvanta::media_metadata
