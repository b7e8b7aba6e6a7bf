/*
 * Decodes FLAC pulled from a RecordingBytes source through libFLAC's callbacks, mixes each frame's
 * channels down to mono floats, resamples them with soxr to 16 kHz when the first frame's rate
 * differs, and converts them to int16. All callbacks share one Decoding record that holds the read
 * position, the counters, the limits and the failure flags, and OnWrite appends to whatever vector
 * its `out` points at. FlacSpeechReader reads the metadata when it is built, then each next()
 * decodes frames into the caller's block until some samples are made, draining the resampler at
 * the end and turning the flags into one message for the client. DecodeFlacForSpeech just calls
 * next() until it returns false.
 */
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
  const RecordingBytes *source = nullptr;
  std::uint64_t position = 0;
  bool unreadable = false; // the source failed, not the FLAC
  bool streamInfo = false;
  // Used at the end to tell a stream that announced audio but decoded no frame from one that
  // announced none.
  std::uint64_t declaredFrames = 0; // from STREAMINFO, 0 when unknown
  std::uint64_t decodedFrames = 0;
  std::uint64_t decodedSamples = 0; // all channels
  std::uint64_t emitted = 0;        // 16 kHz samples made so far
  std::uint64_t maxSamples = 0;
  // Set once, from the first frame that passes the header checks; later frames go through the same
  // resampler.
  unsigned rate = 0; // of the first frame; the resampler is built for it
  soxr_t resampler = nullptr;
  bool failed = false;
  bool tooLong = false;
  bool tooMany = false; // samples in all channels
  bool tooFast = false;
  std::vector<float> mono;
  std::vector<float> resampled;
  // Points at the caller's block while next() runs and at State::pending otherwise.
  std::vector<std::int16_t> *out = nullptr;

  ~Decoding() {
    if (resampler != nullptr)
      soxr_delete(resampler);
  }
};

