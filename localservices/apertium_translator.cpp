#include "localservices/apertium_translator.h"

#include "localservices/child_pipeline.h"
#include "localservices/english_readings.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace parlavent::services {

namespace {

// Service model ids and the Apertium pairs behind them.
const std::pair<const char *, const char *> kModels[] = {
    {"en-es", "eng-spa"},
    {"es-en", "spa-eng"},
};

std::optional<std::string> Finish(const PipelineResult &run, bool *timedOut) {
  if (timedOut != nullptr)
    *timedOut = run.timedOut;
  if (!run.ok)
    return std::nullopt;
  return TidyTranslation(run.output);
}

} // namespace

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
                                       std::string wordChoices)
    : timeout_(timeout) {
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
    std::vector<std::vector<std::string>> pipeline;
    pipeline.push_back({"apertium-destxt"});
    for (auto &stage : stages)
      pipeline.push_back(std::move(stage));
    pipeline.push_back({"apertium-retxt"});
    pipelines_[model] = std::move(pipeline);
  }
}

bool ApertiumTranslator::hasModel(const std::string &modelId) const {
  return pipelines_.count(modelId) > 0;
}

std::optional<std::string>
ApertiumTranslator::translate(const std::string &modelId,
                              const std::string &text, bool *timedOut) const {
  const auto it = pipelines_.find(modelId);
  if (it == pipelines_.end())
    return std::nullopt;
  if (text.find_first_not_of(" \t\r\n") == std::string::npos)
    return std::string();
  const auto &stages = it->second;
  if (modelId.rfind("en-", 0) != 0)
    return Finish(RunPipeline(stages, text, timeout_), timedOut);
  // English is looked at where the engine decides what it means: between
  // the analyser and the tagger, where words the tagger is known to take
  // wrongly lose their wrong readings.
  const auto tagger = std::find_if(stages.begin(), stages.end(),
                                   [](const std::vector<std::string> &stage) {
                                     return stage.front() == "apertium-tagger";
                                   });
  if (tagger == stages.begin() || tagger == stages.end())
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

} // namespace parlavent::services
