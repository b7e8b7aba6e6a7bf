#include "localservices/speech_synthesizer.h"

#include "localservices/mp3_encoder.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <thread>
#include <vector>

namespace parlavent::services {

namespace {

constexpr int kBitrate = 48;            // kbit/s, mono speech
constexpr int kChunkMilliseconds = 500; // audio handed over per callback
constexpr std::size_t kMaxQueuedChunks = 64;

// Audio on its way from espeak-ng to the encoder thread. Bounded, so a
// long text cannot pile up its whole waveform in memory.
class ChunkQueue {
public:
  void push(std::vector<std::int16_t> chunk) {
    std::unique_lock lock(mutex_);
    roomy_.wait(lock, [&] { return chunks_.size() < kMaxQueuedChunks; });
    chunks_.push_back(std::move(chunk));
    ready_.notify_one();
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_one();
  }
  // The audio could not all be handed over: the result must not be used.
  void fail() noexcept { failed_ = true; }
  bool failed() const { return failed_; }
  // False once the queue is closed and empty.
  bool pop(std::vector<std::int16_t> &chunk) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !chunks_.empty(); });
    if (chunks_.empty())
      return false;
    chunk = std::move(chunks_.front());
    chunks_.pop_front();
    roomy_.notify_one();
    return true;
  }

private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable roomy_;
  std::deque<std::vector<std::int16_t>> chunks_;
  bool closed_ = false;
  std::atomic<bool> failed_{false};
};

// Set when the service stops; espeak-ng has one engine per process.
std::atomic<bool> cancelled{false};

// Called from espeak-ng's C code: no exception may leave it. Returning 1
// asks the engine to stop this text.
int OnAudio(short *wav, int count, espeak_EVENT *events) noexcept {
  if (wav == nullptr || count <= 0 || events == nullptr)
    return 0;
  auto *queue = static_cast<ChunkQueue *>(events->user_data);
  if (queue == nullptr)
    return 0;
  if (cancelled) {
    queue->fail();
    return 1;
  }
  try {
    queue->push(std::vector<std::int16_t>(wav, wav + count));
    return 0;
  } catch (...) {
    queue->fail();
    return 1;
  }
}

} // namespace

SpeechSynthesizer::SpeechSynthesizer() {
  espeak_ng_InitializePath(nullptr);
  espeak_ng_STATUS status = espeak_ng_Initialize(nullptr);
  if (status == ENS_OK)
    status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS,
                                        kChunkMilliseconds, nullptr);
  if (status != ENS_OK) {
    char message[512];
    espeak_ng_GetStatusCodeMessage(status, message, sizeof message);
    throw std::runtime_error(std::string("cannot start espeak-ng: ") + message);
  }
  espeak_SetSynthCallback(OnAudio);
  sampleRate_ = espeak_ng_GetSampleRate();
}

SpeechSynthesizer::~SpeechSynthesizer() { espeak_ng_Terminate(); }

void SpeechSynthesizer::cancel() { cancelled = true; }

std::string SpeechSynthesizer::EngineVoice(const std::string &serviceVoice) {
  // espeak-ng's "es" is a male Castilian voice.
  static const std::pair<const char *, const char *> voices[] = {
      {"es-ES_EnriqueV3Voice", "es"},    {"es-ES_EnriqueVoice", "es"},
      {"es-ES_LauraV3Voice", "es+f3"},   {"es-ES_LauraVoice", "es+f3"},
      {"en-US_MichaelV3Voice", "en-us"}, {"en-US_MichaelVoice", "en-us"},
  };
  for (const auto &[service, engine] : voices) {
    if (serviceVoice == service)
      return engine;
  }
  return {};
}

namespace {

void PutLittleEndian(std::string &out, std::size_t at, std::uint32_t value,
                     int bytes) {
  for (int i = 0; i < bytes; ++i)
    out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A canonical 44-byte WAV header for mono 16-bit samples.
std::string WavHeader(int rate, std::size_t dataBytes) {
  std::string h = "RIFF....WAVEfmt ....................data....";
  PutLittleEndian(h, 4, static_cast<std::uint32_t>(36 + dataBytes), 4);
  PutLittleEndian(h, 16, 16, 4);
  PutLittleEndian(h, 20, 1, 2); // PCM
  PutLittleEndian(h, 22, 1, 2); // mono
  PutLittleEndian(h, 24, static_cast<std::uint32_t>(rate), 4);
  PutLittleEndian(h, 28, static_cast<std::uint32_t>(rate * 2), 4);
  PutLittleEndian(h, 32, 2, 2);
  PutLittleEndian(h, 34, 16, 2);
  PutLittleEndian(h, 40, static_cast<std::uint32_t>(dataBytes), 4);
  return h;
}

// espeak-ng's usual pace, and the range it can speak at.
constexpr int kWordsPerMinute = 175;
constexpr int kSlowestRate = 80;
constexpr int kFastestRate = 450;

} // namespace

std::optional<std::string>
SpeechSynthesizer::synthesize(const std::string &serviceVoice,
                              const std::string &text, bool wav, double speed) {
  const std::string voice = EngineVoice(serviceVoice);
  if (voice.empty() || cancelled)
    return std::nullopt;
  Mp3Encoder encoder(sampleRate_, kBitrate);
  if (!wav && !encoder.ok())
    return std::nullopt;
  std::string pcm;

  ChunkQueue queue;
  // Keeps taking chunks after a failure, so the engine never waits on a
  // full queue.
  std::thread encoding([&] {
    std::vector<std::int16_t> chunk;
    while (queue.pop(chunk)) {
      if (queue.failed())
        continue;
      try {
        if (wav) {
          for (const std::int16_t sample : chunk) {
            const auto u = static_cast<std::uint16_t>(sample);
            pcm += static_cast<char>(u & 0xFF);
            pcm += static_cast<char>(u >> 8);
          }
          continue;
        }
        encoder.encode(chunk.data(), chunk.size());
      } catch (...) {
        queue.fail();
      }
    }
  });
  espeak_ng_STATUS status = ENS_OK;
  {
    std::lock_guard lock(engine_);
    status = espeak_ng_SetVoiceByName(voice.c_str());
    const int rate = std::clamp(static_cast<int>(kWordsPerMinute * speed + 0.5),
                                kSlowestRate, kFastestRate);
    if (status == ENS_OK)
      status = espeak_ng_SetParameter(espeakRATE, rate, 0);
    if (status == ENS_OK) {
      status =
          espeak_ng_Synthesize(text.c_str(), text.size() + 1, 0, POS_CHARACTER,
                               0, espeakCHARS_UTF8, nullptr, &queue);
    }
    // The next text starts at the usual pace whatever this one asked.
    espeak_ng_SetParameter(espeakRATE, kWordsPerMinute, 0);
  }
  queue.close();
  encoding.join();
  if (status != ENS_OK || queue.failed())
    return std::nullopt;
  if (wav)
    return WavHeader(sampleRate_, pcm.size()) + pcm;
  return encoder.finish();
}

} // namespace parlavent::services
