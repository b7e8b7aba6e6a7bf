#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct lame_global_struct;

namespace parlavent::services {

// Mono 16-bit PCM to a constant-bitrate MP3 in memory, with the LAME info
// frame filled in at the end so players know the exact length.
class Mp3Encoder {
public:
  Mp3Encoder(int sampleRate, int kilobitsPerSecond);
  ~Mp3Encoder();
  Mp3Encoder(const Mp3Encoder &) = delete;
  Mp3Encoder &operator=(const Mp3Encoder &) = delete;

  bool ok() const { return lame_ != nullptr; }
  void encode(const std::int16_t *samples, std::size_t count);
  // Flushes the encoder and hands over the whole file.
  std::string finish();

private:
  lame_global_struct *lame_ = nullptr;
  std::string out_;
};

} // namespace parlavent::services
