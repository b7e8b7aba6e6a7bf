#include "localservices/apertium_translator.h"

#include "localservices/apertium_stream.h"
#include "localservices/child_pipeline.h"
#include "localservices/english_readings.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>

namespace parlavent::services {

namespace {

// Service model ids and the Apertium pairs behind them.
const std::pair<const char *, const char *> kModels[] = {
    {"en-es", "eng-spa"},
    {"es-en", "spa-eng"},
};

using Stages = std::vector<std::vector<std::string>>;
using Clock = std::chrono::steady_clock;

std::optional<std::string> Finish(const PipelineResult &run, bool *timedOut) {
  if (timedOut != nullptr)
    *timedOut = run.timedOut;
  if (!run.ok)
    return std::nullopt;
  return TidyTranslation(run.output);
}

// Where English is looked at before the tagger: the stages split there, or
// end() when the pair has no tagger to split at.
Stages::const_iterator TaggerOf(const std::string &modelId,
                                const Stages &stages) {
  if (modelId.rfind("en-", 0) != 0)
    return stages.end();
  const auto tagger = std::find_if(stages.begin(), stages.end(),
                                   [](const std::vector<std::string> &stage) {
                                     return stage.front() == "apertium-tagger";
                                   });
  return tagger == stages.begin() ? stages.end() : tagger;
}

} // namespace

// One translation's warm programs: the pair's stages, in two parts for
// English (the readings are chosen between them).
struct WarmSet {
  std::vector<std::unique_ptr<WarmPipeline>> parts;
  Clock::time_point idleSince;
};

class WarmPipelines {
public:
  WarmPipelines(unsigned most) : most_(most) {}
  ~WarmPipelines() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (reaper_.joinable())
      reaper_.join();
  }

  void add(const std::string &modelId, std::vector<Stages> parts) {
    models_[modelId].parts = std::move(parts);
  }
  bool has(const std::string &modelId) const {
    return models_.count(modelId) > 0;
  }
  std::uint64_t next() { return ++sequence_; }

  // A set for one translation: an idle one, a new one while fewer than
  // the most run, or the first one given back. Null when none is there by
  // the deadline (*timedOut) or a new one cannot start (*failure).
  std::unique_ptr<WarmSet> take(const std::string &modelId,
                                Clock::time_point deadline, bool *timedOut,
                                std::string *failure) {
    Model &model = models_.at(modelId);
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!model.idle.empty()) {
        auto set = std::move(model.idle.back());
        model.idle.pop_back();
        return set;
      }
      // A set being prepared is as good as idle: wait for it.
      if (model.live < most_ && !model.preparing)
        break;
      if (changed_.wait_until(lock, deadline) == std::cv_status::timeout &&
          Clock::now() >= deadline) {
        *timedOut = true;
        *failure = "the translation took too long and was stopped";
        return nullptr;
      }
    }
    ++model.live;
    startReaper();
    lock.unlock();
    auto set = start(model, failure);
    if (!set) {
      {
        std::lock_guard relock(mutex_);
        --model.live;
      }
      changed_.notify_all();
    }
    return set;
  }

  // A set started in the background when the model has none.
  void prepare(const std::string &modelId) {
    const auto it = models_.find(modelId);
    if (it == models_.end())
      return;
    {
      std::lock_guard lock(mutex_);
      Model &model = it->second;
      if (model.live > 0 || stopping_)
        return;
      ++model.live;
      model.preparing = true;
      startReaper(); // which starts it
    }
    changed_.notify_all();
  }

  // Back for the next translation, or ended when it failed.
  void giveBack(const std::string &modelId, std::unique_ptr<WarmSet> set,
                bool good) {
    Model &model = models_.at(modelId);
    {
      std::lock_guard lock(mutex_);
      if (good && !stopping_) {
        set->idleSince = Clock::now();
        model.idle.push_back(std::move(set));
      } else {
        --model.live;
      }
    }
    changed_.notify_all();
    set.reset(); // outside the lock: ending the programs waits for them
  }

