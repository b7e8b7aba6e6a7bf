#pragma once

#include "localservices/recording_bytes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace parlavent::services {

inline constexpr int kSpeechRate = 16000;
// The longest audio one request may hold: four hours. A few megabytes of
// FLAC silence can announce far more.
inline constexpr std::uint64_t kMaxSpeechSamples =
    4ull * 3600 * static_cast<std::uint64_t>(kSpeechRate);

// The fastest rate taken; FLAC allows up to 655,350 Hz, which only makes the
// resampler work for nothing.
inline constexpr unsigned kMaxInputRate = 192000;
// Decoding and mixing cost grows with every channel's samples, not with
// duration alone: a request may hold as many as its longest audio would at
// 48 kHz in two channels.
inline constexpr std::uint64_t kInputSamplesPerSpeechSample = 6;

// Reads a FLAC file, held in memory or stored (any rate, any channel count) as
// 16 kHz mono samples for the recognizer, a block at a time, so the whole
// recording never needs to be in memory. Anything that is not FLAC, gives
// no audio although its header announces some, is faster than
// kMaxInputRate, holds more than maxSamples or more than
// maxSamples * kInputSamplesPerSpeechSample samples in all its channels, is
// an error; a header announcing no audio gives no samples.
class FlacSpeechReader {
public:
  explicit FlacSpeechReader(std::string_view bytes,
                            std::uint64_t maxSamples = kMaxSpeechSamples);
  // `bytes` must outlive the reader.
  explicit FlacSpeechReader(const RecordingBytes &bytes,
                            std::uint64_t maxSamples = kMaxSpeechSamples);
  ~FlacSpeechReader();
  FlacSpeechReader(const FlacSpeechReader &) = delete;
  FlacSpeechReader &operator=(const FlacSpeechReader &) = delete;

  // The next samples in `block`; false at the end or on an error.
  bool next(std::vector<std::int16_t> &block);
  // Empty unless reading failed; meant for the client.
  const std::string &error() const { return error_; }
  std::uint64_t samplesRead() const;

private:
  void open(const RecordingBytes &bytes, std::uint64_t maxSamples);
  struct State;
  std::unique_ptr<State> state_;
  std::string error_;
};

struct DecodedAudio {
  std::vector<std::int16_t> samples; // 16 kHz mono
  std::string error;                 // empty on success
};

// The whole file at once (tests and tools).
DecodedAudio DecodeFlacForSpeech(std::string_view bytes,
                                 std::uint64_t maxSamples = kMaxSpeechSamples);

} // namespace parlavent::services
