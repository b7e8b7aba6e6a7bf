#include "localservices/flac_decoder.h"

#include <FLAC/stream_decoder.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace parlavent::services {

namespace {

const char kNotFlac[] =
    "unable to transcode data stream audio/flac -> audio/x-float-array";

// One decode: the bytes being read and the 16 kHz mono samples made.
struct Decoding {
  std::string_view bytes;
  std::size_t position = 0;
  bool streamInfo = false;
  std::uint64_t declaredFrames = 0; // from STREAMINFO, 0 when unknown
  std::uint64_t decodedFrames = 0;
  unsigned rate = 0; // of the first frame; the resampler is built for it
  soxr_t resampler = nullptr;
  bool failed = false;
  std::vector<float> mono;
  std::vector<float> resampled;
  std::vector<std::int16_t> *out = nullptr;

  ~Decoding() {
    if (resampler != nullptr)
      soxr_delete(resampler);
  }
};

std::int16_t ToInt16(float v) {
  const float scaled = std::nearbyint(v * 32767.0f);
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

void Emit(Decoding &d, const float *data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    d.out->push_back(ToInt16(data[i]));
}

// Feeds mono samples through the resampler; data == nullptr drains it.
void Resample(Decoding &d, const float *data, std::size_t n) {
  for (;;) {
    std::size_t used = 0;
    std::size_t made = 0;
    soxr_process(d.resampler, data, n, &used, d.resampled.data(),
                 d.resampled.size(), &made);
    Emit(d, d.resampled.data(), made);
    if (used == 0 && made == 0)
      return;
    if (data != nullptr) {
      data += used;
      n -= used;
      if (n == 0 && made < d.resampled.size())
        return;
    } else if (made == 0) {
      return;
    }
  }
}

FLAC__StreamDecoderReadStatus OnRead(const FLAC__StreamDecoder *,
                                     FLAC__byte buffer[], size_t *bytes,
                                     void *user) {
  auto &d = *static_cast<Decoding *>(user);
  const std::size_t n = std::min(*bytes, d.bytes.size() - d.position);
  std::memcpy(buffer, d.bytes.data() + d.position, n);
  d.position += n;
  *bytes = n;
  return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__bool OnEof(const FLAC__StreamDecoder *, void *user) {
  const auto &d = *static_cast<Decoding *>(user);
  return d.position >= d.bytes.size();
}

FLAC__StreamDecoderWriteStatus OnWrite(const FLAC__StreamDecoder *,
                                       const FLAC__Frame *frame,
                                       const FLAC__int32 *const buffer[],
                                       void *user) {
  auto &d = *static_cast<Decoding *>(user);
  const unsigned channels = frame->header.channels;
  const unsigned blocksize = frame->header.blocksize;
  const unsigned bits = frame->header.bits_per_sample;
  if (channels == 0 || bits < 4 || bits > 32)
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  if (d.rate == 0) {
    d.rate = frame->header.sample_rate;
    if (d.rate < 1000) {
      d.failed = true;
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    if (d.rate != static_cast<unsigned>(kSpeechRate)) {
      soxr_error_t error = nullptr;
      const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
      const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
      d.resampler =
          soxr_create(d.rate, kSpeechRate, 1, &error, &io, &quality, nullptr);
      if (error != nullptr) {
        d.failed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
      }
    }
  }
  // Mix the channels down and scale to [-1, 1).
  const float scale = 1.0f / static_cast<float>(1u << (bits - 1)) /
                      static_cast<float>(channels);
  d.mono.assign(blocksize, 0.0f);
  for (unsigned c = 0; c < channels; ++c) {
    for (unsigned i = 0; i < blocksize; ++i)
      d.mono[i] += static_cast<float>(buffer[c][i]) * scale;
  }
  d.decodedFrames += blocksize;
  if (d.resampler != nullptr) {
    const std::size_t room =
        static_cast<std::size_t>(blocksize * double(kSpeechRate) / d.rate) +
        256;
    if (d.resampled.size() < room)
      d.resampled.resize(room);
    Resample(d, d.mono.data(), d.mono.size());
  } else {
    Emit(d, d.mono.data(), d.mono.size());
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void OnMetadata(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *m,
                void *user) {
  auto &d = *static_cast<Decoding *>(user);
  if (m->type == FLAC__METADATA_TYPE_STREAMINFO) {
    d.streamInfo = true;
    d.declaredFrames = m->data.stream_info.total_samples;
  }
}

// Lost sync and bad frames are skipped, as sox does: pieces cut from a
// longer file make the decoder resynchronise at their start.
void OnError(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus,
             void *) {}

using DecoderPtr = std::unique_ptr<FLAC__StreamDecoder,
                                   decltype(&FLAC__stream_decoder_delete)>;

} // namespace

DecodedAudio DecodeFlacForSpeech(std::string_view bytes) {
  DecodedAudio result;
  DecoderPtr decoder(FLAC__stream_decoder_new(), &FLAC__stream_decoder_delete);
  if (!decoder) {
    result.error = "out of memory";
    return result;
  }
  Decoding d;
  d.bytes = bytes;
  d.out = &result.samples;
  FLAC__stream_decoder_set_md5_checking(decoder.get(), false);
  if (FLAC__stream_decoder_init_stream(
          decoder.get(), OnRead, nullptr, nullptr, nullptr, OnEof, OnWrite,
          OnMetadata, OnError, &d) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    result.error = kNotFlac;
    return result;
  }
  // The stream must start as FLAC does; without that the decoder would
  // hunt through any bytes for something frame-like.
  const bool header =
      FLAC__stream_decoder_process_until_end_of_metadata(decoder.get()) &&
      d.streamInfo;
  if (header && !d.failed)
    FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
  FLAC__stream_decoder_finish(decoder.get());
  if (d.resampler != nullptr && !d.failed)
    Resample(d, nullptr, 0);
  if (!header || d.failed || (d.declaredFrames > 0 && d.decodedFrames == 0)) {
    result.samples.clear();
    result.error = kNotFlac;
  }
  return result;
}

} // namespace parlavent::services
