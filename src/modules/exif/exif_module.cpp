// The module corvanta-exif: a photo's EXIF capture time, read with exiv2, loaded at first use
// (platform/media_metadata/exif_capture_time.cpp is its only caller).

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>

#include <exiv2/bmffimage.hpp>
#include <exiv2/error.hpp>
#include <exiv2/exif.hpp>
#include <exiv2/image.hpp>
#include <exiv2/xmp_exiv2.hpp>

#include <mutex>
#include <optional>

namespace {

void prepareLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A damaged file is an ordinary result here, not something to print.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    // The XMP toolkit's set-up is not safe to run from two threads at once: done here, once.
    Exiv2::XmpParser::initialize();
#ifdef EXV_ENABLE_BMFF
    Exiv2::enableBMFF(true);  // HEIF, AVIF and CR3
#endif
  });
}

// "2024:03:07 21:45:10" as a local date and time; none for blanks, zeros or any other text.
std::optional<QDateTime> exifDateTime(const std::string& text) {
  const QDateTime value = QDateTime::fromString(
      QString::fromLatin1(text.c_str()).trimmed().left(19), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
  if (!value.isValid() || value.date().year() < 1900) {
    return std::nullopt;
  }
  return value;
}

std::optional<QDateTime> photoCaptureTime(const QString& path) {
  prepareLibrary();
  try {
#ifdef EXV_UNICODE_PATH
    // A file name's bytes are in the ANSI code page on Windows, where a name outside it would
    // not open: there exiv2 takes the wide name.
    const auto image = Exiv2::ImageFactory::open(QDir::toNativeSeparators(path).toStdWString());
#else
    const auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
#endif
    if (!image.get()) {
      return std::nullopt;
    }
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    for (const char* key :
         {"Exif.Photo.DateTimeOriginal", "Exif.Photo.DateTimeDigitized", "Exif.Image.DateTime"}) {
      const auto found = exif.findKey(Exiv2::ExifKey(key));
      if (found != exif.end()) {
        if (const std::optional<QDateTime> value = exifDateTime(found->toString())) {
          return value;
        }
      }
    }
  } catch (...) {
    // exiv2 throws on what it cannot read (an unknown format, a damaged block): no capture time.
  }
  return std::nullopt;
}

}  // namespace

// 1 with the capture time in `taken`; 0 when the photo has none that can be read.
extern "C" Q_DECL_EXPORT int corvanta_photo_capture_time(const QString* path, QDateTime* taken) {
  const std::optional<QDateTime> found = photoCaptureTime(*path);
  if (!found) {
    return 0;
  }
  *taken = *found;
  return 1;
}
