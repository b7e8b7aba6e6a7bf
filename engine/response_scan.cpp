/*
 * Pulls transcripts, translations and service error messages out of response bodies by case-blind
 * searches for fixed markers. ScanRecognition and ScanTranslation collect every marked value,
 * clean its line breaks and blanks and join the values; when their marker is missing they fall
 * back to ScanServiceError, whose text then loses its line breaks while serviceError keeps them.
 */
#include "engine/response_scan.h"

#include <algorithm>

namespace parlavent {

namespace {

const QByteArray NotRecognized = "Not recognized.";
const QByteArray NotTranslated = "Not translated.";
const QByteArray ErrorPrefix = "Error: \r\n\r\n";

// ASCII letters only; other bytes, UTF-8 included, compare as they are.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool Contains(const QByteArray &text, const QByteArray &marker) {
  return IndexOfIgnoringCase(text, marker) >= 0;
}

// Blanks (not other white space) removed at both ends.
QByteArray TrimBlanks(const QByteArray &text) {
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && text.at(first) == ' ')
    ++first;
  while (last > first && text.at(last - 1) == ' ')
    --last;
  return text.mid(first, last - first);
}

// CR LF pairs, then single CRs, then LFs become blanks; blanks trimmed.
QByteArray CleanPiece(QByteArray piece) {
  piece.replace("\r\n", " ");
  piece.replace('\r', ' ');
  piece.replace('\n', ' ');
  return TrimBlanks(piece);
}

bool IsJsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The closing quote of a JSON string whose opening quote is at open: the
// first quote not escaped by an odd run of backslashes; -1 when unclosed.
qsizetype ClosingQuote(const QByteArray &text, qsizetype open) {
  qsizetype backslashes = 0;
  for (qsizetype i = open + 1; i < text.size(); ++i) {
    const char c = text.at(i);
    // Example: after two backslashes the quote closes, since they escape each other; after one
    // backslash it does not.
    if (c == '"' && backslashes % 2 == 0)
      return i;
    backslashes = (c == '\\') ? backslashes + 1 : 0;
  }
  return -1;
}

} // namespace

qsizetype IndexOfIgnoringCase(const QByteArray &text, const QByteArray &marker,
                              qsizetype from) {
  if (from < 0)
    from = 0;
  if (from > text.size())
    return -1;
  const auto it =
      std::search(text.begin() + from, text.end(), marker.begin(), marker.end(),
                  [](char a, char b) { return Lower(a) == Lower(b); });
  // std::search finds an empty marker at from itself, so an empty marker returns from, even when
  // from equals the size.
  if (it == text.end() && !marker.isEmpty())
    return -1;
  return it - text.begin();
}

QByteArray WithoutLineBreaks(const QByteArray &text) {
  QByteArray out = text;
  out.replace("\r\n", "");
  out.replace('\r', "");
  out.replace('\n', "");
  out.replace('\t', "");
  return out;
}

ScanResult ScanServiceError(const QByteArray &response,
                            const QByteArray &failureText) {
  ScanResult result{failureText, {}};
  // With no "error" anywhere, the result is the failure text alone and an empty serviceError.
  if (!Contains(response, "error"))
    return result;
  if (Contains(response, "<HTML>")) {
    const qsizetype body = IndexOfIgnoringCase(response, "<BODY>");
    if (body < 0)
      return result;
    // 6 is the length of "<BODY>"; the message runs to the first "<p>" after it.
    const qsizetype start = body + 6;
    const qsizetype end = IndexOfIgnoringCase(response, "<p>", start);
    if (end < 0)
      return result;
    QByteArray message = response.mid(start, end - start);
    message.replace('"', "");
    result.serviceError = ErrorPrefix + TrimBlanks(message);
    return result;
  }
  const qsizetype marker = IndexOfIgnoringCase(response, "\"error\":");
  if (marker < 0)
    return result;
  // Example: {"error": "Bad key", "code": 401} is taken up to the first '}' and, with quotes
  // dropped and blanks trimmed, leaves "Bad key, code: 401".
  const qsizetype start = marker + 8;
  const qsizetype end = response.indexOf('}', start);
  if (end < 0)
    return result;
  QByteArray message = response.mid(start, end - start);
  message.replace('"', "");
  result.serviceError = ErrorPrefix + TrimBlanks(message);
  result.text = failureText + "\r\n" + result.serviceError;
  return result;
}

ScanResult ScanRecognition(const QByteArray &response) {
  static const QByteArray marker = "\"transcript\":";
  qsizetype at = IndexOfIgnoringCase(response, marker);
  if (at < 0) {
    ScanResult failed = ScanServiceError(response, NotRecognized);
    // Example: "Not recognized." CR LF "Error: " CR LF CR LF "Bad key" becomes "Not
    // recognized.Error: Bad key".
    failed.text = WithoutLineBreaks(failed.text);
    return failed;
  }
  QByteArray text;
  while (at >= 0) {
    qsizetype next = at + marker.size();
    while (next < response.size() && IsJsonSpace(response.at(next)))
      ++next;
    // A value that is not a string, such as null or a number, adds nothing; the search goes on
    // after the marker.
    if (next < response.size() && response.at(next) == '"') {
      const qsizetype close = ClosingQuote(response, next);
      if (close >= 0) {
        QByteArray piece = response.mid(next + 1, close - next - 1);
        piece.replace('"', "");
        text += ' ' + CleanPiece(piece);
        next = close + 1;
      }
    }
    at = IndexOfIgnoringCase(response, marker, next);
  }
  // found is true once a marker appeared, even when no value was a string; each piece adds a
  // leading blank, so a non-empty text starts with one.
  return {WithoutLineBreaks(text), {}, true};
}

ScanResult ScanTranslation(const QByteArray &response) {
  // The closing quote and blank keep the "translations" key itself from matching.
  static const QByteArray marker = "\"translation\" : ";
  if (!Contains(response, "\"translations\" : ")) {
    ScanResult failed = ScanServiceError(response, NotTranslated);
    failed.text = WithoutLineBreaks(failed.text);
    return failed;
  }
  qsizetype at = IndexOfIgnoringCase(response, marker);
  // Translations without a translation marker give "Not translated." with found false and no error
  // scan.
  if (at < 0)
    return {NotTranslated, {}};
  QByteArray text;
  while (at >= 0) {
    // The character after the marker is taken to be the opening quote.
    const qsizetype start = at + marker.size() + 1;
    const qsizetype close = response.indexOf('"', start);
    // An unclosed value ends the scan; the pieces already found are kept.
    if (close < 0)
      break;
    text += ' ' + CleanPiece(response.mid(start, close - start));
    at = IndexOfIgnoringCase(response, marker, close + 1);
  }
  return {WithoutLineBreaks(text), {}, true};
}

} // namespace parlavent
