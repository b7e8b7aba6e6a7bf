// Processor time per second of audio and peak memory of one recognizer of
// parlavent-services on one decoder, as the service runs it: the recording
// split at its pauses into windows of at most 30 s, each recognized in turn.
//
//   recognizer_speed [--whisper MODEL [--threads N]] RAW SECONDS
//
// RAW holds 16 kHz mono 16-bit samples; the first SECONDS of it are used.
// Without --whisper, pocketsphinx with the service's settings.
#include "localservices/recognizer_pool.h"
#include "localservices/utterance_splitter.h"
#include "localservices/whisper_engine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

} // namespace

int main(int argc, char **argv) {
  std::string model;
  int threads = 1;
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    const std::string name = argv[i];
    if (name == "--whisper")
      model = argv[i + 1];
    else if (name == "--threads")
      threads = std::atoi(argv[i + 1]);
  }
  if (argc - i != 2) {
    std::fprintf(stderr,
                 "usage: %s [--whisper MODEL [--threads N]] RAW "
                 "SECONDS\n",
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
    const double loadStart = CpuSeconds();
    std::unique_ptr<RecognizerPool> pool =
        model.empty() ? std::make_unique<RecognizerPool>(1)
                      : std::make_unique<RecognizerPool>(
                            1, LoadWhisperEngine(model, threads));
    const double loaded = CpuSeconds();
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
