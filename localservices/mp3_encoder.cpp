/*
 * Wraps a LAME encoder that turns mono 16-bit samples into MP3 bytes kept in memory. If setup
 * fails, the constructor leaves lame_ null, and then encode and finish do nothing. encode may be
 * called any number of times, each call appending frames to out_. finish flushes what is left,
 * writes the info frame over the first frame and moves the buffer out, so it must come last.
 */
#include "localservices/mp3_encoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace parlavent::services {

Mp3Encoder::Mp3Encoder(int sampleRate, int kilobitsPerSecond)
    : lame_(lame_init()) {
  if (lame_ == nullptr)
    return;
  lame_set_in_samplerate(lame_, sampleRate);
  lame_set_out_samplerate(lame_, sampleRate);
  lame_set_num_channels(lame_, 1);
  lame_set_mode(lame_, MONO);
  lame_set_brate(lame_, kilobitsPerSecond);
  // Quality 7 is LAME's fast setting; speech at this rate loses nothing
  // audible to it.
  lame_set_quality(lame_, 7);
  lame_set_bWriteVbrTag(lame_, 1);
  lame_set_write_id3tag_automatic(lame_, 0);
  // A negative result means LAME refused these settings; closing and nulling the encoder here lets
  // ok() report the failure.
  if (lame_init_params(lame_) < 0) {
    lame_close(lame_);
    lame_ = nullptr;
  }
}

Mp3Encoder::~Mp3Encoder() {
  if (lame_ != nullptr)
    lame_close(lame_);
}

void Mp3Encoder::encode(const std::int16_t *samples, std::size_t count) {
  if (lame_ == nullptr)
    return;
  constexpr std::size_t step = 65536;
  // LAME's worst case for one call is 1.25 times the samples plus 7200 bytes: for 65536 samples
  // that is 81920 + 7200 = 89120 bytes.
  std::vector<unsigned char> buffer(step * 5 / 4 + 7200);
  while (count > 0) {
    const std::size_t n = std::min(count, step);
    const int made =
        lame_encode_buffer(lame_, samples, nullptr, static_cast<int>(n),
                           buffer.data(), static_cast<int>(buffer.size()));
    if (made > 0)
      out_.append(reinterpret_cast<const char *>(buffer.data()),
                  static_cast<std::size_t>(made));
    samples += n;
    count -= n;
  }
}

std::string Mp3Encoder::finish() {
  if (lame_ == nullptr)
    return {};
  unsigned char tail[7200];
  const int made = lame_encode_flush(lame_, tail, sizeof tail);
  if (made > 0)
    out_.append(reinterpret_cast<const char *>(tail),
                static_cast<std::size_t>(made));
  // The first frame was kept free for the info frame.
  unsigned char info[2880];
  const std::size_t infoSize = lame_get_lametag_frame(lame_, info, sizeof info);
  // The info frame overwrites the start of the stream only when at least that many bytes were
  // produced; otherwise the stream is returned as it is.
  if (infoSize > 0 && infoSize <= out_.size())
    std::memcpy(out_.data(), info, infoSize);
  return std::move(out_);
}

} // namespace parlavent::services
