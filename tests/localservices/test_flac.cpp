/*
 * Builds a 16-bit FLAC file entirely in memory for tests. The encoder is set up, then started with
 * Append as its write callback and the output string as client data. A sine tone is then fed in
 * blocks of 4096 frames, and finish flushes the last encoded bytes. Any failed step returns an
 * empty string instead of a partial file.
 */
#include "tests/localservices/test_flac.h"

#include <FLAC/stream_encoder.h>

#include <cmath>
#include <memory>
#include <vector>

namespace parlavent::test {

namespace {

FLAC__StreamEncoderWriteStatus Append(const FLAC__StreamEncoder *,
                                      const FLAC__byte buffer[], size_t bytes,
                                      uint32_t, uint32_t, void *out) {
  // libFLAC passes the client data given to init_stream back as out, so each encoded chunk lands
  // at the end of the same string.
  static_cast<std::string *>(out)->append(
      reinterpret_cast<const char *>(buffer), bytes);
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

} // namespace

std::string ToneFlac(unsigned rate, unsigned channels, double seconds,
                     double level) {
  std::string out;
  std::unique_ptr<FLAC__StreamEncoder, decltype(&FLAC__stream_encoder_delete)>
      encoder(FLAC__stream_encoder_new(), &FLAC__stream_encoder_delete);
  FLAC__stream_encoder_set_channels(encoder.get(), channels);
  FLAC__stream_encoder_set_bits_per_sample(encoder.get(), 16);
  FLAC__stream_encoder_set_sample_rate(encoder.get(), rate);
  FLAC__stream_encoder_set_streamable_subset(encoder.get(), rate <= 48000);
  FLAC__stream_encoder_set_compression_level(encoder.get(), 0);
  if (FLAC__stream_encoder_init_stream(encoder.get(), Append, nullptr, nullptr,
                                       nullptr, &out) !=
      FLAC__STREAM_ENCODER_INIT_STATUS_OK)
    return {};
  // Truncates rather than rounds, e.g. 16000 Hz for 0.5 s gives 8000 frames.
  const auto frames = static_cast<std::size_t>(rate * seconds);
  const std::size_t block = 4096;
  std::vector<FLAC__int32> samples(block * channels);
  for (std::size_t done = 0; done < frames; done += block) {
    // The last block may be partial, e.g. 10000 frames are sent as 4096, 4096 and 1808.
    const std::size_t n = std::min(block, frames - done);
    for (std::size_t i = 0; i < n; ++i) {
      const double t = double(done + i) / rate;
      // A level of 0.2 peaks near 6553, keeping the tone well inside the 16-bit range.
      const auto v = static_cast<FLAC__int32>(32767 * level *
                                              std::sin(2 * M_PI * 440 * t));
      for (unsigned c = 0; c < channels; ++c)
        samples[i * channels + c] = v;
    }
    if (!FLAC__stream_encoder_process_interleaved(encoder.get(), samples.data(),
                                                  n))
      return {};
  }
  // Must run before out is returned, because the final frames and header updates only arrive
  // through Append here.
  if (!FLAC__stream_encoder_finish(encoder.get()))
    return {};
  return out;
}

} // namespace parlavent::test
