#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace parlavent::services {

// A stretch of samples [begin, end) holding one utterance.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  // When short pieces were joined into this one: the pieces as they were
  // before, in order, so each can be recognized alone when the joined
  // piece gives no words (it may start inside a word), or get its own
  // share of what was heard in the whole.
  std::vector<Span> parts;
};

struct SplitSettings {
  int sampleRate = 16000;
  double minPauseSeconds = 0.3;   // a quieter stretch this long ends one
  double padSeconds = 0.25;       // silence kept on each side
  double minSpeechSeconds = 0.15; // less than this is a click, not speech
  // A shorter piece joins its neighbour: the recognizer needs the words
  // around a short one for context.
  double minUtteranceSeconds = 0.0;
  double maxUtteranceSeconds = 30.0;
};

// The settings the service splits recordings with, chosen by measurement.
SplitSettings ServiceSplitSettings();

// Loudness of each 10 ms frame of 16-bit samples, fed a block at a time,
// so a recording can be measured without being held whole.
class FrameLevelMeter {
public:
  explicit FrameLevelMeter(int sampleRate = 16000);
  void add(const std::int16_t *samples, std::size_t count);
  // The levels (dB) of all frames, the last one possibly short.
  std::vector<double> finish();
  std::size_t samples() const { return total_; }
  std::size_t frameSamples() const { return frame_; }

private:
  std::size_t frame_;
  std::size_t filled_ = 0;
  std::size_t total_ = 0;
  double energy_ = 0.0;
  std::vector<double> levels_;
};

// SplitAtPauses on levels measured before: `count` samples in all, frames
// of `frameSamples`.
std::vector<Span> SplitLevels(const std::vector<double> &levels,
                              std::size_t count, std::size_t frameSamples,
                              const SplitSettings &settings = {});

// Finds the utterances of a recording by its loudness: frames well above the
// noise floor are speech, pauses split them. Long speech without a pause is
// cut at its quietest moment, so no piece outgrows maxUtteranceSeconds and
// the pieces can be recognized side by side. Silence gives no span.
std::vector<Span> SplitAtPauses(const std::int16_t *samples, std::size_t count,
                                const SplitSettings &settings = {});

} // namespace parlavent::services
