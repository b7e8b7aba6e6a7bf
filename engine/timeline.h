#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace parlavent {

class RunContext;

// The most a Spanish utterance is sped up to fit before its English slot
// ends; past it the utterance runs over and the next one starts later.
inline constexpr double MostTempo = 1.25;
// The timeline's audio: mono 16-bit at this rate.
inline constexpr int TimelineRate = 22050;

// Where one utterance's Spanish goes.
struct Placement {
  double at = 0;    // its start, in seconds from the recording's start
  double tempo = 1; // over 1: sped up this much, pitch kept
};

// Places utterances of the given lengths (seconds) at their English starts
// on a recording of total seconds. An utterance's slot ends where the next
// one starts (the last one's at total); one longer than its slot is sped up
// to fit, up to MostTempo, and beyond that runs over, so the next one starts
// when it ends instead of at its own start. The next pauses make that time
// up: each utterance starts at its own time again as soon as it can.
QList<Placement> PlaceUtterances(const QList<double> &starts,
                                 const QList<double> &lengths, double total);

// How far from a recognizer's start the speech's own onset is looked for.
inline constexpr double OnsetReach = 0.3;

// The starts moved to where the speech is heard to begin: the rise from
// quiet to sound (after 0.25 s of 10 ms windows under the quiet level, three
// over it) nearest to each start within OnsetReach, in the recording's raw
// 16-bit mono samples at rate. A recognizer's word times are coarse (a
// soft first sound, a segment's loose edge); a start with no rise near it
// stays as it is.
QList<double> HeardOnsets(const QByteArray &samples, int rate,
                          const QList<double> &starts);

// HeardOnsets on an audio file, decoded by sox in folder; the starts as they
// are when it cannot be read.
QList<double> HeardOnsetsIn(RunContext &run, const QString &audio,
                            const QString &folder, const QList<double> &starts);

// What laying the speech out did.
struct TimedSpeech {
  int utterances = 0; // with speech
  int spedUp = 0;
  int pushed = 0;     // started later than their English
  double overEnd = 0; // seconds the speech runs past the recording's end
  double seconds = 0; // the timeline's length
};

// Lays each clip (an MP3 file; an empty path has nothing to say) out as
// PlaceUtterances says from its English start, silence between, and writes
// the whole as MP3 at destination: total seconds long, or longer when the
// last utterance runs past the end (it is kept whole). Each clip's own
// silence at both ends is left out so the speech itself starts on time.
// Works with sox in folder (in the run's folder), a few at a time. False
// with the reason when a tool fails or a stop is asked for.
bool LayOutSpeech(RunContext &run, const QStringList &clips,
                  const QList<double> &starts, double total,
                  const QString &folder, const QString &destination,
                  TimedSpeech *summary, QString *reason);

} // namespace parlavent
