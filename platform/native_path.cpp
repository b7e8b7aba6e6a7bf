/*
 * Maps file-name bytes to a QString and back without loss. Valid UTF-8 decodes as usual, and each
 * byte outside a valid sequence becomes a lone surrogate in U+DC80..U+DCFF that EncodeName turns
 * back into the same byte. QtReachesName compares plain UTF-8 with this encoding, so it is false
 * once a name holds such an escape.
 */
#include "platform/native_path.h"

namespace parlavent {

namespace {

constexpr char16_t EscapeBase = 0xDC00;

// Length of the valid UTF-8 sequence at data[i], or 0 when there is none.
qsizetype ValidSequence(const QByteArray &data, qsizetype i) {
  const auto byte = [&](qsizetype k) {
    return static_cast<unsigned char>(data.at(k));
  };
  const unsigned char lead = byte(i);
  // An ASCII byte is a sequence of its own.
  if (lead < 0x80)
    return 1;
  qsizetype length = 0;
  char32_t value = 0;
  // Lead bytes C0, C1 and F5 to FF are rejected at once; C0 and C1 could only begin overlong
  // two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the data is invalid.
  if (i + length > data.size())
    return 0;
  for (qsizetype k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80)
      return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
  if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) ||
      (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
    return 0;
  return length;
}

} // namespace

QString DecodeName(const QByteArray &bytes) {
  QString name;
  name.reserve(bytes.size());
  qsizetype i = 0;
  while (i < bytes.size()) {
    const qsizetype length = ValidSequence(bytes, i);
    if (length == 0) {
      // Only bytes 0x80 to 0xFF get here, since ASCII is always valid, so byte 0xE9 becomes
      // U+DCE9.
      name.append(QChar(
          char16_t(EscapeBase + static_cast<unsigned char>(bytes.at(i)))));
      ++i;
      continue;
    }
    name.append(QString::fromUtf8(bytes.constData() + i, length));
    i += length;
  }
  return name;
}

QByteArray EncodeName(const QString &name) {
  QByteArray bytes;
  bytes.reserve(name.size());
  qsizetype start = 0;
  const auto flush = [&](qsizetype end) {
    if (end > start)
      bytes.append(QStringView(name).mid(start, end - start).toUtf8());
  };
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name.at(i).unicode();
    // A low surrogate right after a high one is half of a real pair and is left for toUtf8 to
    // encode.
    const bool highBefore = i > 0 && name.at(i - 1).isHighSurrogate();
    if (c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF && !highBefore) {
      flush(i);
      // The escape turns back into its byte, so U+DCE9 writes 0xE9; the text before it is flushed
      // first to keep the order.
      bytes.append(char(c - EscapeBase));
      start = i + 1;
    }
  }
  flush(name.size());
  return bytes;
}

bool QtReachesName(const QString &name) {
  // A name without escapes encodes the same both ways.
  return name.toUtf8() == EncodeName(name);
}

} // namespace parlavent
