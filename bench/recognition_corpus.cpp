// Recognition on a corpus made by make_speech_corpus.sh: for each voice,
// the word error rate against its script and the real-time factor, with
// the service's decoder settings and pause splitting, or others given on
// the command line to compare.
//
//   build/bench/recognition_corpus CORPUS [--decoders N] [--today]
//       [--settings "-topn 4 -maxwpf 10 ..."] [--pause S] [--min-piece S]
//   build/bench/recognition_corpus CORPUS --untranslated
//
// --untranslated counts the words Apertium leaves untranslated in each
// script written as recognition writes it (lower case, no punctuation),
// without and with the casing the translation service restores.
//
// --today uses the settings the service had before they were chosen on
// this corpus (decoder options and 0.3 s pauses, no joining).
#include "localservices/child_pipeline.h"
#include "localservices/english_casing.h"
#include "localservices/flac_decoder.h"
#include "localservices/recognizer_pool.h"
#include "localservices/utterance_splitter.h"
#include "tests/support/word_errors.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace parlavent::services;
namespace fs = std::filesystem;
using parlavent::word_errors::EditDistance;
using parlavent::word_errors::Words;

namespace {

// The whole file as bytes; a file that cannot be opened gives an empty string, so a missing script
// reads as no reference words.
std::string ReadAll(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits on whitespace only, with no quoting: "-topn 4 -maxwpf 10" gives four arguments.
std::vector<std::string> SplitArgs(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string word;
  while (in >> word)
    out.push_back(word);
  return out;
}

// Words Apertium marks as unknown ("*word") in its translation of `text`.
std::size_t Untranslated(const std::string &text) {
  // Runs apertium with the eng-spa pair on the text and counts the output words that begin with
  // '*'.
  const PipelineResult run = RunPipeline({{"apertium", "eng-spa"}}, text);
  std::size_t count = 0;
  std::istringstream in(run.output);
  std::string word;
  while (in >> word)
    count += word[0] == '*';
  return count;
}

// For each .txt script in sorted order: rewrite it as recognition writes it, translate it without
// and with RestoreEnglishCasing, and print both counts and their totals.
int CountUntranslated(const fs::path &corpus) {
  std::size_t before = 0, after = 0;
  std::printf("%-32s %7s %7s\n", "script", "before", "after");
  std::vector<fs::path> scripts;
  for (const auto &entry : fs::directory_iterator(corpus)) {
    if (entry.path().extension() == ".txt")
      scripts.push_back(entry.path());
  }
  std::sort(scripts.begin(), scripts.end());
  for (const auto &script : scripts) {
    std::istringstream lines(ReadAll(script));
    std::string line, heard;
    // Line breaks are kept, so the text reaches apertium with the script's lines.
    while (std::getline(lines, line)) {
      for (const auto &w : Words(line))
        heard += w + " ";
      heard += "\n";
    }
    const std::size_t b = Untranslated(heard);
    const std::size_t a = Untranslated(RestoreEnglishCasing(heard));
    before += b;
    after += a;
    std::printf("%-32s %7zu %7zu\n", script.stem().c_str(), b, a);
  }
  std::printf("%-32s %7zu %7zu\n", "all", before, after);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  // Without a corpus folder, usage is printed and 2 returned, the same status as an unknown
  // argument.
  if (argc < 2) {
    std::fprintf(stderr,
                 "Usage: %s CORPUS [--decoders N] [--today] "
                 "[--settings \"...\"] [--pause S] [--min-piece S]\n",
                 argv[0]);
    return 2;
  }
  const fs::path corpus = argv[1];
  // Taken only as the sole argument after the corpus; with others it falls to the unknown-argument
  // error below.
  if (argc == 3 && std::string(argv[2]) == "--untranslated")
    return CountUntranslated(corpus);
  // Defaults are the service's own decoder arguments and pause splitting, on two decoders.
  unsigned decoders = 2;
  std::vector<std::string> settings = DefaultDecoderArgs();
  SplitSettings split = ServiceSplitSettings();
  // Options apply in order, later ones overriding: '--today --pause 0.5' keeps 0.5 s pauses, while
  // '--pause 0.5 --today' loses them. An option missing its value is reported as unknown.
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--decoders" && more) {
      decoders = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (a == "--today") {
      settings = {"-topn",     "2",    "-pl_window", "10", "-fwdflat",  "no",
                  "-maxhmmpf", "2000", "-maxwpf",    "3",  "-bestpath", "yes"};
      // The default-constructed SplitSettings replaces the service's splitting along with the
      // decoder arguments.
      split = SplitSettings{};
    } else if (a == "--settings" && more) {
      settings = SplitArgs(argv[++i]);
    } else if (a == "--pause" && more) {
      split.minPauseSeconds = std::atof(argv[++i]);
    } else if (a == "--min-piece" && more) {
      split.minUtteranceSeconds = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "Unknown argument: %s\n", a.c_str());
      return 2;
    }
  }
  std::vector<fs::path> flacs;
  for (const auto &entry : fs::directory_iterator(corpus)) {
    if (entry.path().extension() == ".flac")
      flacs.push_back(entry.path());
  }
  std::sort(flacs.begin(), flacs.end());

