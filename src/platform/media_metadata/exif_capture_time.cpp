// A photo's EXIF capture time, through the module corvanta-exif (exiv2 is loaded with it, at the
// first photo whose capture time is asked for).

#include "platform/media_metadata/media_metadata.h"

#include "platform/modules/program_module.h"

#include <QDebug>

#include <mutex>
#include <stdexcept>

namespace corvanta::media_metadata {

std::optional<QDateTime> photoCaptureTime(const QString& path) {
  using Function = int(const QString*, QDateTime*);
  Function* read = nullptr;
  try {
    read = program_module::functionOf<Function>("corvanta-exif", "corvanta_photo_capture_time");
  } catch (const std::runtime_error& error) {
    // Without the module no photo has a capture time: the file's own time stands in, as for a
    // photo without EXIF. Said once.
    static std::once_flag warned;
    std::call_once(warned, [&error] {
      qWarning().noquote() << "No capture dates from photos:" << error.what();
    });
    return std::nullopt;
  }
  QDateTime taken;
  if (read(&path, &taken) != 1) {
    return std::nullopt;
  }
  return taken;
}

}  // namespace corvanta::media_metadata
