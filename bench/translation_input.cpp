// Everyday sentences as recognition writes them (lower case, no
// punctuation) through the real Apertium, before and after the service's
// input preparation, against the Spanish they should give: prints each
// sentence's wrong or missing words and the totals.
//
//   build/bench/translation_input [TABLE]
//
// TABLE has one "english<TAB>spanish" per line (default: the table the
// translation test uses; bench/everyday_sentences.tsv holds 80 wider ones).
#include "localservices/apertium_translator.h"
#include "localservices/child_pipeline.h"
#include "localservices/english_casing.h"
#include "localservices/service_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace parlavent::services;

namespace {

// Lower-case words; bytes of UTF-8 letters count as letters.
std::vector<std::string> Words(const std::string &text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text + " ") {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || u >= 0x80) {
      word += static_cast<char>(std::tolower(u));
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

std::size_t Errors(const std::string &expected, const std::string &got) {
  const auto a = Words(expected);
  const auto b = Words(got);
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j < row.size(); ++j)
    row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min(
          {row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The engine as the service ran it before: the mode's stages in one
// pipeline, only the casing restored.
std::string Before(const std::string &english) {
  std::ifstream mode("/usr/share/apertium/modes/eng-spa.mode");
  std::stringstream line;
  line << mode.rdbuf();
  std::vector<std::vector<std::string>> stages = {{"apertium-destxt"}};
  for (auto &stage : ParseModeLine(line.str()))
    stages.push_back(std::move(stage));
  stages.push_back({"apertium-retxt"});
  const PipelineResult run = RunPipeline(stages, RestoreEnglishCasing(english));
  return run.ok ? TidyTranslation(run.output) : "(failed)";
}

} // namespace

int main(int argc, char **argv) {
  const std::string table =
      argc > 1 ? argv[1]
               : PARLAVENT_SOURCE_DIR
          "/tests/localservices/fixtures/everyday_translations.tsv";
  std::ifstream in(table);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", table.c_str());
    return 2;
  }
  // With the word-choice rules, as the service translates.
  const ApertiumTranslator translator(kApertiumModes, kTranslationTimeout,
                                      PARLAVENT_BUILD_DIR "/" +
                                          std::string(kWordChoicesFile));
  std::size_t before = 0, after = 0, words = 0, sentences = 0;
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos)
      continue;
    const std::string english = line.substr(0, tab);
    const std::string spanish = line.substr(tab + 1);
    const std::string old = Before(english);
    const std::string now =
        translator.translate("en-es", PrepareEnglishForTranslation(english))
            .value_or("(failed)");
    const std::size_t b = Errors(spanish, old);
    const std::size_t a = Errors(spanish, now);
    before += b;
    after += a;
    words += Words(spanish).size();
    ++sentences;
    std::printf(
        "%2zu -> %2zu  %s\n          before: %s\n          after:  %s\n", b, a,
        english.c_str(), old.c_str(), now.c_str());
  }
  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  std::printf("%zu sentences, %zu Spanish words: %zu wrong or missing "
              "before, %zu after (load average %.2f %.2f %.2f)\n",
              sentences, words, before, after, load[0], load[1], load[2]);
  return 0;
}