private:
  struct Model {
    std::vector<Stages> parts;
    std::vector<std::unique_ptr<WarmSet>> idle;
    unsigned live = 0;
    bool preparing = false;
  };

  // Programs for one translation; null when one cannot start (*failure).
  static std::unique_ptr<WarmSet> start(const Model &model,
                                        std::string *failure) {
    auto set = std::make_unique<WarmSet>();
    for (const auto &stages : model.parts) {
      set->parts.push_back(std::make_unique<WarmPipeline>(stages));
      if (!set->parts.back()->usable()) {
        *failure = set->parts.back()->failure();
        return nullptr;
      }
    }
    return set;
  }

  // With the lock held.
  void startReaper() {
    if (!reaper_.joinable())
      reaper_ = std::thread([this] { reap(); });
  }

  // Starts the sets asked for by prepare() and ends sets left idle for
  // kWarmIdleLife.
  void reap() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      const auto wanted =
          std::find_if(models_.begin(), models_.end(), [](const auto &entry) {
            return entry.second.preparing;
          });
      if (wanted != models_.end()) {
        Model &model = wanted->second;
        lock.unlock();
        std::string failure;
        auto set = start(model, &failure);
        lock.lock();
        model.preparing = false;
        if (set && !stopping_) {
          set->idleSince = Clock::now();
          model.idle.push_back(std::move(set));
        } else {
          --model.live;
        }
        changed_.notify_all();
        if (set) {
          // Stopping: ended outside the lock.
          lock.unlock();
          set.reset();
          lock.lock();
        }
        continue;
      }
      std::vector<std::unique_ptr<WarmSet>> ended;
      auto wake = Clock::time_point::max();
      for (auto &[id, model] : models_) {
        for (auto it = model.idle.begin(); it != model.idle.end();) {
          const auto end = (*it)->idleSince + kWarmIdleLife;
          if (end <= Clock::now()) {
            ended.push_back(std::move(*it));
            it = model.idle.erase(it);
            --model.live;
          } else {
            wake = std::min(wake, end);
            ++it;
          }
        }
      }
      if (!ended.empty()) {
        lock.unlock();
        ended.clear();
        lock.lock();
        changed_.notify_all();
        continue;
      }
      if (wake == Clock::time_point::max())
        changed_.wait(lock);
      else
        changed_.wait_until(lock, wake);
    }
  }

  const unsigned most_;
  std::map<std::string, Model> models_; // fixed after construction
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread reaper_;
  std::atomic<std::uint64_t> sequence_{0};
  bool stopping_ = false;
};

Stages NullFlushStages(const Stages &stages) {
  // Apertium's stream programs known to flush at each null with -z.
  static const std::string_view kKnown[] = {
      "lt-proc",           "apertium-tagger",     "apertium-pretransfer",
      "apertium-transfer", "apertium-interchunk", "apertium-postchunk",
      "lrx-proc"};
  Stages out;
  for (const auto &stage : stages) {
    if (stage.empty() || std::find(std::begin(kKnown), std::end(kKnown),
                                   stage.front()) == std::end(kKnown))
      return {};
    out.push_back(stage);
    out.back().insert(out.back().begin() + 1, "-z");
  }
  return out;
}

