// How long a clip plays when its container is not QuickTime's: an AVI's main header (and the
// OpenDML header of a file of more than one part), and an MPEG transport stream's time stamps
// through the video module.

#include "platform/media_metadata/media_metadata.h"

#include "support/avi_clip.h"
#include "support/files.h"
#include "support/transport_stream.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using test::littleEndian32;
using test::riffChunk;
using test::riffList;

// An AVI's headers alone: `frameUs` per frame, `frames` in the main header and, when above 0,
// `allFrames` in an OpenDML header.
QByteArray aviHeaders(quint32 frameUs, quint32 frames, quint32 allFrames) {
  const QByteArray main = littleEndian32(frameUs) + QByteArray(12, '\0') + littleEndian32(frames) +
                          QByteArray(36, '\0');
  QByteArray list = riffChunk("avih", main);
  if (allFrames > 0) {
    list += riffList("odml", riffChunk("dmlh", littleEndian32(allFrames) + QByteArray(244, '\0')));
  }
  return riffChunk("RIFF", QByteArray("AVI ") + riffChunk("JUNK", QByteArray(7, '\0')) +
                               riffList("hdrl", list) + riffList("movi", QByteArray(64, '\0')));
}

TEST(ClipLength, AnAviSaysItInItsHeadersAndADamagedOneSaysNothing) {
  QTemporaryDir dir;
  QList<QImage> frames(25, QImage(32, 24, QImage::Format_RGB32));
  const QByteArray clip = test::mjpegAvi(frames, 5);
  const struct {
    const char* name;
    QByteArray bytes;
    std::optional<qint64> ms;
  } cases[] = {
      {"C0001.AVI", clip, 5000},  // 25 frames at 5 a second
      {"C0002.avi", aviHeaders(33'367, 900, 0), 30'030},
      // The main header counts the first part's frames only; the OpenDML header all of them.
      {"C0003.AVI", aviHeaders(40'000, 1000, 90'000), 3'600'000},
      {"C0004.AVI", aviHeaders(0, 900, 0), std::nullopt},
      {"C0005.AVI", aviHeaders(40'000, 0, 0), std::nullopt},
      {"C0006.AVI", clip.left(40), std::nullopt},  // cut inside the main header
      {"C0007.AVI", QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16) + QByteArray(32, '\0'), std::nullopt},
  };
  for (const auto& c : cases) {
    const QString path = test::writeFile(dir.filePath(c.name), c.bytes);
    EXPECT_EQ(media_metadata::clipDurationMs(path), c.ms) << c.name;
  }
}

TEST(ClipLength, AnMtsClipIsTimedByItsTimeStamps) {
#ifndef CORVANTA_VIDEO_MODULE
  GTEST_SKIP() << "this build has no video module (FFmpeg's libraries were not found)";
#endif
  QTemporaryDir dir;
  const QString path = test::writeFile(dir.filePath("00001.MTS"), test::silentTransportStream(12));
  const std::optional<qint64> ms = media_metadata::clipDurationMs(path);
  ASSERT_TRUE(ms.has_value());
  EXPECT_NEAR(double(*ms), 12'000.0, 100.0);
  // Not a stream at all.
  const QString noise = test::writeFile(dir.filePath("00002.MTS"), QByteArray(4096, '\x5a'));
  EXPECT_EQ(media_metadata::clipDurationMs(noise), std::nullopt);
}

}  // namespace
}  // namespace corvanta
