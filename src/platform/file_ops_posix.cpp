#include "platform/file_ops.h"

namespace corvanta::fileops {

QString sha256OfFileOnDevice(const QString& path) {
  FileHandle file(path, FileHandle::Mode::read);
  // Flushed, and its pages dropped from the cache, so that the reads below come from the device.
  file.syncToDevice();
  QString digest = sha256OfFile(file);
  file.close();
  return digest;
}

}  // namespace corvanta::fileops
