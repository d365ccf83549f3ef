// A photo's embedded preview, through the module corvanta-exif (loaded with the first photo whose
// preview or capture time is asked for).

#include "platform/media_metadata/media_metadata.h"

#include "platform/modules/program_module.h"

#include <QDebug>

#include <stdexcept>

namespace corvanta::media_metadata {

namespace {

using PreviewReader = int(const QString*, int, QByteArray*);

// Looked up once; none without the module, said once: every photo then lacks a preview.
PreviewReader* previewReader() {
  static PreviewReader* const reader = []() -> PreviewReader* {
    try {
      return program_module::functionOf<PreviewReader>("corvanta-exif", "corvanta_photo_preview");
    } catch (const std::runtime_error& error) {
      qWarning().noquote() << "No embedded previews of photos:" << error.what();
      return nullptr;
    }
  }();
  return reader;
}

}  // namespace

std::optional<QByteArray> embeddedPreview(const QString& path, int minimumSide) {
  PreviewReader* const read = previewReader();
  QByteArray jpeg;
  if (read == nullptr || read(&path, minimumSide, &jpeg) != 1) {
    return std::nullopt;
  }
  return jpeg;
}

}  // namespace corvanta::media_metadata
