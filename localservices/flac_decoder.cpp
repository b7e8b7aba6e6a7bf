#include "localservices/flac_decoder.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace parlavent::services {

namespace {

struct MemoryFile {
  std::string_view bytes;
  sf_count_t position = 0;
};

sf_count_t MemLength(void *user) {
  return static_cast<sf_count_t>(static_cast<MemoryFile *>(user)->bytes.size());
}

sf_count_t MemSeek(sf_count_t offset, int whence, void *user) {
  auto *f = static_cast<MemoryFile *>(user);
  sf_count_t base = 0;
  if (whence == SEEK_CUR)
    base = f->position;
  else if (whence == SEEK_END)
    base = static_cast<sf_count_t>(f->bytes.size());
  const sf_count_t target = base + offset;
  if (target < 0 || target > static_cast<sf_count_t>(f->bytes.size()))
    return -1;
  f->position = target;
  return f->position;
}

sf_count_t MemRead(void *ptr, sf_count_t count, void *user) {
  auto *f = static_cast<MemoryFile *>(user);
  const sf_count_t left = static_cast<sf_count_t>(f->bytes.size()) - f->position;
  const sf_count_t n = std::clamp<sf_count_t>(count, 0, left);
  std::memcpy(ptr, f->bytes.data() + f->position, static_cast<std::size_t>(n));
  f->position += n;
  return n;
}

sf_count_t MemWrite(const void *, sf_count_t, void *) { return 0; }

sf_count_t MemTell(void *user) {
  return static_cast<MemoryFile *>(user)->position;
}

std::int16_t ToInt16(float v) {
  const float scaled = std::nearbyint(v * 32767.0f);
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

// The FLAC stream marker, after an optional ID3v2 tag.
bool LooksLikeFlac(std::string_view bytes) {
  std::size_t start = 0;
  if (bytes.size() >= 10 && bytes.substr(0, 3) == "ID3") {
    const auto b = [&](std::size_t i) {
      return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i]));
    };
    start = 10 + ((b(6) & 0x7F) << 21 | (b(7) & 0x7F) << 14 |
                  (b(8) & 0x7F) << 7 | (b(9) & 0x7F));
  }
  return bytes.size() >= start + 4 && bytes.substr(start, 4) == "fLaC";
}

using SndFilePtr = std::unique_ptr<SNDFILE, decltype(&sf_close)>;
using SoxrPtr = std::unique_ptr<soxr, decltype(&soxr_delete)>;

} // namespace

DecodedAudio DecodeFlacForSpeech(std::string_view bytes) {
  DecodedAudio result;
  const std::string notFlac =
      "unable to transcode data stream audio/flac -> audio/x-float-array";
  if (!LooksLikeFlac(bytes)) {
    result.error = notFlac;
    return result;
  }
  MemoryFile memory{bytes, 0};
  SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
  SF_INFO info{};
  SndFilePtr file(sf_open_virtual(&io, SFM_READ, &info, &memory), &sf_close);
  if (!file || (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC ||
      info.channels < 1 || info.samplerate < 1000) {
    result.error = notFlac;
    return result;
  }

  const int channels = info.channels;
  const double inRate = info.samplerate;
  SoxrPtr resampler(nullptr, &soxr_delete);
  if (info.samplerate != kSpeechRate) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t spec =
        soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
    resampler.reset(soxr_create(inRate, kSpeechRate, 1, &error, &spec,
                                &quality, nullptr));
    if (error != nullptr || !resampler) {
      result.error = "cannot resample audio of " +
                     std::to_string(info.samplerate) + " Hz";
      return result;
    }
  }

  if (info.frames > 0) {
    result.samples.reserve(static_cast<std::size_t>(
        static_cast<double>(info.frames) * kSpeechRate / inRate + 1024));
  }
  constexpr sf_count_t chunk = 16384;
  std::vector<float> interleaved(static_cast<std::size_t>(chunk) * channels);
  std::vector<float> mono(chunk);
  std::vector<float> resampled(
      static_cast<std::size_t>(chunk * kSpeechRate / inRate) + 256);
  const auto emit = [&](const float *data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      result.samples.push_back(ToInt16(data[i]));
  };
  const auto resample = [&](const float *data, std::size_t n) {
    // data == nullptr flushes the resampler's tail.
    for (;;) {
      std::size_t used = 0;
      std::size_t made = 0;
      soxr_process(resampler.get(), data, n, &used, resampled.data(),
                   resampled.size(), &made);
      emit(resampled.data(), made);
      if (used == 0 && made == 0)
        return;
      if (data != nullptr) {
        data += used;
        n -= used;
        if (n == 0 && made < resampled.size())
          return;
      } else if (made == 0) {
        return;
      }
    }
  };

  sf_count_t total = 0;
  for (;;) {
    const sf_count_t got = sf_readf_float(file.get(), interleaved.data(), chunk);
    if (got <= 0)
      break;
    total += got;
    for (sf_count_t i = 0; i < got; ++i) {
      float sum = 0.0f;
      for (int c = 0; c < channels; ++c)
        sum += interleaved[static_cast<std::size_t>(i * channels + c)];
      mono[static_cast<std::size_t>(i)] = sum / static_cast<float>(channels);
    }
    if (resampler)
      resample(mono.data(), static_cast<std::size_t>(got));
    else
      emit(mono.data(), static_cast<std::size_t>(got));
  }
  if (resampler)
    resample(nullptr, 0);
  if (total == 0 && info.frames != 0) {
    result.samples.clear();
    result.error = notFlac;
  }
  return result;
}

} // namespace parlavent::services