std::int16_t ToInt16(float v) {
  // 1.0 gives 32767 and -1.0 gives -32767; the clamp catches overshoot, such as 1.5, which scales
  // to 49150.5 and is held at 32767.
  const float scaled = std::nearbyint(v * 32767.0f);
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

void Emit(Decoding &d, const float *data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    d.out->push_back(ToInt16(data[i]));
  d.emitted += n;
}

// Feeds mono samples through the resampler; data == nullptr drains it.
void Resample(Decoding &d, const float *data, std::size_t n) {
  for (;;) {
    std::size_t used = 0;
    std::size_t made = 0;
    // soxr may take only part of the input and may fill the whole output buffer, so the loop goes
    // on until the input is used up and the output was not full; when neither is taken nor made it
    // stops, so it cannot spin.
    soxr_process(d.resampler, data, n, &used, d.resampled.data(),
                 d.resampled.size(), &made);
    Emit(d, d.resampled.data(), made);
    if (used == 0 && made == 0)
      return;
    if (data != nullptr) {
      data += used;
      n -= used;
      // A full output buffer means more output may be waiting even with no input left, so the loop
      // runs once more.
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
  // At the end n is 0, which reports END_OF_STREAM rather than an empty read.
  const std::size_t n = static_cast<std::size_t>(
      std::min<std::uint64_t>(*bytes, d.source->size() - d.position));
  if (n > 0 &&
      !d.source->read(d.position, reinterpret_cast<char *>(buffer), n)) {
    // `unreadable` keeps a storage failure apart from bad FLAC, for the message chosen in next().
    d.unreadable = d.failed = true;
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  }
  d.position += n;
  *bytes = n;
  return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__bool OnEof(const FLAC__StreamDecoder *, void *user) {
  const auto &d = *static_cast<Decoding *>(user);
  return d.position >= d.source->size();
}

FLAC__StreamDecoderWriteStatus OnWrite(const FLAC__StreamDecoder *,
                                       const FLAC__Frame *frame,
                                       const FLAC__int32 *const buffer[],
                                       void *user) {
  auto &d = *static_cast<Decoding *>(user);
  const unsigned channels = frame->header.channels;
  const unsigned blocksize = frame->header.blocksize;
  const unsigned bits = frame->header.bits_per_sample;
  // The scale below shifts by bits - 1, so only frames of 4 to 32 bits are mixed; other frames are
  // skipped without an error.
  if (channels == 0 || bits < 4 || bits > 32)
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  if (d.rate == 0) {
    d.rate = frame->header.sample_rate;
    if (d.rate < 1000) {
      d.failed = true;
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    if (d.rate > kMaxInputRate) {
      d.tooFast = d.failed = true;
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // At exactly 16 kHz no resampler is built and the mono samples are emitted as they are.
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
  // Tiny frames of silence can hold hours: count before any work.
  d.decodedFrames += blocksize;
  d.decodedSamples += std::uint64_t{blocksize} * channels;
  // With the default limit of 230,400,000 samples (four hours at 16 kHz), 48 kHz input stops after
  // 691,200,000 frames; `emitted` also counts the resampler's output.
  if (d.decodedFrames * kSpeechRate / d.rate > d.maxSamples ||
      d.emitted > d.maxSamples) {
    d.tooLong = d.failed = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  // At 48 kHz in two channels, four hours is 1,382,400,000 samples, which is exactly maxSamples
  // times 6.
  if (d.decodedSamples > d.maxSamples * kInputSamplesPerSpeechSample) {
    d.tooMany = d.failed = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  // Mix the channels down and scale to [-1, 1).
  const float scale = 1.0f / static_cast<float>(1u << (bits - 1)) /
                      static_cast<float>(channels);
  d.mono.assign(blocksize, 0.0f);
  for (unsigned c = 0; c < channels; ++c) {
    for (unsigned i = 0; i < blocksize; ++i)
      d.mono[i] += static_cast<float>(buffer[c][i]) * scale;
  }
  if (d.resampler != nullptr) {
    // Room for one frame's output plus slack: 4096 frames at 44,100 Hz give 1486 + 256 = 1742
    // floats; the buffer only ever grows.
    const std::size_t room =
        static_cast<std::size_t>(blocksize * double(kSpeechRate) / d.rate) +
        256;
    if (d.resampled.size() < room)
      d.resampled.resize(room);
    if (d.resampled.empty())
      d.resampled.resize(4096);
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

// `memory` owns the bytes when the reader was built from a string_view, so that d.source stays
// valid; `pending` keeps samples written while no block is being filled, and next() hands them out
// first.
struct FlacSpeechReader::State {
  DecoderPtr decoder{nullptr, &FLAC__stream_decoder_delete};
  std::unique_ptr<MemoryBytes> memory; // when reading from memory
  Decoding d;
  std::vector<std::int16_t> pending;
  bool ended = false;
};

FlacSpeechReader::FlacSpeechReader(std::string_view bytes,
                                   std::uint64_t maxSamples)
    : state_(std::make_unique<State>()) {
  // Must be set before open(), which takes the address of the bytes.
  state_->memory = std::make_unique<MemoryBytes>(bytes);
  open(*state_->memory, maxSamples);
}

FlacSpeechReader::FlacSpeechReader(const RecordingBytes &bytes,
                                   std::uint64_t maxSamples)
    : state_(std::make_unique<State>()) {
  open(bytes, maxSamples);
}

void FlacSpeechReader::open(const RecordingBytes &bytes,
                            std::uint64_t maxSamples) {
  State &s = *state_;
  s.d.source = &bytes;
  s.decoder.reset(FLAC__stream_decoder_new());
  if (!s.decoder) {
    error_ = "out of memory";
    s.ended = true;
    return;
  }
  s.d.maxSamples = maxSamples;
  s.d.out = &s.pending;
  FLAC__stream_decoder_set_md5_checking(s.decoder.get(), false);
  if (FLAC__stream_decoder_init_stream(
          s.decoder.get(), OnRead, nullptr, nullptr, nullptr, OnEof, OnWrite,
          OnMetadata, OnError, &s.d) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    error_ = kNotFlac;
    s.ended = true;
    return;
  }
  // The stream must start as FLAC does; without that the decoder would
  // hunt through any bytes for something frame-like.
  if (!FLAC__stream_decoder_process_until_end_of_metadata(s.decoder.get()) ||
      !s.d.streamInfo) {
    error_ = kNotFlac;
    s.ended = true;
  }
}

FlacSpeechReader::~FlacSpeechReader() = default;

bool FlacSpeechReader::next(std::vector<std::int16_t> &block) {
  State &s = *state_;
  block.clear();
  // Samples kept in pending are returned before any new frame is decoded.
  s.pending.swap(block);
  // One frame per pass, because a frame may yield no samples: a skipped frame, or resampler output
  // that is still held back.
  while (block.empty() && !s.ended) {
    s.d.out = &block;
    const bool going = FLAC__stream_decoder_process_single(s.decoder.get());
    const auto where = FLAC__stream_decoder_get_state(s.decoder.get());
    if (s.d.failed || !going || where == FLAC__STREAM_DECODER_END_OF_STREAM ||
        where == FLAC__STREAM_DECODER_ABORTED) {
      s.ended = true;
      FLAC__stream_decoder_finish(s.decoder.get());
      // Every limit sets `failed` too, so the specific flags are checked first and only the first
      // match gives the message.
      if (s.d.unreadable) {
        error_ = "The service cannot read back the recording it stored.";
      } else if (s.d.tooFast) {
        error_ = "Audio at " + std::to_string(s.d.rate) +
                 " Hz is faster than the " + std::to_string(kMaxInputRate) +
                 " Hz the service takes.";
      } else if (s.d.tooMany) {
        // With the default limit, 230,400,000 / 16,000 / 60 gives 240 minutes.
        error_ = "Audio holds more samples than the service decodes in one "
                 "request (" +
                 std::to_string(s.d.maxSamples / kSpeechRate / 60) +
                 " minutes at 48000 Hz in two channels, or as many).";
      } else if (s.d.tooLong) {
        error_ = "Audio is longer than the " +
                 std::to_string(s.d.maxSamples / kSpeechRate / 60) +
                 " minutes the service takes in one request.";
      } else if (s.d.failed ||
                 (s.d.declaredFrames > 0 && s.d.decodedFrames == 0)) {
        error_ = kNotFlac;
      } else if (s.d.resampler != nullptr) {
        // Only on a clean end is the resampler's buffered tail drained into the block.
        Resample(s.d, nullptr, 0);
      }
    }
  }
  // Output made outside next() lands in pending again.
  s.d.out = &s.pending;
  // On any error the block is returned empty along with false.
  if (!error_.empty()) {
    block.clear();
    return false;
  }
  return !block.empty();
}

std::uint64_t FlacSpeechReader::samplesRead() const {
  return state_->d.emitted;
}

DecodedAudio DecodeFlacForSpeech(std::string_view bytes,
                                 std::uint64_t maxSamples) {
  DecodedAudio result;
  FlacSpeechReader reader(bytes, maxSamples);
  std::vector<std::int16_t> block;
  while (reader.next(block))
    result.samples.insert(result.samples.end(), block.begin(), block.end());
  result.error = reader.error();
  // On an error no partial audio is returned.
  if (!result.error.empty())
    result.samples.clear();
  return result;
}

} // namespace parlavent::services
