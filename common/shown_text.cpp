/*
 * Prepares outside bytes or text for display. LooksBinary checks only the first 4096 bytes. The
 * byte overload names binary data instead of decoding it, then passes the decoded text to the
 * string overload. That overload and ShownLines share Replaced, which swaps control characters for
 * '?' one for one, so lengths stay equal.
 */
#include "common/shown_text.h"

namespace parlavent {

namespace {

// C0 controls, DEL and the C1 range 0x80–0x9F.
bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

} // namespace

bool LooksBinary(const QByteArray &bytes) {
  const QByteArray head = bytes.left(4096);
  if (head.contains('\0'))
    return true;
  const QString text = QString::fromUtf8(head);
  // Example: a 100-character head with 11 odd characters gives 110 > 100, so binary; with 10 it is
  // not.
  qsizetype odd = 0;
  for (const QChar c : text)
    if (c == QChar::ReplacementCharacter ||
        (IsControl(c.unicode()) && c != QLatin1Char('\n') &&
         c != QLatin1Char('\r') && c != QLatin1Char('\t')))
      ++odd;
  // A short text is only made safe: a terminal escape is mostly control
  // characters, and a name may hold a byte that is no UTF-8.
  return text.size() >= 64 && odd * 10 > text.size();
}

namespace {

QString Replaced(const QString &text, bool keepLines) {
  QString shown;
  shown.reserve(text.size());
  for (const QChar c : text) {
    const bool line = c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
                      c == QLatin1Char('\t');
    shown.append(
        IsControl(c.unicode()) && !(keepLines && line) ? QLatin1Char('?') : c);
  }
  return shown;
}

} // namespace

QString ShownText(const QByteArray &outside, qsizetype limit) {
  if (LooksBinary(outside))
    return QStringLiteral("(%1 bytes of binary data, not shown)")
        .arg(outside.size());
  return ShownText(QString::fromUtf8(outside), limit);
}

QString ShownText(const QString &outside, qsizetype limit) {
  QString shown = Replaced(outside, false);
  if (shown.size() > limit) {
    qsizetype cut = limit;
    // Cutting right after a high surrogate would leave half a pair, so the cut steps back one.
    if (shown.at(cut - 1).isHighSurrogate())
      --cut;
    shown =
        shown.left(cut) +
        QStringLiteral("... (cut; %1 characters in all)").arg(outside.size());
  }
  return shown;
}

QString ShownLines(const QString &text) { return Replaced(text, true); }

} // namespace parlavent
