#pragma once

// A small MPEG transport stream (as an .MTS clip is), written byte by byte: a program of one
// stream of silent MPEG-1 audio frames, each in a packet of its own with its time stamp, so that a
// test of a clip's length needs no encoder.

#include <QByteArray>

namespace corvanta::test {

// The MPEG-2 systems CRC: polynomial 0x04C11DB7, not reflected, from all ones.
inline quint32 mpegCrc32(const QByteArray& bytes) {
  quint32 crc = 0xffffffffu;
  for (const char byte : bytes) {
    crc ^= quint32(quint8(byte)) << 24;
    for (int bit = 0; bit < 8; ++bit) {
      crc = crc & 0x80000000u ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
  }
  return crc;
}

inline QByteArray bigEndianBytes(quint32 value, int bytes) {
  QByteArray out;
  for (int i = bytes - 1; i >= 0; --i) {
    out.append(char((value >> (8 * i)) & 0xff));
  }
  return out;
}

// The 188-byte packets that carry `payload` on `pid`, the first one marked as a start; the last
// one filled up by an adaptation field of stuffing.
inline QByteArray transportPackets(quint16 pid, const QByteArray& payload, int& continuity) {
  QByteArray packets;
  for (qsizetype at = 0; at < payload.size(); at += 184) {
    const QByteArray part = payload.mid(at, 184);
    QByteArray packet;
    packet.append(char(0x47));
    packet.append(char((at == 0 ? 0x40 : 0) | ((pid >> 8) & 0x1f)));
    packet.append(char(pid & 0xff));
    if (part.size() == 184) {
      packet.append(char(0x10 | (continuity & 0x0f)));
    } else {
      packet.append(char(0x30 | (continuity & 0x0f)));
      const int stuffing = 183 - int(part.size());
      packet.append(char(stuffing));
      if (stuffing > 0) {
        packet.append(char(0x00));
        packet.append(QByteArray(stuffing - 1, char(0xff)));
      }
    }
    continuity = (continuity + 1) & 0x0f;
    packets += packet + part;
  }
  return packets;
}

// A section of a program table, its length and CRC in place, after a pointer field of 0.
inline QByteArray tableSection(quint8 table, quint16 id, const QByteArray& body) {
  QByteArray section;
  section.append(char(table));
  const int length = 5 + int(body.size()) + 4;
  section += bigEndianBytes(0xb000u | quint32(length), 2);
  section += bigEndianBytes(id, 2);
  section.append(char(0xc1));  // version 0, current
  section.append(char(0x00));
  section.append(char(0x00));
  section += body;
  section += bigEndianBytes(mpegCrc32(section), 4);
  return QByteArray(1, '\0') + section;
}

// A presentation time stamp (90 kHz) in the five bytes of a PES header.
inline QByteArray pesTimeStamp(quint64 pts) {
  QByteArray bytes;
  bytes.append(char(0x21 | ((pts >> 29) & 0x0e)));
  bytes += bigEndianBytes(quint32(((pts >> 14) & 0xfffe) | 1), 2);
  bytes += bigEndianBytes(quint32(((pts << 1) & 0xfffe) | 1), 2);
  return bytes;
}

// `seconds` of silent MPEG-1 Layer II audio at 48 kHz, 192 kbit/s: frames of 1152 samples (24 ms).
inline QByteArray silentTransportStream(int seconds) {
  constexpr quint16 programPid = 0x1000;
  constexpr quint16 audioPid = 0x0100;
  int patCount = 0;
  int pmtCount = 0;
  int audioCount = 0;
  QByteArray stream;
  const QByteArray pat =
      tableSection(0x00, 1, bigEndianBytes(1, 2) + bigEndianBytes(0xe000u | programPid, 2));
  const QByteArray pmt =
      tableSection(0x02, 1,
                   bigEndianBytes(0xe000u | audioPid, 2) + bigEndianBytes(0xf000u, 2) +
                       QByteArray(1, char(0x03)) + bigEndianBytes(0xe000u | audioPid, 2) +
                       bigEndianBytes(0xf000u, 2));
  // A frame header and all-zero bit allocations: silence.
  QByteArray frame("\xff\xfd\xa4\x00", 4);
  frame += QByteArray(576 - 4, '\0');
  const int frames = seconds * 48000 / 1152;
  for (int i = 0; i < frames; ++i) {
    if (i % 40 == 0) {
      stream += transportPackets(0, pat, patCount);
      stream += transportPackets(programPid, pmt, pmtCount);
    }
    const quint64 pts = 90000 + quint64(i) * 1152 * 90000 / 48000;
    QByteArray pes("\x00\x00\x01\xc0", 4);
    pes += bigEndianBytes(quint32(3 + 5 + frame.size()), 2);
    pes += QByteArray("\x80\x80\x05", 3) + pesTimeStamp(pts) + frame;
    stream += transportPackets(audioPid, pes, audioCount);
  }
  return stream;
}

}  // namespace corvanta::test
