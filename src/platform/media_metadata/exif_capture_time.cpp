// A photo's EXIF capture time, through the module corvanta-exif (exiv2 is loaded with it, at the
// first photo whose capture time is asked for).

#include "platform/media_metadata/media_metadata.h"

#include "platform/modules/program_module.h"

#include <QDebug>

#include <stdexcept>

namespace corvanta::media_metadata {

namespace {

using CaptureTimeReader = int(const QString*, QDateTime*);

// The module's function, looked up once for every photo to come; none without the module, said
// once: no photo then has a capture time, and the file's own time stands in, as for a photo
// without EXIF.
CaptureTimeReader* captureTimeReader() {
  static CaptureTimeReader* const reader = []() -> CaptureTimeReader* {
    try {
      return program_module::functionOf<CaptureTimeReader>("corvanta-exif",
                                                           "corvanta_photo_capture_time");
    } catch (const std::runtime_error& error) {
      qWarning().noquote() << "No capture dates from photos:" << error.what();
      return nullptr;
    }
  }();
  return reader;
}

}  // namespace

std::optional<QString> photoCameraModel(const QString& path) {
  using ModelReader = int(const QString*, QString*);
  static ModelReader* const reader = []() -> ModelReader* {
    try {
      return program_module::functionOf<ModelReader>("corvanta-exif",
                                                     "corvanta_photo_camera_model");
    } catch (const std::runtime_error& error) {
      qWarning().noquote() << "No camera models from photos:" << error.what();
      return nullptr;
    }
  }();
  QString model;
  if (reader == nullptr || reader(&path, &model) != 1) {
    return std::nullopt;
  }
  return model;
}

std::optional<QDateTime> photoCaptureTime(const QString& path) {
  CaptureTimeReader* const read = captureTimeReader();
  QDateTime taken;
  if (read == nullptr || read(&path, &taken) != 1) {
    return std::nullopt;
  }
  return taken;
}

}  // namespace corvanta::media_metadata
