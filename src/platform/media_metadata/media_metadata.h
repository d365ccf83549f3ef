#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSize>
#include <QString>

#include <optional>

class QIODevice;

// When a photo or a clip was taken, as the file's own header says. Each function reads only the
// part of the file that holds it, blocks (run it on the I/O pool), and never throws: a damaged or
// unknown file gives none.
namespace corvanta::media_metadata {

// The EXIF capture time of a photo (JPEG, HEIF, the TIFF-based raw formats, CR3, as far as the
// installed exiv2 reads them): DateTimeOriginal, else DateTimeDigitized, else DateTime. The
// camera's local time, as written; none when no tag holds a real date.
std::optional<QDateTime> photoCaptureTime(const QString& path);

// The camera's model a photo's EXIF names (Model), trimmed; none when it names none.
std::optional<QString> photoCameraModel(const QString& path);

// The JPEG bytes of the smallest preview a photo embeds (an EXIF thumbnail, the previews of a raw
// file) whose longer side is at least `minimumSide` pixels, else of its largest one; none when it
// embeds none. Reads the metadata and that preview, never the image itself.
std::optional<QByteArray> embeddedPreview(const QString& path, int minimumSide);

// A photo's capture time (as `photoCaptureTime`) and, when `previewMinimumSide` is above 0, its
// preview (as `embeddedPreview`), from one opening of the file: its metadata read once for both.
struct PhotoHeader {
  std::optional<QDateTime> taken{};
  std::optional<QByteArray> preview{};
};
PhotoHeader photoHeader(const QString& path, int previewMinimumSide);

// A clip's frame: its size and its pixels, 32 bits each as QImage::Format_RGB32 lays them out,
// rows without padding.
struct ClipFrame {
  QSize size{};
  QByteArray rgb32{};
};

// The first frame decoded at or after a tenth of a clip (the key frame a seek there lands on),
// scaled so that its longer side is at most `longestSide`, through FFmpeg's libraries; none when
// the clip cannot be decoded or the build has no video module.
std::optional<ClipFrame> clipFrame(const QString& path, int longestSide);

// How long a QuickTime or MP4 clip plays, in milliseconds, from its movie header; none when the
// header cannot be found or gives no length.
std::optional<qint64> movieDurationMs(const QString& path);
std::optional<qint64> movieHeaderDurationMs(QIODevice& device);

// How long an AVI clip plays, in milliseconds, from its main header ("avih"; in a file of more
// than one part, the frames its OpenDML header counts); none when they cannot be found.
std::optional<qint64> aviDurationMs(const QString& path);
std::optional<qint64> aviHeaderDurationMs(QIODevice& device);

// How long a clip plays, in milliseconds: from an MP4 or QuickTime clip's movie header, an AVI
// clip's main header, any other clip's (an MPEG transport stream such as .MTS) from what FFmpeg's
// libraries find, through the video module; none when its header does not tell.
std::optional<qint64> clipDurationMs(const QString& path);

// The creation time in the movie header ("mvhd") of a QuickTime or MP4 file, turned from UTC into
// local time; none when it is zero or the header cannot be found.
std::optional<QDateTime> movieCreationTime(const QString& path);

// The movie header's creation time, in seconds since 1904-01-01 UTC, read from a device open for
// reading: only box headers are read on the way to "moov" and its "mvhd", never a box's contents,
// and sizes that point outside the file end the search. None when no header is found.
std::optional<quint64> movieHeaderCreationSeconds(QIODevice& device);

}  // namespace corvanta::media_metadata
