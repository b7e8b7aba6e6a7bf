#pragma once

#include <QByteArray>

namespace parlavent {

// Scans of the services' response bodies. The bodies are searched for fixed
// markers, ignoring letter case, and never parsed as JSON; texts stay bytes.

// What one scan gives: the client's result text and the message to leave in
// ServiceError ("Error: " CR LF CR LF message, or empty).
struct ScanResult {
  QByteArray text;
  QByteArray serviceError;
  // The answer held what was asked for (a transcript, a translation).
  bool found = false;
};

// Position of marker (ASCII) in text at or after from, ignoring letter case;
// -1 when absent.
qsizetype IndexOfIgnoringCase(const QByteArray &text, const QByteArray &marker,
                              qsizetype from = 0);

// Every CR LF pair, then every CR, LF and TAB removed.
QByteArray WithoutLineBreaks(const QByteArray &text);

// The error scan shared by the three clients. The text is failureText;
// an HTML page leaves its message in serviceError only, a JSON error object
// also adds CR LF and the message to the text.
ScanResult ScanServiceError(const QByteArray &response,
                            const QByteArray &failureText);

// Speech to Text: each transcript's own quoted value, whatever the order of
// the keys, each after one blank; "Not recognized." plus the error scan
// when there is no transcript marker. Line breaks and tabs removed.
ScanResult ScanRecognition(const QByteArray &response);

// Language Translator, one piece: each translation's text up to the next
// double quote, each after one blank; "Not translated." when the response
// has translations but no translation, or (with the error scan) when it has
// none. Line breaks and tabs removed.
ScanResult ScanTranslation(const QByteArray &response);

} // namespace parlavent
