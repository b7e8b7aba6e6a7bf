#include "engine/text_pieces.h"

#include "engine/service_commands.h"

#include <QString>
#include <algorithm>
#include <array>

namespace parlavent {

namespace {

bool IsUtf8Continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// What c adds to a text's length. Inside a JSON string: its bytes as
// JsonEscaped writes them, a byte above 127 taken as part of a UTF-8
// character, which stays as it is. As characters: one for each
// character's first byte.
qsizetype SizeOf(char c, PieceMeasure measure) {
  if (measure == PieceMeasure::Characters)
    return IsUtf8Continuation(c) ? 0 : 1;
  static const auto sizes = [] {
    std::array<qsizetype, 128> table{};
    for (int i = 0; i < 128; ++i)
      table[i] = JsonEscaped(QByteArray(1, char(i))).size();
    return table;
  }();
  const auto u = static_cast<unsigned char>(c);
  return u < 128 ? sizes[u] : 1;
}

// The text's length as sent: a byte that is no UTF-8 becomes U+FFFD, which
// takes three bytes.
qsizetype SentSize(const QByteArray &piece, PieceMeasure measure) {
  if (measure == PieceMeasure::Characters)
    return QString::fromUtf8(piece).toUcs4().size();
  return JsonEscaped(piece).size();
}

// Where to end a piece that starts at start and may reach at most limit:
// after the last sentence end, else after the last blank, else at limit
// moved back to the start of a character.
qsizetype CutBefore(const QByteArray &text, qsizetype start, qsizetype limit) {
  for (qsizetype i = limit - 1; i > start; --i)
    if (text.at(i) == ' ' && (text.at(i - 1) == '.' || text.at(i - 1) == '!' ||
                              text.at(i - 1) == '?'))
      return i + 1;
  for (qsizetype i = limit - 1; i > start; --i)
    if (text.at(i) == ' ')
      return i + 1;
  qsizetype cut = limit;
  while (cut > start + 1 && IsUtf8Continuation(text.at(cut)))
    --cut;
  return cut;
}

} // namespace

QList<QByteArray> SentencePieces(const QByteArray &text, qsizetype pieceSize,
                                 PieceMeasure measure) {
  QList<QByteArray> pieces;
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype limit = start;
    qsizetype sent = 0;
    while (limit < text.size() &&
           sent + SizeOf(text.at(limit), measure) <= pieceSize)
      sent += SizeOf(text.at(limit++), measure);
    qsizetype end =
        limit == text.size() ? limit : CutBefore(text, start, limit);
    // Bytes that are no UTF-8 grow when sent; shorten until it fits.
    while (end - start > 1 &&
           SentSize(text.mid(start, end - start), measure) > pieceSize)
      end = CutBefore(text, start, start + (end - start) * 9 / 10);
    if (end <= start)
      end = start + 1;
    pieces.append(text.mid(start, end - start));
    start = end;
  }
  if (pieces.isEmpty())
    pieces.append(QByteArray());
  return pieces;
}

QList<QByteArray> BytePieces(const QByteArray &text, qsizetype pieceSize) {
  QList<QByteArray> pieces;
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = std::min(start + pieceSize, text.size());
    // Move the cut back to the start of a character split by it; a run of
    // continuation bytes as long as a whole piece is no UTF-8 and is cut
    // where it falls.
    qsizetype cut = end;
    while (cut < text.size() && cut > start && IsUtf8Continuation(text.at(cut)))
      --cut;
    if (cut > start)
      end = cut;
    pieces.append(text.mid(start, end - start));
    start = end;
  }
  if (pieces.isEmpty())
    pieces.append(QByteArray());
  return pieces;
}

} // namespace parlavent
