// The module corvanta-video: one frame of a clip, decoded with FFmpeg's libraries, loaded at first
// use (platform/media_metadata/clip_frame.cpp is its only caller), so that a start that never shows
// a clip's thumbnail never loads them.

#include <QByteArray>
#include <QFile>
#include <QSize>
#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <mutex>
#include <optional>

namespace {

// How many packets of the stream are tried before the clip is given up on: a key frame is never
// this far away in a clip that can be read.
constexpr int packetLimit = 300;

struct Frame {
  QSize size;
  QByteArray rgb32;
};

// The libraries' pieces, freed in any order of leaving.
struct Decoding {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* scaler = nullptr;
  ~Decoding() {
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

std::optional<Frame> scaledFrame(const AVFrame& frame, int longestSide, Decoding& decoding) {
  const QSize full(frame.width, frame.height);
  if (full.isEmpty()) {
    return std::nullopt;
  }
  const QSize size = std::max(full.width(), full.height()) > longestSide
                         ? full.scaled(longestSide, longestSide, Qt::KeepAspectRatio)
                         : full;
  decoding.scaler = sws_getContext(full.width(), full.height(), AVPixelFormat(frame.format),
                                   std::max(1, size.width()), std::max(1, size.height()),
                                   AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr, nullptr);
  if (decoding.scaler == nullptr) {
    return std::nullopt;
  }
  Frame scaled{QSize(std::max(1, size.width()), std::max(1, size.height())), {}};
  const int stride = scaled.size.width() * 4;
  scaled.rgb32.resize(qsizetype(stride) * scaled.size.height());
  uint8_t* const planes[4] = {reinterpret_cast<uint8_t*>(scaled.rgb32.data()), nullptr, nullptr,
                              nullptr};
  const int strides[4] = {stride, 0, 0, 0};
  if (sws_scale(decoding.scaler, frame.data, frame.linesize, 0, frame.height, planes, strides) !=
      scaled.size.height()) {
    return std::nullopt;
  }
  return scaled;
}

// The first frame decoded at or after a tenth of the clip (the key frame the seek lands on),
// scaled so that its longer side is at most `longestSide`.
std::optional<Frame> clipFrame(const QString& path, int longestSide) {
  static std::once_flag once;
  // A damaged clip is an ordinary result here, not something to print.
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });

  Decoding decoding;
  const QByteArray name = QFile::encodeName(path);
  if (avformat_open_input(&decoding.format, name.constData(), nullptr, nullptr) < 0) {
    return std::nullopt;
  }
  if (avformat_find_stream_info(decoding.format, nullptr) < 0) {
    return std::nullopt;
  }
  const AVCodec* decoder = nullptr;
  const int index = av_find_best_stream(decoding.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (index < 0 || decoder == nullptr) {
    return std::nullopt;
  }
  const AVStream* stream = decoding.format->streams[index];
  decoding.codec = avcodec_alloc_context3(decoder);
  if (decoding.codec == nullptr ||
      avcodec_parameters_to_context(decoding.codec, stream->codecpar) < 0) {
    return std::nullopt;
  }
  decoding.codec->thread_count = 1;  // one frame: threads would cost more than they save
  if (avcodec_open2(decoding.codec, decoder, nullptr) < 0) {
    return std::nullopt;
  }

  // A tenth in, in the stream's time base: the duration of the stream, else of the file.
  int64_t target = 0;
  if (stream->duration > 0) {
    target = stream->duration / 10;
  } else if (decoding.format->duration > 0) {
    target = av_rescale_q(decoding.format->duration / 10, AV_TIME_BASE_Q, stream->time_base);
  }
  if (stream->start_time != AV_NOPTS_VALUE) {
    target += stream->start_time;
  }
  // Without AVSEEK_FLAG_BACKWARD the seek lands on the first key frame at or after the target;
  // a clip that cannot seek there is read from its start.
  if (target > 0 && av_seek_frame(decoding.format, index, target, 0) < 0) {
    av_seek_frame(decoding.format, index, 0, AVSEEK_FLAG_BACKWARD);
  }

  decoding.packet = av_packet_alloc();
  decoding.frame = av_frame_alloc();
  if (decoding.packet == nullptr || decoding.frame == nullptr) {
    return std::nullopt;
  }
  bool ended = false;
  for (int packets = 0; packets < packetLimit; ++packets) {
    if (!ended) {
      if (av_read_frame(decoding.format, decoding.packet) < 0) {
        ended = true;
        avcodec_send_packet(decoding.codec, nullptr);  // drain what the decoder holds
      } else {
        const bool ours = decoding.packet->stream_index == index;
        const int sent = ours ? avcodec_send_packet(decoding.codec, decoding.packet) : 0;
        av_packet_unref(decoding.packet);
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
          continue;  // a damaged packet: the next may decode
        }
        if (!ours) {
          continue;
        }
      }
    }
    const int received = avcodec_receive_frame(decoding.codec, decoding.frame);
    if (received == 0) {
      return scaledFrame(*decoding.frame, longestSide, decoding);
    }
    if (received == AVERROR_EOF || (ended && received != AVERROR(EAGAIN))) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

// 1 with the frame's size in `size` and its pixels in `pixels` (32 bits each, 0xffRRGGBB as
// QImage::Format_RGB32 lays them out, rows without padding); 0 when no frame can be decoded.
extern "C" Q_DECL_EXPORT int corvanta_clip_frame(const QString* path, int longestSide, QSize* size,
                                                 QByteArray* pixels) {
  std::optional<Frame> found = clipFrame(*path, longestSide);
  if (!found) {
    return 0;
  }
  *size = found->size;
  *pixels = std::move(found->rgb32);
  return 1;
}

// 1 with how long the clip plays in `ms`, as the container says or FFmpeg estimates it from the
// first and the last time stamps (an MPEG transport stream has no header that says); 0 when it
// cannot tell. Only the start of the file is probed, and the end for the last time stamp.
extern "C" Q_DECL_EXPORT int corvanta_clip_duration(const QString* path, qint64* ms) {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
  Decoding decoding;
  const QByteArray name = QFile::encodeName(*path);
  AVDictionary* options = nullptr;
  // A stream's kind is known from its first packets: a card reader is not asked for megabytes.
  av_dict_set(&options, "probesize", "262144", 0);
  av_dict_set(&options, "analyzeduration", "500000", 0);
  const int opened = avformat_open_input(&decoding.format, name.constData(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0 || avformat_find_stream_info(decoding.format, nullptr) < 0 ||
      decoding.format->duration <= 0 || decoding.format->duration == AV_NOPTS_VALUE) {
    return 0;
  }
  *ms = decoding.format->duration / (AV_TIME_BASE / 1000);
  return 1;
}
