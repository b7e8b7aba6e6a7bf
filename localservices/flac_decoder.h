#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace parlavent::services {

inline constexpr int kSpeechRate = 16000;

struct DecodedAudio {
  std::vector<std::int16_t> samples; // 16 kHz mono
  std::string error;                 // empty on success
};

// Decodes a FLAC file held in memory (any rate, any channel count), mixes
// it down to mono and resamples it to 16 kHz for the recognizer. Anything
// that is not FLAC, or gives no audio although its header announces some,
// is an error; a header announcing no audio at all gives no samples.
DecodedAudio DecodeFlacForSpeech(std::string_view bytes);

} // namespace parlavent::services
