/*
 * Turns recognized utterances into SubRip subtitles. WordTimes gives every word a time span,
 * CuesOf groups the words into cues within the character and seconds limits, and SubRipText
 * numbers and formats the cues, breaking long ones over two lines.
 */
#include "engine/subtitles.h"

#include <QString>
#include <algorithm>
#include <cmath>

namespace parlavent {

namespace {

// Counts UTF-16 units of the decoded text, not bytes, so "está" is 4 and not 5.
qsizetype Characters(const QByteArray &text) {
  return QString::fromUtf8(text).size();
}

// Two lines, broken at the blank nearest the middle, when it is long.
QByteArray CueLines(const QByteArray &text) {
  const QString shown = QString::fromUtf8(text);
  if (shown.size() <= CueLineLimit)
    return text;
  const qsizetype middle = shown.size() / 2;
  qsizetype best = -1;
  // A tie keeps the earlier blank, since the comparison is strict: with 50 characters the middle
  // is 25, and of blanks at 20 and 30 the one at 20 wins.
  for (qsizetype i = 0; i < shown.size(); ++i)
    if (shown.at(i) == QLatin1Char(' ') &&
        (best < 0 || std::abs(i - middle) < std::abs(best - middle)))
      best = i;
  // A long text with no blank stays on one line.
  if (best < 0)
    return text;
  return (shown.left(best) + QLatin1Char('\n') + shown.mid(best + 1)).toUtf8();
}

} // namespace

QList<TimedWord> WordTimes(const Utterance &utterance) {
  if (!utterance.words.isEmpty())
    return utterance.words;
  QList<TimedWord> words;
  const QList<QByteArray> parts = utterance.text.split(' ');
  qsizetype total = 0;
  // Each word counts its length plus one for its blank; runs of blanks give empty parts, which are
  // skipped.
  for (const QByteArray &part : parts)
    if (!part.isEmpty())
      total += Characters(part) + 1;
  if (total == 0)
    return words;
  // An end before the start gives a span of 0, so every word gets the start time.
  const double span = std::max(0.0, utterance.end - utterance.start);
  qsizetype before = 0;
  for (const QByteArray &part : parts) {
    if (part.isEmpty())
      continue;
    const qsizetype length = Characters(part) + 1;
    // E.g. 0 to 6 s with "a bb": lengths 2 and 3 make a total of 5, so "a" gets 0 to 2.4 s and
    // "bb" 2.4 to 6 s.
    words.append({part, utterance.start + span * double(before) / total,
                  utterance.start + span * double(before + length) / total});
    before += length;
  }
  return words;
}

QList<Cue> CuesOf(const Utterance &utterance) {
  const QList<TimedWord> words = WordTimes(utterance);
  QList<Cue> cues;
  qsizetype i = 0;
  while (i < words.size()) {
    Cue cue{words.at(i).start, words.at(i).end, words.at(i).text};
    qsizetype next = i + 1;
    for (; next < words.size(); ++next) {
      // A word is added only while the text stays within 84 characters and ends within 7 s of the
      // cue's start.
      const QByteArray longer = cue.text + ' ' + words.at(next).text;
      if (Characters(longer) > CueCharactersLimit ||
          words.at(next).end - cue.start > CueSecondsLimit)
        break;
      cue.text = longer;
      cue.end = words.at(next).end;
    }
    // Within an utterance a cue stays up until the next one comes.
    if (next < words.size() &&
        words.at(next).start - cue.start <= CueSecondsLimit)
      cue.end = std::max(cue.end, words.at(next).start);
    // Keeps the end between the start and start + 7 s, so a single long word is cut and an end
    // before the start is raised to it.
    cue.end = std::clamp(cue.end, cue.start, cue.start + CueSecondsLimit);
    cues.append(cue);
    i = next;
  }
  return cues;
}

QByteArray SubRipTime(double seconds) {
  // A negative time is taken as 0 and rounded to whole milliseconds, e.g. 3723.4567 s gives
  // "01:02:03,457"; hours are not capped at two digits.
  const qint64 ms = std::llround(std::max(0.0, seconds) * 1000);
  return QString::asprintf("%02lld:%02lld:%02lld,%03lld", ms / 3600000,
                           ms / 60000 % 60, ms / 1000 % 60, ms % 1000)
      .toLatin1();
}

QByteArray SubRipText(const QList<Cue> &cues) {
  QByteArray text;
  for (qsizetype i = 0; i < cues.size(); ++i)
    text += QByteArray::number(i + 1) + '\n' + SubRipTime(cues.at(i).start) +
            " --> " + SubRipTime(cues.at(i).end) + '\n' +
            CueLines(cues.at(i).text) + "\n\n";
  return text;
}

} // namespace parlavent
