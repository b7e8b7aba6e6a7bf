#include "localservices/whisper_engine.h"

#include "localservices/whisper_model_file.h"
#include "localservices/window_transcript.h"

#include <ggml-backend.h>
#include <whisper.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

namespace parlavent::services {

namespace {

// whisper.cpp and ggml log every load step; a client has no use for it, and
// what goes wrong is reported in our own words.
void Quiet(ggml_log_level, const char *, void *) {}

// whisper.cpp times its text in centiseconds.
std::int64_t Centiseconds(std::size_t samples) {
  return static_cast<std::int64_t>(samples * 100 / WHISPER_SAMPLE_RATE);
}

#ifdef PARLAVENT_GGML_BACKENDS_FROM_BIN
// ggml's CPU kernels come as one backend per x86 level; ggml loads the best
// one this processor runs. Installed they sit in the services' library
// folder, in the build tree beside the program.
void LoadCpuBackend() {
  static std::once_flag once;
  std::call_once(once, [] {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path bin =
        fs::read_symlink("/proc/self/exe", error).parent_path();
    for (const fs::path &dir :
         {bin / PARLAVENT_GGML_BACKENDS_FROM_BIN, bin / "ggml-backends"}) {
      if (fs::is_directory(dir, error)) {
        ggml_backend_load_all_from_path(dir.c_str());
        if (ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU) != nullptr)
          return;
      }
    }
  });
  if (ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU) == nullptr)
    throw std::runtime_error(
        "whisper.cpp's CPU backends (libggml-cpu-*.so) are missing from "
        "the services' library folder; reinstall parlavent-services");
}
#endif

bool AbortWhenStopping(void *stopping) {
  return static_cast<const std::atomic<bool> *>(stopping)->load();
}

class WhisperRecognizer : public PieceRecognizer {
public:
  WhisperRecognizer(std::shared_ptr<whisper_context> model, int threads,
                    const std::atomic<bool> &stopping)
      : model_(std::move(model)), state_(whisper_init_state(model_.get())),
        stopping_(stopping) {
    if (state_ == nullptr)
      throw std::runtime_error(
          "whisper.cpp could not make a decoding state (out of memory?)");
    params_ = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    // Greedy at temperature 0 and no fallback to sampling: the same audio
    // always gives the same words.
    params_.temperature = 0.0f;
    params_.temperature_inc = 0.0f;
    params_.greedy.best_of = 1;
    params_.n_threads = threads;
    // Each piece on its own: no text carried over from the piece before.
    params_.no_context = true;
    params_.language = "en";
    params_.translate = false;
    params_.suppress_blank = true;
    params_.suppress_nst = true;
    params_.print_progress = false;
    params_.print_realtime = false;
    params_.print_special = false;
    params_.print_timestamps = false;
    // Each token's time, so a window's text can be handed back to the
    // utterances it was joined from where a segment spans a pause. It
    // changes no words and costs little beside the decoding.
    params_.token_timestamps = true;
    params_.abort_callback = AbortWhenStopping;
    params_.abort_callback_user_data =
        const_cast<std::atomic<bool> *>(&stopping_);
  }
  ~WhisperRecognizer() override { whisper_free_state(state_); }

  Utterance recognize(const std::int16_t *samples, std::size_t count) override {
    std::vector<Utterance> heard = recognizeJoined(samples, count, {});
    return heard.empty() ? Utterance{} : std::move(heard.front());
  }

  // One decoding for the whole window, whose words then go to the
  // utterances they were said in. No second try part by part when the
  // window gives no words: whisper.cpp already heard each part with its
  // neighbours around it, and each part alone would cost a full window.
  std::vector<Utterance>
  recognizeJoined(const std::int16_t *samples, std::size_t count,
                  const std::vector<Span> &parts) override {
    audio_.resize(count);
    for (std::size_t i = 0; i < count; ++i)
      audio_[i] = static_cast<float>(samples[i]) / 32768.0f;
    if (whisper_full_with_state(model_.get(), state_, params_, audio_.data(),
                                static_cast<int>(audio_.size())) != 0) {
      if (stopping_)
        throw std::runtime_error("the service is stopping");
      throw std::runtime_error("whisper.cpp could not recognize a piece");
    }
    std::vector<float>().swap(audio_);
    // whisper.cpp pads the window to 30 s, and its times can fall in that
    // padding: a time past the window's audio is held at its end.
    const std::int64_t windowEnd =
        static_cast<std::int64_t>(count) * 100 / WHISPER_SAMPLE_RATE;
    const auto inWindow = [windowEnd](std::int64_t t) {
      return t < 0 ? t : std::min(t, windowEnd); // -1: not known
    };
    const whisper_token eot = whisper_token_eot(model_.get());
    std::vector<TimedSegment> segments;
    const int n = whisper_full_n_segments_from_state(state_);
    for (int s = 0; s < n; ++s) {
      TimedSegment &segment = segments.emplace_back();
      segment.t0 = inWindow(whisper_full_get_segment_t0_from_state(state_, s));
      segment.t1 = inWindow(whisper_full_get_segment_t1_from_state(state_, s));
      const int tokens = whisper_full_n_tokens_from_state(state_, s);
      for (int t = 0; t < tokens; ++t) {
        const whisper_token_data data =
            whisper_full_get_token_data_from_state(state_, s, t);
        if (data.id >= eot)
          continue; // timestamps and other specials
        segment.tokens.push_back(
            {whisper_full_get_token_text_from_state(model_.get(), state_, s, t),
             data.p, inWindow(data.t0), inWindow(data.t1)});
      }
    }
    std::vector<TimeRange> utterances;
    if (parts.size() >= 2) {
      for (const Span &part : parts)
        utterances.push_back(
            {Centiseconds(part.begin), Centiseconds(part.end)});
    }
    return SplitWindowByUtterance(segments, utterances);
  }

private:
  std::shared_ptr<whisper_context> model_;
  whisper_state *state_;
  const std::atomic<bool> &stopping_;
  whisper_full_params params_{};
  std::vector<float> audio_;
};