  RecognizerPool pool(decoders, settings);
  std::string joined;
  for (const auto &s : settings)
    joined += s + " ";
  // The load stays 0 when /proc/loadavg cannot be opened and becomes -1 when it cannot be parsed,
  // so the header tells the two apart.
  double load[3] = {0, 0, 0};
  FILE *la = std::fopen("/proc/loadavg", "r");
  if (la != nullptr) {
    if (std::fscanf(la, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3)
      load[0] = -1;
    std::fclose(la);
  }
  std::printf("settings: %s| pause %.2f s, shortest piece %.2f s, %u "
              "decoders; load average %.2f\n",
              joined.c_str(), split.minPauseSeconds, split.minUtteranceSeconds,
              decoders, load[0]);
  std::printf("%-32s %7s %6s %7s %6s %6s\n", "voice", "audio_s", "words",
              "WER%", "RTF", "pieces");
  // Totals in two groups: index 1 for files whose name starts with flite_, 0 for the rest.
  std::size_t errors[2] = {0, 0}, words[2] = {0, 0};
  double audio[2] = {0, 0}, busy[2] = {0, 0};
  for (const auto &flac : flacs) {
    fs::path script = flac;
    script.replace_extension(".txt");
    const auto reference = Words(ReadAll(script));
    // A file that cannot be decoded is printed with its error and left out of every total.
    const DecodedAudio decoded = DecodeFlacForSpeech(ReadAll(flac));
    if (!decoded.error.empty()) {
      std::printf("%-32s %s\n", flac.stem().c_str(), decoded.error.c_str());
      continue;
    }
    // Timing covers splitting and recognition only; reading and decoding the FLAC lie outside it.
    const auto started = std::chrono::steady_clock::now();
    const auto spans =
        SplitAtPauses(decoded.samples.data(), decoded.samples.size(), split);
    const auto utterances = pool.recognize(decoded.samples, spans);
    const double seconds = std::chrono::duration<double>(
                               std::chrono::steady_clock::now() - started)
                               .count();
    std::string heard;
    for (const auto &u : utterances)
      heard += u.transcript;
    // WER is the word edit distance over the reference's word count: 12 errors against 400 words
    // print 3.0. RTF is processing over audio seconds: 30 s for 600 s of audio prints 0.050.
    const std::size_t e = EditDistance(reference, Words(heard));
    const double length = decoded.samples.size() / double(kSpeechRate);
    const int group = flac.stem().string().rfind("flite_", 0) == 0 ? 1 : 0;
    errors[group] += e;
    words[group] += reference.size();
    audio[group] += length;
    busy[group] += seconds;
    std::printf("%-32s %7.1f %6zu %7.1f %6.3f %6zu\n", flac.stem().c_str(),
                length, reference.size(), 100.0 * e / reference.size(),
                seconds / length, spans.size());
    // Setting CORPUS_SHOW to any value prints each transcript under its row.
    if (std::getenv("CORPUS_SHOW") != nullptr)
      std::printf("    heard: %s\n", heard.c_str());
  }
  const char *names[2] = {"pooled, not flite", "pooled, flite"};
  for (int g = 0; g < 2; ++g) {
    // A group with no reference words gets no summary row.
    if (words[g] == 0)
      continue;
    // Summary figures are pooled, total errors over total words and total time over total audio,
    // not means of the rows.
    std::printf("%-32s %7.1f %6zu %7.1f %6.3f\n", names[g], audio[g], words[g],
                100.0 * errors[g] / words[g], busy[g] / audio[g]);
  }
  return 0;
}
