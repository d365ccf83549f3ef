// The module corvanta-exif: a photo's EXIF capture time, camera model and smallest embedded
// preview, read with exiv2, loaded at first use (platform/media_metadata/exif_capture_time.cpp and
// exif_preview.cpp are its only callers).

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>

#include <exiv2/bmffimage.hpp>
#include <exiv2/error.hpp>
#include <exiv2/exif.hpp>
#include <exiv2/image.hpp>
#include <exiv2/preview.hpp>
#include <exiv2/xmp_exiv2.hpp>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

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

// What `use` makes of the photo, opened with its metadata read; none for a format exiv2 does not
// know. Throws what exiv2 throws on a damaged file.
template <typename Use>
auto withPhoto(const QString& path, const Use& use)
    -> std::optional<decltype(use(std::declval<Exiv2::Image&>()))> {
  prepareLibrary();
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
  return use(*image);
}

std::optional<QDateTime> captureTimeOf(const Exiv2::Image& image) {
  const Exiv2::ExifData& exif = image.exifData();
  for (const char* key :
       {"Exif.Photo.DateTimeOriginal", "Exif.Photo.DateTimeDigitized", "Exif.Image.DateTime"}) {
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    if (found != exif.end()) {
      if (const std::optional<QDateTime> value = exifDateTime(found->toString())) {
        return value;
      }
    }
  }
  return std::nullopt;
}

// The smallest JPEG preview the file embeds whose longer side is at least `minimumSide`, else its
// largest JPEG preview; none when it embeds none. exiv2 has read the metadata blocks; it reads
// the chosen preview's bytes, not the image.
std::optional<QByteArray> previewOf(Exiv2::Image& image, int minimumSide) {
  Exiv2::PreviewManager previews(image);
  // Listed from the smallest to the largest.
  const Exiv2::PreviewPropertiesList list = previews.getPreviewProperties();
  const Exiv2::PreviewProperties* chosen = nullptr;
  for (const Exiv2::PreviewProperties& properties : list) {
    if (properties.mimeType_ != "image/jpeg") {
      continue;
    }
    chosen = &properties;
    if (int(std::max(properties.width_, properties.height_)) >= minimumSide) {
      break;
    }
  }
  if (chosen == nullptr) {
    return std::nullopt;
  }
  const Exiv2::PreviewImage preview = previews.getPreviewImage(*chosen);
  return QByteArray(reinterpret_cast<const char*>(preview.pData()), qsizetype(preview.size()));
}

// exiv2 throws on what it cannot read (an unknown format, a damaged block): none, then.
std::optional<QDateTime> photoCaptureTime(const QString& path) {
  try {
    return withPhoto(path, [](Exiv2::Image& image) { return captureTimeOf(image); })
        .value_or(std::nullopt);
  } catch (...) {
  }
  return std::nullopt;
}

std::optional<QByteArray> photoPreview(const QString& path, int minimumSide) {
  try {
    return withPhoto(path,
                     [minimumSide](Exiv2::Image& image) { return previewOf(image, minimumSide); })
        .value_or(std::nullopt);
  } catch (...) {
  }
  return std::nullopt;
}

// The camera's model (Exif.Image.Model), trimmed; none when the photo names none.
std::optional<QString> photoCameraModel(const QString& path) {
  prepareLibrary();
  try {
#ifdef EXV_UNICODE_PATH
    const auto image = Exiv2::ImageFactory::open(QDir::toNativeSeparators(path).toStdWString());
#else
    const auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
#endif
    if (!image.get()) {
      return std::nullopt;
    }
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    const auto found = exif.findKey(Exiv2::ExifKey("Exif.Image.Model"));
    if (found != exif.end()) {
      const QString model = QString::fromUtf8(found->toString().c_str()).trimmed();
      if (!model.isEmpty()) {
        return model;
      }
    }
  } catch (...) {
    // Unknown formats and damaged blocks: no model.
  }
  return std::nullopt;
}

}  // namespace

// 1 with the camera's model in `model`; 0 when the photo names none that can be read.
extern "C" Q_DECL_EXPORT int corvanta_photo_camera_model(const QString* path, QString* model) {
  std::optional<QString> found = photoCameraModel(*path);
  if (!found) {
    return 0;
  }
  *model = std::move(*found);
  return 1;
}

// 1 with the encoded preview in `jpeg`; 0 when the photo embeds none that can be read.
extern "C" Q_DECL_EXPORT int corvanta_photo_preview(const QString* path, int minimumSide,
                                                    QByteArray* jpeg) {
  std::optional<QByteArray> found = photoPreview(*path, minimumSide);
  if (!found) {
    return 0;
  }
  *jpeg = std::move(*found);
  return 1;
}

// 1 with the capture time in `taken`; 0 when the photo has none that can be read.
extern "C" Q_DECL_EXPORT int corvanta_photo_capture_time(const QString* path, QDateTime* taken) {
  const std::optional<QDateTime> found = photoCaptureTime(*path);
  if (!found) {
    return 0;
  }
  *taken = *found;
  return 1;
}

// The capture time and the preview of one opening of the photo: bit 1 set with the capture time
// in `taken`, bit 2 with the encoded preview in `jpeg`; a `minimumSide` of 0 asks for no preview.
extern "C" Q_DECL_EXPORT int corvanta_photo_header(const QString* path, int minimumSide,
                                                   QDateTime* taken, QByteArray* jpeg) {
  int found = 0;
  try {
    withPhoto(*path, [&](Exiv2::Image& image) {
      if (const std::optional<QDateTime> time = captureTimeOf(image)) {
        *taken = *time;
        found |= 1;
      }
      if (minimumSide > 0) {
        if (std::optional<QByteArray> preview = previewOf(image, minimumSide)) {
          *jpeg = std::move(*preview);
          found |= 2;
        }
      }
      return true;
    });
  } catch (...) {
    // What was found before the damaged block stays found.
  }
  return found;
}
