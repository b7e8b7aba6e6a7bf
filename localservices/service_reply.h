#pragma once

#include <cstddef>
#include <string>

namespace parlavent::services {

// What a route answers: status, media type and body.
struct Reply {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
};

// Limits of the stand-in: the recognizer takes any FLAC the program sends
// whole (it sends at most 103,500,000 bytes); the translator and the
// synthesizer take what the cloud took (50 KiB and 5 KB of text), and the
// program sends longer texts in pieces within them.
inline constexpr std::size_t kMaxRequestBytes = 104857600;
inline constexpr std::size_t kMinAudioBytes = 100;
inline constexpr std::size_t kMaxTranslateBytes = 51200;
inline constexpr std::size_t kMaxSynthesisBytes = 5120;
// The most a translation or synthesis body may weigh: even with every
// character escaped (six bytes each) and the JSON around it, more cannot
// hold an acceptable text.
inline constexpr std::size_t kMaxTranslateBody = kMaxTranslateBytes * 6 + 4096;
inline constexpr std::size_t kMaxSynthesisBody = kMaxSynthesisBytes * 6 + 1024;

} // namespace parlavent::services
