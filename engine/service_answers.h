#pragma once

#include "engine/subtitles.h"

#include <QByteArray>
#include <QList>

namespace parlavent {

// The services' answers, read with Qt's JSON reader: a body that is not
// complete JSON, or an HTTP status outside 200 to 299, fails the call.
// Texts stay UTF-8 bytes.

// What a client gives for a piece that failed.
inline const QByteArray NotRecognizedText = "Not recognized.";
inline const QByteArray NotTranslatedText = "Not translated.";

// What one answer said.
struct AnswerReading {
  // The client's result text: the pieces, each after one blank, or the
  // failure text (followed by "Error: " and the service's message when the
  // answer was a JSON error object). No line breaks or tabs.
  QByteArray text;
  // What to leave in ServiceError: ServiceErrorText of the service's
  // message (a JSON error's "error", an HTML page's text), or empty.
  QByteArray serviceError;
  // The answer held what was asked for.
  bool ok = false;
  // Why not, in words a user can act on: the HTTP status and the service's
  // error text, or what is wrong with the answer.
  QByteArray reason;
  // A list's answer: one cleaned text for each item asked, in order.
  QList<QByteArray> items;
};

// "Error: " CR LF CR LF and the message: ServiceError's form.
QByteArray ServiceErrorText(const QByteArray &message);

// Speech to Text: every transcript of every result, in order, double quotes
// removed. An answer without any result is "Not recognized.".
AnswerReading ReadRecognition(int status, const QByteArray &body);

// Language Translator, one piece: every translation, in order. An answer
// with "translations" but none in it is "Not translated.".
AnswerReading ReadTranslation(int status, const QByteArray &body);

// OpenAI-compatible speech to text (json or verbose_json): its "text". An
// empty text is "Not recognized.".
AnswerReading ReadTranscription(int status, const QByteArray &body);

// LibreTranslate, one piece: its "translatedText".
AnswerReading ReadLibreTranslation(int status, const QByteArray &body);

// DeepL, one piece: the "text" of every item of "translations", in order.
AnswerReading ReadDeeplTranslation(int status, const QByteArray &body);

// The utterances of an answer already read as ok, with their times:
// Watson's results with their "timestamps" word times, an OpenAI-compatible
// verbose_json's "segments" (its "text" alone when it has none). Texts are
// cleaned as the readers above clean them; timed tells whether every
// utterance had times.
HeardText ReadRecognitionTimes(const QByteArray &body);
HeardText ReadTranscriptionTimes(const QByteArray &body);

// A translator's answer to a list of count texts: items holds one
// translation for each, in order; an answer with another number of them
// fails. Watson's "translations", LibreTranslate's "translatedText" array,
// DeepL's "translations".
AnswerReading ReadTranslationList(int status, const QByteArray &body,
                                  qsizetype count);
AnswerReading ReadLibreTranslationList(int status, const QByteArray &body,
                                       qsizetype count);
AnswerReading ReadDeeplTranslationList(int status, const QByteArray &body,
                                       qsizetype count);

// An answer that is not what was asked for (an error status, an error
// object, a page): its serviceError and reason; the text is failureText as
// above.
AnswerReading ReadFailure(int status, const QByteArray &body,
                          const QByteArray &failureText);

} // namespace parlavent
