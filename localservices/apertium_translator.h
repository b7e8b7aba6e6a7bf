#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlavent::services {

inline constexpr char kApertiumModes[] = "/usr/share/apertium/modes";
inline constexpr std::chrono::milliseconds kTranslationTimeout =
    std::chrono::minutes(1);
// How long warm programs wait for the next translation before they end:
// a folder of short clips keeps them, a service left alone gives their
// memory back.
inline constexpr std::chrono::seconds kWarmIdleLife{60};

class WarmPipelines;

// Translation with Apertium: the stages of a language pair's mode file run
// as a pipeline of child processes between the plain-text deformatter and
// reformatter, with unknown-word marks turned off so the result reads as
// clean text.
//
// A pair whose stages all know Apertium's null-flush mode is kept warm: up
// to `warm` sets of its programs, one per translation under way, started
// when first needed and ended after kWarmIdleLife unused. A set whose
// program ends, hangs or answers out of step is replaced; the request it
// held is tried once more on a fresh set, or fails with the reason. Other
// pairs (and warm = 0) start their programs for each text.
class ApertiumTranslator {
public:
  // Looks up the installed modes of the pairs the service offers. English
  // to Spanish also runs wordChoices, compiled lexical selection rules,
  // after the pair's own (none when empty or not a file).
  explicit ApertiumTranslator(
      std::string modesDir = kApertiumModes,
      std::chrono::milliseconds timeout = kTranslationTimeout,
      std::string wordChoices = {}, unsigned warm = 1);
  ~ApertiumTranslator();
  ApertiumTranslator(ApertiumTranslator &&) noexcept;

  // True when model_id (e.g. "en-es") names an installed pair.
  bool hasModel(const std::string &modelId) const;
  // True when English to Spanish runs the word-choice rules.
  bool choosesWords() const { return choosesWords_; }
  // Starts warm programs for the pair in the background when none run, so
  // the translation that follows (of a recognized text, say) finds them.
  void prepare(const std::string &modelId) const;
  // True when the pair's translations run on warm programs.
  bool keepsWarm(const std::string &modelId) const;
  // Translates one text; nullopt when the engine fails (*failure says why)
  // or takes longer than the timeout (then *timedOut is set).
  std::optional<std::string> translate(const std::string &modelId,
                                       const std::string &text,
                                       bool *timedOut = nullptr,
                                       std::string *failure = nullptr) const;

private:
  std::optional<std::string> translateWarm(const std::string &modelId,
                                           const std::string &text,
                                           bool *timedOut,
                                           std::string *failure) const;

  std::chrono::milliseconds timeout_;
  bool choosesWords_ = false;
  std::map<std::string, std::vector<std::vector<std::string>>> pipelines_;
  std::unique_ptr<WarmPipelines> warm_;
};

// The stages with Apertium's null-flush option (-z) added; empty when a
// stage is not a program known to take it.
std::vector<std::vector<std::string>>
NullFlushStages(const std::vector<std::vector<std::string>> &stages);

// Splits one mode-file line into programs and their arguments; "$1" becomes
// the unknown-word option and "$2" is dropped. Empty when the line has a
// form this reader does not know.
std::vector<std::vector<std::string>> ParseModeLine(const std::string &line);

// Puts lrx-proc with the given compiled rules after the pair's own lexical
// selection, or, for a pair without one, after the bilingual lookup
// (lt-proc -b): where a word still has all the Spanish words Apertium
// offers for it. False, with the stages as they were, when there is neither.
bool AddWordChoices(std::vector<std::vector<std::string>> &stages,
                    const std::string &rules);

// Blanks and tabs squeezed to one blank, both ends trimmed: the engine
// leaves doubled blanks where it drops a word.
std::string TidyTranslation(const std::string &text);

} // namespace parlavent::services
