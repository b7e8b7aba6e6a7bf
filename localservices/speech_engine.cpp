/*
 * Supplies PieceRecognizer's default for pieces joined from several utterances: one recognition of
 * the whole, and only when that gives no transcript and there are two or more parts, one
 * recognition per part, stitched into a single result.
 */
#include "localservices/speech_engine.h"

#include <algorithm>

namespace parlavent::services {

std::vector<Utterance>
PieceRecognizer::recognizeJoined(const std::int16_t *samples, std::size_t count,
                                 const std::vector<Span> &parts) {
  Utterance whole = recognize(samples, count);
  if (!whole.transcript.empty() || parts.size() < 2)
    return {std::move(whole)};
  Utterance result;
  double sum = 0.0;
  int heard = 0;
  for (const Span &part : parts) {
    // The last piece of a cut-short recording may end before its parts do.
    const std::size_t end = std::min(part.end, count);
    if (part.begin >= end)
      continue;
    Utterance u = recognize(samples + part.begin, end - part.begin);
    if (u.transcript.empty())
      continue;
    // Shifts by the part's start in seconds at 16 kHz, so a part from sample 32000 moves 2.0 s
    // later.
    ShiftTimes(u, part.begin / 16000.0);
    result.transcript += u.transcript;
    result.words.insert(result.words.end(), u.words.begin(), u.words.end());
    sum += u.confidence;
    ++heard;
  }
  result.confidence = heard > 0 ? sum / heard : 0.0;
  TimeFromWords(result, 0.0, count / 16000.0);
  return {std::move(result)};
}

} // namespace parlavent::services
