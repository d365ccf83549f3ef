// The main header of an AVI file: a walk over the RIFF chunks of its header list ("hdrl") to
// "avih" (the time of a frame, the frames of the first RIFF part) and, in a file of more than
// one part, to the OpenDML header ("odml" / "dmlh", the frames of the whole file).

#include "platform/media_metadata/media_metadata.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

namespace corvanta::media_metadata {

namespace {

// Chunks looked at in one list before the search gives up: a real header has a handful.
constexpr int maxChunksPerList = 64;

struct Chunk {
  char type[4] = {};
  char listType[4] = {};  // a "LIST" chunk's type of list
  qint64 body = 0;        // where its contents begin (after a list's type)
  qint64 end = 0;         // where the next chunk begins
};

std::optional<Chunk> readChunk(QIODevice& device, qint64 at, qint64 limit) {
  uchar bytes[12];
  if (at + 8 > limit || !device.seek(at) || device.read(reinterpret_cast<char*>(bytes), 8) != 8) {
    return std::nullopt;
  }
  Chunk chunk;
  std::memcpy(chunk.type, bytes, 4);
  const qint64 size = qFromLittleEndian<quint32>(bytes + 4);
  chunk.body = at + 8;
  chunk.end = std::min(limit, at + 8 + size + (size % 2));  // padded to an even length
  if (std::memcmp(chunk.type, "LIST", 4) == 0 || std::memcmp(chunk.type, "RIFF", 4) == 0) {
    if (size < 4 || device.read(chunk.listType, 4) != 4) {
      return std::nullopt;
    }
    chunk.body += 4;
  }
  return chunk;
}

// The first chunk of that type (and, for a list, of that list type) from `from` to `limit`.
std::optional<Chunk> findChunk(QIODevice& device, const char* type, const char* listType,
                               qint64 from, qint64 limit) {
  qint64 at = from;
  for (int i = 0; i < maxChunksPerList && at < limit; ++i) {
    const std::optional<Chunk> chunk = readChunk(device, at, limit);
    if (!chunk || chunk->end <= at) {
      return std::nullopt;
    }
    if (std::memcmp(chunk->type, type, 4) == 0 &&
        (listType == nullptr || std::memcmp(chunk->listType, listType, 4) == 0)) {
      return chunk;
    }
    at = chunk->end;
  }
  return std::nullopt;
}

std::optional<quint32> readLittleEndian32(QIODevice& device, qint64 at, qint64 limit) {
  uchar bytes[4];
  if (at + 4 > limit || !device.seek(at) || device.read(reinterpret_cast<char*>(bytes), 4) != 4) {
    return std::nullopt;
  }
  return qFromLittleEndian<quint32>(bytes);
}

}  // namespace

std::optional<qint64> aviHeaderDurationMs(QIODevice& device) {
  const std::optional<Chunk> riff = readChunk(device, 0, device.size());
  if (!riff || std::memcmp(riff->type, "RIFF", 4) != 0 ||
      std::memcmp(riff->listType, "AVI ", 4) != 0) {
    return std::nullopt;
  }
  const std::optional<Chunk> headers = findChunk(device, "LIST", "hdrl", riff->body, riff->end);
  if (!headers) {
    return std::nullopt;
  }
  const std::optional<Chunk> main = findChunk(device, "avih", nullptr, headers->body, headers->end);
  if (!main) {
    return std::nullopt;
  }
  // The time of a frame in microseconds first; the frames of the first part at 16.
  const std::optional<quint32> frameUs = readLittleEndian32(device, main->body, main->end);
  std::optional<quint32> frames = readLittleEndian32(device, main->body + 16, main->end);
  if (const std::optional<Chunk> extended =
          findChunk(device, "LIST", "odml", headers->body, headers->end)) {
    if (const std::optional<Chunk> total =
            findChunk(device, "dmlh", nullptr, extended->body, extended->end)) {
      if (const std::optional<quint32> all = readLittleEndian32(device, total->body, total->end);
          all && *all > 0) {
        frames = all;
      }
    }
  }
  if (!frameUs || !frames || *frameUs == 0 || *frames == 0) {
    return std::nullopt;
  }
  return qint64(*frames) * qint64(*frameUs) / 1000;
}

std::optional<qint64> aviDurationMs(const QString& path) {
  QFile file(path);
  // Unbuffered: a header read asks the disk for its own bytes, not for a buffer's worth.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    return std::nullopt;
  }
  return aviHeaderDurationMs(file);
}

}  // namespace corvanta::media_metadata
