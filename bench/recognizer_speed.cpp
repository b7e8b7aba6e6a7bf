// Processor time per second of audio and peak memory of one recognizer of
// parlavent-services on one decoder, as the service runs it: the recording
// split at its pauses into windows of at most 30 s, each recognized in turn.
//
//   recognizer_speed [--whisper MODEL [--threads N] [--token-cost]] RAW SECONDS
//
// RAW holds 16 kHz mono 16-bit samples; the first SECONDS of it are used.
// Without --whisper, pocketsphinx with the service's settings.
//
// --token-cost measures whisper.cpp's decoder alone: processor time per
// token, one token at a time after the first 30 s are encoded, as greedy
// decoding runs it. A model with random weights writes few tokens, so this
// is what tells its time from a real model's, which writes many more.
#include "localservices/recognizer_pool.h"
#include "localservices/utterance_splitter.h"
#include "localservices/whisper_engine.h"

#if __has_include(<whisper.h>)
#include <whisper.h>
#define HAVE_WHISPER 1
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>

using namespace parlavent::services;

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long PeakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::atol(line.c_str() + 6);
  return 0;
}

#ifdef HAVE_WHISPER
void Quiet(ggml_log_level, const char *, void *) {}

// Processor seconds per decoded token over `tokens` tokens after one
// encoded window (the cache grows as in a window's decoding), and the
// window's own (its spectrum and encoder) in encodeSeconds.
double TokenCost(const std::string &model, int threads,
                 const std::vector<std::int16_t> &samples, int tokens,
                 double &encodeSeconds) {
  whisper_log_set(Quiet, nullptr);
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = false;
  whisper_context *ctx =
      whisper_init_from_file_with_params_no_state(model.c_str(), params);
  whisper_state *state = ctx ? whisper_init_state(ctx) : nullptr;
  if (state == nullptr)
    throw std::runtime_error("cannot load " + model);
  std::vector<float> pcm(std::min<std::size_t>(samples.size(), 30 * 16000));
  for (std::size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = samples[i] / 32768.0f;
  const double encodeStart = CpuSeconds();
  if (whisper_pcm_to_mel_with_state(ctx, state, pcm.data(),
                                    static_cast<int>(pcm.size()), threads) ||
      whisper_encode_with_state(ctx, state, 0, threads))
    throw std::runtime_error("whisper.cpp could not encode");
  encodeSeconds = CpuSeconds() - encodeStart;
  whisper_token token = whisper_token_sot(ctx);
  if (whisper_decode_with_state(ctx, state, &token, 1, 0, threads))
    throw std::runtime_error("whisper.cpp could not decode");
  // Which token is fed changes nothing in the work; ordinary word tokens.
  const double start = CpuSeconds();
  for (int i = 0; i < tokens; ++i) {
    token = 300 + i;
    if (whisper_decode_with_state(ctx, state, &token, 1, i + 1, threads))
      throw std::runtime_error("whisper.cpp could not decode");
  }
  const double cost = (CpuSeconds() - start) / tokens;
  whisper_free_state(state);
  whisper_free(ctx);
  return cost;
}
#endif

} // namespace

int main(int argc, char **argv) {
  std::string model;
  int threads = 1;
  bool tokenCost = false;
  int i = 1;
  while (i + 1 < argc && argv[i][0] == '-') {
    const std::string name = argv[i];
    if (name == "--token-cost") {
      tokenCost = true;
      ++i;
      continue;
    }
    if (name == "--whisper")
      model = argv[i + 1];
    else if (name == "--threads")
      threads = std::atoi(argv[i + 1]);
    i += 2;
  }
  if (argc - i != 2) {
    std::fprintf(stderr,
                 "usage: %s [--whisper MODEL [--threads N] [--token-cost]] "
                 "RAW SECONDS\n",
                 argv[0]);
    return 2;
  }
  std::ifstream in(argv[i], std::ios::binary);
  const auto seconds = std::atol(argv[i + 1]);
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds) * 16000);
  in.read(reinterpret_cast<char *>(samples.data()),
          static_cast<std::streamsize>(samples.size() * 2));
  samples.resize(static_cast<std::size_t>(in.gcount()) / 2);
  const double audio = samples.size() / 16000.0;

  try {
    if (tokenCost) {
#ifdef HAVE_WHISPER
      const int tokens = 100;
      double encode = 0;
      const double perToken =
          TokenCost(model, threads, samples, tokens, encode);
      std::printf("encoder_cpu_s_per_window=%.2f "
                  "decoder_cpu_ms_per_token=%.2f over %d tokens\n",
                  encode, 1000 * perToken, tokens);
      return 0;
#else
      throw std::runtime_error("this build has no whisper.cpp");
#endif
    }
    const double loadStart = CpuSeconds();
    std::unique_ptr<RecognizerPool> pool =
        model.empty() ? std::make_unique<RecognizerPool>(1)
                      : std::make_unique<RecognizerPool>(
                            1, LoadWhisperEngine(model, threads));
    const double loaded = CpuSeconds();
    if (!model.empty())
      std::fprintf(stderr, "recognizer: %s\n", WhisperRunsOn().c_str());
    const std::vector<Span> spans =
        SplitAtPauses(samples.data(), samples.size(), pool->splitSettings());
    const auto wallStart = std::chrono::steady_clock::now();
    const std::vector<Utterance> heard = pool->recognize(samples, spans);
    const double cpu = CpuSeconds() - loaded;
    const double wall = std::chrono::duration<double>(
                            std::chrono::steady_clock::now() - wallStart)
                            .count();
    std::size_t characters = 0;
    for (const auto &u : heard)
      characters += u.transcript.size();
    std::printf("audio_s=%.0f windows=%zu load_cpu_s=%.2f cpu_s=%.1f "
                "wall_s=%.1f cpu_per_audio_s=%.3f peak_mb=%.0f "
                "chars_per_min=%.0f\n",
                audio, spans.size(), loaded - loadStart, cpu, wall, cpu / audio,
                PeakKb() / 1024.0, characters / (audio / 60.0));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "recognizer_speed: %s\n", e.what());
    return 1;
  }
  return 0;
}
