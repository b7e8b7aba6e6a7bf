#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace parlavent::services {

// A stretch of samples [begin, end) holding one utterance.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct SplitSettings {
  int sampleRate = 16000;
  double minPauseSeconds = 0.3;   // a quieter stretch this long ends one
  double padSeconds = 0.25;       // silence kept on each side
  double minSpeechSeconds = 0.15; // less than this is a click, not speech
  double maxUtteranceSeconds = 30.0;
};

// Finds the utterances of a recording by its loudness: frames well above the
// noise floor are speech, pauses split them. Long speech without a pause is
// cut at its quietest moment, so no piece outgrows maxUtteranceSeconds and
// the pieces can be recognized side by side. Silence gives no span.
std::vector<Span> SplitAtPauses(const std::int16_t *samples, std::size_t count,
                                const SplitSettings &settings = {});

} // namespace parlavent::services
