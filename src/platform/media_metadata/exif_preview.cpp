// A photo's embedded preview, and with it its capture time, through the module corvanta-exif
// (loaded with the first photo whose preview or capture time is asked for).

#include "platform/media_metadata/media_metadata.h"

#include "platform/modules/program_module.h"

#include <QDebug>

#include <stdexcept>

namespace corvanta::media_metadata {

namespace {

using PreviewReader = int(const QString*, int, QByteArray*);
using HeaderReader = int(const QString*, int, QDateTime*, QByteArray*);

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

HeaderReader* headerReader() {
  static HeaderReader* const reader = []() -> HeaderReader* {
    try {
      return program_module::functionOf<HeaderReader>("corvanta-exif", "corvanta_photo_header");
    } catch (const std::runtime_error& error) {
      qWarning().noquote() << "No capture dates or previews of photos:" << error.what();
      return nullptr;
    }
  }();
  return reader;
}

}  // namespace

PhotoHeader photoHeader(const QString& path, int previewMinimumSide) {
  HeaderReader* const read = headerReader();
  PhotoHeader header;
  QDateTime taken;
  QByteArray jpeg;
  const int found = read == nullptr ? 0 : read(&path, previewMinimumSide, &taken, &jpeg);
  if (found & 1) {
    header.taken = taken;
  }
  if (found & 2) {
    header.preview = std::move(jpeg);
  }
  return header;
}

std::optional<QByteArray> embeddedPreview(const QString& path, int minimumSide) {
  PreviewReader* const read = previewReader();
  QByteArray jpeg;
  if (read == nullptr || read(&path, minimumSide, &jpeg) != 1) {
    return std::nullopt;
  }
  return jpeg;
}

}  // namespace corvanta::media_metadata
