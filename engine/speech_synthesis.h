#pragma once

#include "engine/service_answer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace parlavent {

class RunContext;

// A synthesis answer of at least this many bytes counts as audio.
inline constexpr qint64 MinimumAudioBytes = 1000;
// The most bytes of text, as sent inside the JSON body, in one Watson
// synthesis request: the cloud service takes at most 5 KB.
inline constexpr qsizetype SynthesisPieceSize = 5000;
// The most characters an OpenAI-compatible speech request takes.
inline constexpr qsizetype OpenAiSpeechPieceSize = 4096;

// Has the text to speech service (its kind from the settings; Text to
// Speech, voice es-ES_EnriqueV3Voice, by default) speak the Spanish text
// and writes the MP3 audio to destination; a longer text is spoken in
// pieces cut at sentence ends (text_pieces.h) whose audio is joined into
// the one destination file. ok only when MP3 audio came back with an HTTP
// status of 200 to 299 and destination was written; otherwise destination is as
// it was, the reason says why and ServiceError holds the service's error. Never
// throws.
ServiceAnswer SaveResult(RunContext &run, const QByteArray &spanish,
                         const QString &destination);

// Requests to the speech service made at once when each utterance is
// spoken on its own.
inline constexpr int SynthesisCallsAtOnce = 4;

// Each line's audio, spoken on its own.
struct SpokenLines {
  bool ok = false;
  QByteArray reason; // the first line that failed, and why
  QStringList audio; // an MP3 file for each line; empty for a blank line
};

// Has the speech service speak each line on its own (a line over the kind's
// piece size in pieces, joined), at most SynthesisCallsAtOnce requests at a
// time, each working in a folder of its own under folder (which must be in
// the run's folder and holds the audio afterwards). A stop ends every call.
SpokenLines SpeakLines(RunContext &run, const QList<QByteArray> &lines,
                       const QString &folder);

// Copies source over destination, which is replaced only once the whole
// copy is written. False with the reason when that fails; destination is
// then as it was.
bool CommitCopy(const QString &source, const QString &destination,
                QString *reason);

} // namespace parlavent
