#pragma once

#include <QByteArray>
#include <QList>

namespace parlavent {

// A word the recognizer heard, with its times in seconds from the start of
// the recording.
struct TimedWord {
  QByteArray text;
  double start = 0;
  double end = 0;
};

// One utterance: a result of Watson, a segment of an OpenAI-compatible
// server. words is empty when the service gave no word times; start and end
// are then the utterance's own times.
struct Utterance {
  QByteArray text; // UTF-8, one line
  double start = 0;
  double end = 0;
  QList<TimedWord> words;
};

// What the recognizer heard in one recording or piece.
struct HeardText {
  QList<Utterance> utterances;
  // Every utterance came with times.
  bool timed = false;
};

// The limits of one subtitle cue: what a reader takes in at a glance.
inline constexpr double CueSecondsLimit = 7.0;
inline constexpr qsizetype CueCharactersLimit = 84;
// A cue longer than this is shown on two lines.
inline constexpr qsizetype CueLineLimit = 42;

struct Cue {
  double start = 0;
  double end = 0;
  QByteArray text;
};

// The utterance's words with times: the service's own, or, without them,
// the utterance's time shared out over its words by their length.
QList<TimedWord> WordTimes(const Utterance &utterance);

// The utterance's cues, cut at word times so that no cue is over
// CueSecondsLimit or CueCharactersLimit (a single word over them is a cue of
// its own, its time cut to the limit).
QList<Cue> CuesOf(const Utterance &utterance);

// The text in SubRip form: numbered cues, "HH:MM:SS,mmm --> HH:MM:SS,mmm",
// a long cue on two lines, a blank line after each.
QByteArray SubRipText(const QList<Cue> &cues);

// "00:01:02,345".
QByteArray SubRipTime(double seconds);

} // namespace parlavent