std::vector<std::vector<std::string>> ParseModeLine(const std::string &line) {
  std::vector<std::vector<std::string>> programs(1);
  std::string word;
  bool inWord = false;
  bool quoted = false;
  bool usable = true;
  const auto finishWord = [&] {
    if (!inWord)
      return;
    if (word == "$1")
      programs.back().push_back("-n");
    else if (word != "$2")
      programs.back().push_back(word);
    word.clear();
    inWord = false;
  };
  for (const char c : line) {
    if (quoted) {
      if (c == '\'')
        quoted = false;
      else
        word += c;
    } else if (c == '\'') {
      quoted = true;
      inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      finishWord();
    } else if (c == '|') {
      finishWord();
      usable = usable && !programs.back().empty();
      programs.emplace_back();
    } else {
      // Shell syntax beyond quotes, pipes and the placeholders $1 and $2
      // is not ours to run.
      if (std::string_view("\"\\`;&<>(){}*?").find(c) != std::string_view::npos)
        usable = false;
      word += c;
      inWord = true;
    }
  }
  finishWord();
  if (quoted || !usable || programs.back().empty())
    return {};
  for (const auto &program : programs) {
    for (const auto &arg : program) {
      if (arg.find('$') != std::string::npos)
        return {};
    }
  }
  return programs;
}

bool AddWordChoices(std::vector<std::vector<std::string>> &stages,
                    const std::string &rules) {
  using Stage = std::vector<std::string>;
  auto at = std::find_if(stages.begin(), stages.end(), [](const Stage &s) {
    return !s.empty() && s.front() == "lrx-proc";
  });
  if (at == stages.end())
    at = std::find_if(stages.begin(), stages.end(), [](const Stage &s) {
      return !s.empty() && s.front() == "lt-proc" &&
             std::find(s.begin(), s.end(), "-b") != s.end();
    });
  if (at == stages.end())
    return false;
  stages.insert(at + 1, {"lrx-proc", rules});
  return true;
}

std::string TidyTranslation(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  bool blank = false;
  for (const char c : text) {
    if (c == ' ' || c == '\t') {
      blank = true;
      continue;
    }
    if (blank && !out.empty() && out.back() != '\n' && c != '\n')
      out += ' ';
    blank = false;
    out += c;
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  std::size_t start = 0;
  while (start < out.size() && (out[start] == '\n' || out[start] == ' '))
    ++start;
  return out.substr(start);
}

ApertiumTranslator::ApertiumTranslator(std::string modesDir,
                                       std::chrono::milliseconds timeout,
                                       std::string wordChoices, unsigned warm)
    : timeout_(timeout) {
  if (warm > 0)
    warm_ = std::make_unique<WarmPipelines>(warm);
  std::error_code error;
  const bool haveChoices = !wordChoices.empty() &&
                           std::filesystem::is_regular_file(wordChoices, error);
  for (const auto &[model, pair] : kModels) {
    std::ifstream file(modesDir + "/" + pair + ".mode");
    if (!file)
      continue;
    std::stringstream text;
    text << file.rdbuf();
    auto stages = ParseModeLine(text.str());
    if (stages.empty())
      continue;
    if (haveChoices && std::string_view(model) == "en-es")
      choosesWords_ = AddWordChoices(stages, wordChoices);
    if (warm_) {
      // Apertium's text deformatter drops nulls: the service does its
      // work, and the reformatter's, itself around the warm stages.
      const Stages flushing = NullFlushStages(stages);
      if (!flushing.empty()) {
        const auto tagger = TaggerOf(model, flushing);
        std::vector<Stages> parts{{flushing.cbegin(), tagger}};
        if (tagger != flushing.end())
          parts.push_back({tagger, flushing.cend()});
        warm_->add(model, std::move(parts));
      }
    }
    std::vector<std::vector<std::string>> pipeline;
    pipeline.push_back({"apertium-destxt"});
    for (auto &stage : stages)
      pipeline.push_back(std::move(stage));
    pipeline.push_back({"apertium-retxt"});
    pipelines_[model] = std::move(pipeline);
  }
}

ApertiumTranslator::~ApertiumTranslator() = default;
ApertiumTranslator::ApertiumTranslator(ApertiumTranslator &&) noexcept =
    default;

bool ApertiumTranslator::hasModel(const std::string &modelId) const {
  return pipelines_.count(modelId) > 0;
}

void ApertiumTranslator::prepare(const std::string &modelId) const {
  if (keepsWarm(modelId))
    warm_->prepare(modelId);
}

bool ApertiumTranslator::keepsWarm(const std::string &modelId) const {
  return warm_ && warm_->has(modelId);
}

std::optional<std::string>
ApertiumTranslator::translate(const std::string &modelId,
                              const std::string &text, bool *timedOut,
                              std::string *failure) const {
  const auto it = pipelines_.find(modelId);
  if (it == pipelines_.end())
    return std::nullopt;
  if (text.find_first_not_of(" \t\r\n") == std::string::npos)
    return std::string();
  if (keepsWarm(modelId))
    return translateWarm(modelId, text, timedOut, failure);
  const auto &stages = it->second;
  // English is looked at where the engine decides what it means: between
  // the analyser and the tagger, where words the tagger is known to take
  // wrongly lose their wrong readings.
  const auto tagger = TaggerOf(modelId, stages);
  if (tagger == stages.end())
    return Finish(RunPipeline(stages, text, timeout_), timedOut);
  const auto started = std::chrono::steady_clock::now();
  const PipelineResult analysed =
      RunPipeline({stages.begin(), tagger}, text, timeout_);
  if (!analysed.ok)
    return Finish(analysed, timedOut);
  const auto left =
      std::max(timeout_ - std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - started),
               std::chrono::milliseconds(1));
  return Finish(RunPipeline({tagger, stages.end()},
                            ChooseEnglishReadings(analysed.output), left),
                timedOut);
}

