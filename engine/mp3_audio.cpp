/*
 * Joins MP3 pieces into one file by copying only their audio frames. JoinMp3Files maps each piece
 * and hands it to WriteFrames, which skips a leading ID3v2 tag, steps from frame to frame by
 * ParseHeader's length, drops a first frame that IsInfoFrame finds tagged, and moves one byte at a
 * time over anything that is not a whole frame. Every frame goes to one ReplacingFile, committed
 * only after each piece gave at least one frame.
 */
#include "engine/mp3_audio.h"

#include "platform/replacing_file.h"

#include <QFile>
#include <algorithm>
#include <cstring>

namespace parlavent {

namespace {

struct FrameHeader {
  int length = 0; // bytes, header included
  bool mpeg1 = false;
  bool mono = false;
  bool layer3 = false;
  bool crc = false;
};

int Byte(const uchar *data, qsizetype i) { return data[i]; }

// The MPEG audio frame header at data (at least 4 bytes), or length 0.
FrameHeader ParseHeader(const uchar *data) {
  static const int bitrates[5][16] = {
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
  static const int rates[3] = {44100, 48000, 32000};
  FrameHeader h;
  // Every frame header opens with eleven set sync bits; anything else gives length 0.
  if (Byte(data, 0) != 0xFF || (Byte(data, 1) & 0xE0) != 0xE0)
    return h;
  const int version = (Byte(data, 1) >> 3) & 3; // 0 2.5, 2 MPEG2, 3 MPEG1
  const int layer = (Byte(data, 1) >> 1) & 3;   // 1 III, 2 II, 3 I
  const int bitrateIndex = Byte(data, 2) >> 4;
  const int rateIndex = (Byte(data, 2) >> 2) & 3;
  // A reserved version, layer or rate and a free-format or invalid bitrate index all give length
  // 0.
  if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 ||
      rateIndex == 3)
    return h;
  h.mpeg1 = version == 3;
  const int table = h.mpeg1 ? 3 - layer : (layer == 3 ? 3 : 4);
  const int bitrate = bitrates[table][bitrateIndex] * 1000;
  int rate = rates[rateIndex];
  if (version == 2)
    rate /= 2;
  else if (version == 0)
    rate /= 4;
  const int padding = (Byte(data, 2) >> 1) & 1;
  if (layer == 3)
    h.length = (12 * bitrate / rate + padding) * 4;
  else if (layer == 1 && !h.mpeg1)
    h.length = 72 * bitrate / rate + padding;
  else
    h.length = 144 * bitrate / rate + padding;
  h.layer3 = layer == 1;
  h.mono = (Byte(data, 3) >> 6) == 3;
  h.crc = (Byte(data, 1) & 1) == 0;
  return h;
}

// The encoder's info frame: the first frame, holding "Xing" or "Info" after
// its side information, or "VBRI" 32 bytes after its header.
bool IsInfoFrame(const uchar *frame, const FrameHeader &h) {
  if (!h.layer3)
    return false;
  const int side = h.mpeg1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
  // Example: MPEG1 stereo without CRC puts the tag at 4 + 32 = 36.
  const qsizetype at = 4 + (h.crc ? 2 : 0) + side;
  const auto tagAt = [&](qsizetype i, const char *tag) {
    return i + 4 <= h.length && std::memcmp(frame + i, tag, 4) == 0;
  };
  return tagAt(at, "Xing") || tagAt(at, "Info") || tagAt(36, "VBRI");
}

qsizetype Id3v2Size(const uchar *data, qsizetype size) {
  if (size < 10 || std::memcmp(data, "ID3", 3) != 0)
    return 0;
  // Each size byte carries 7 bits: 00 00 02 01 gives 2 * 128 + 1 = 257 body bytes, 267 with the
  // header; the footer flag adds 10, and the result never passes the piece's end.
  const qsizetype body = (qsizetype(data[6] & 0x7F) << 21) |
                         (qsizetype(data[7] & 0x7F) << 14) |
                         (qsizetype(data[8] & 0x7F) << 7) | (data[9] & 0x7F);
  const qsizetype footer = (data[5] & 0x10) ? 10 : 0;
  return std::min(size, 10 + body + footer);
}

// Writes the audio frames of one piece; the number written, -1 when writing
// failed.
qsizetype WriteFrames(const uchar *data, qsizetype size, ReplacingFile &out) {
  qsizetype at = Id3v2Size(data, size);
  bool first = true;
  qsizetype wrote = 0;
  while (at + 4 <= size) {
    const FrameHeader h = ParseHeader(data + at);
    if (h.length < 4 || at + h.length > size) {
      // Tags at the end, or bytes between frames: look for the next frame.
      ++at;
      continue;
    }
    // Only the first whole frame may be an info frame; it is skipped and not counted, so a piece
    // holding just that frame counts as empty.
    if (!(first && IsInfoFrame(data + at, h))) {
      if (!out.write(reinterpret_cast<const char *>(data + at), h.length))
        return -1;
      ++wrote;
    }
    first = false;
    at += h.length;
  }
  return wrote;
}

} // namespace

bool StartsAsMp3(const QByteArray &head) {
  if (head.startsWith("ID3"))
    return head.size() >= 10;
  return head.size() >= 4 &&
         ParseHeader(reinterpret_cast<const uchar *>(head.constData()))
                 .length >= 4;
}

bool JoinMp3Files(const QStringList &pieces, const QString &destination,
                  QString *reason) {
  // A link at destination is replaced, never written through.
  ReplacingFile out(destination);
  for (const QString &piece : pieces) {
    QFile in(piece);
    if (!in.open(QIODevice::ReadOnly)) {
      *reason = in.errorString();
      return false;
    }
    const qint64 size = in.size();
    const uchar *data = size > 0 ? in.map(0, size) : nullptr;
    const qsizetype frames = data ? WriteFrames(data, size, out) : 0;
    // An empty piece is never mapped and so holds no audio; a zero count reports out's error when
    // out has already failed.
    if (frames <= 0) {
      *reason =
          frames < 0 || !out.ok()
              ? out.errorString()
              : QStringLiteral("a piece of the speech holds no MP3 audio");
      return false;
    }
  }
  if (!out.commit()) {
    *reason = out.errorString();
    return false;
  }
  return true;
}

} // namespace parlavent