class WhisperEngine : public SpeechEngine {
public:
  WhisperEngine(std::shared_ptr<whisper_context> model, int threads)
      : model_(std::move(model)), threads_(threads) {}
  std::unique_ptr<PieceRecognizer>
  newRecognizer(const std::atomic<bool> &stopping) override {
    return std::make_unique<WhisperRecognizer>(model_, threads_, stopping);
  }
  // whisper.cpp pads every window to 30 s and pays for all of it: pieces
  // are joined at their pauses into windows of up to 30 s, padding
  // included (a longer stretch is cut at its quietest moment, a pause
  // between utterances), and each window's words go back to its pieces.
  SplitSettings splitSettings() const override {
    SplitSettings s = ServiceSplitSettings();
    s.maxUtteranceSeconds = 29.5;
    s.minUtteranceSeconds = s.maxUtteranceSeconds;
    return s;
  }

private:
  std::shared_ptr<whisper_context> model_;
  int threads_;
};

} // namespace

bool WhisperAvailable() { return true; }

std::string WhisperRunsOn() {
  std::set<std::string> has;
  if (ggml_backend_reg_t cpu = ggml_backend_reg_by_name("CPU")) {
    const auto features = reinterpret_cast<ggml_backend_get_features_t>(
        ggml_backend_reg_get_proc_address(cpu, "ggml_backend_get_features"));
    for (const ggml_backend_feature *f = features ? features(cpu) : nullptr;
         f != nullptr && f->name != nullptr; ++f)
      has.insert(f->name);
  }
  // The best instructions the kernels were built with, by the names
  // processors are sold under.
  std::string level = "generic";
  if (has.count("AMX_INT8"))
    level = "AMX";
  else if (has.count("AVX512"))
    level = "AVX-512";
  else if (has.count("AVX2"))
    level = "x86-64-v3 (AVX2)";
  else if (has.count("AVX"))
    level = "AVX";
  else if (has.count("SSE3"))
    level = "SSE";
  else if (has.count("SVE"))
    level = "SVE";
  else if (has.count("NEON"))
    level = "NEON";
#ifdef PARLAVENT_GGML_BACKENDS_FROM_BIN
  const char *how = "the best of its builds for this processor";
#elif defined(PARLAVENT_WHISPER_NEEDS_AVX2)
  const char *how = "built for every AVX2 processor";
#else
  const char *how = "built for this processor";
#endif
  return std::string("whisper.cpp ") + whisper_version() + " on the CPU's " +
         level + " kernels (" + how + ")";
}

std::shared_ptr<SpeechEngine> LoadWhisperEngine(const std::string &modelPath,
                                                int threads) {
  const auto refuse = [&](const std::string &what) {
    return std::runtime_error("the whisper model " + modelPath + " " + what);
  };
#if defined(PARLAVENT_WHISPER_NEEDS_AVX2) && defined(__x86_64__)
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma") ||
      !__builtin_cpu_supports("f16c"))
    throw std::runtime_error(
        "this build's whisper.cpp needs a processor with AVX2, FMA and F16C "
        "(most made since 2013); this one lacks them");
#endif
  try {
    CheckWhisperModelFile(modelPath);
  } catch (const std::exception &e) {
    throw refuse(e.what());
  }
  whisper_log_set(Quiet, nullptr);
#ifdef PARLAVENT_GGML_BACKENDS_FROM_BIN
  LoadCpuBackend();
#endif
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = false;
  whisper_context *context =
      whisper_init_from_file_with_params_no_state(modelPath.c_str(), params);
  if (context == nullptr)
    throw refuse("could not be loaded by whisper.cpp (not enough memory, or "
                 "a model of a kind this build does not know)");
  std::shared_ptr<whisper_context> model(context, whisper_free);
  return std::make_shared<WhisperEngine>(std::move(model), threads);
}

} // namespace parlavent::services