std::optional<std::string>
ApertiumTranslator::translateWarm(const std::string &modelId,
                                  const std::string &text, bool *timedOut,
                                  std::string *failure) const {
  bool late = false;
  std::string why;
  const auto answer = [&](std::optional<std::string> result) {
    if (timedOut != nullptr)
      *timedOut = late;
    if (failure != nullptr)
      *failure = why;
    return result;
  };
  const auto deadline = Clock::now() + timeout_;
  const std::string stream = DeformatPlainText(text);
  const bool english = modelId.rfind("en-", 0) == 0;
  // A set that fails is replaced and the text tried once more on a fresh
  // one; a translation out of time is not tried again.
  for (int attempt = 0; attempt < 2 && !late; ++attempt) {
    why.clear();
    auto set = warm_->take(modelId, deadline, &late, &why);
    if (!set)
      break;
    // Each text goes in between blocks that name it: an answer that does
    // not carry them belongs to another text, or to none.
    const std::string number = std::to_string(warm_->next());
    const std::string open = "[parlavent " + number + "]";
    const std::string close = "[/parlavent " + number + "]";
    std::string out = open + stream + close;
    bool good = true;
    for (std::size_t i = 0; i < set->parts.size() && good; ++i) {
      if (i > 0 && english)
        out = ChooseEnglishReadings(out);
      PipelineResult step = set->parts[i]->exchange(out, deadline);
      good = step.ok;
      late = step.timedOut;
      out = std::move(step.output);
      if (!good)
        why = set->parts[i]->failure();
    }
    if (good &&
        (out.size() < open.size() + close.size() ||
         out.compare(0, open.size(), open) != 0 ||
         out.compare(out.size() - close.size(), close.size(), close) != 0)) {
      good = false;
      // A program that ended may have left its followers a null of their
      // own: name it when there is one.
      for (const auto &part : set->parts)
        if (why.empty())
          why = part->endedProgram();
      if (why.empty())
        why = "the programs answered out of step";
    }
    warm_->giveBack(modelId, std::move(set), good);
    if (good)
      return answer(
          TidyTranslation(ReformatPlainText(std::string_view(out).substr(
              open.size(), out.size() - open.size() - close.size()))));
    std::fprintf(stderr,
                 "parlavent-services: the %s translation programs are "
                 "replaced: %s\n",
                 modelId.c_str(), why.c_str());
  }
  return answer(std::nullopt);
}

} // namespace parlavent::services
