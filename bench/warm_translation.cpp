// Short texts through Apertium as the service translates them: programs
// started for each text against warm programs, and the memory the warm
// programs hold.
//
//   build/bench/warm_translation [ROUNDS]
//
// Prints the load average before and after, the median and slowest time of
// "Hello, world" and of a long sentence each way (goal warm: at most 50 ms),
// the first warm text (which starts the programs), and the warm programs'
// proportional and resident memory (goal: at most 30 MB).
#include "localservices/apertium_translator.h"
#include "localservices/service_files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace parlavent::services;

namespace {

using Clock = std::chrono::steady_clock;

// Reads only the first field of /proc/loadavg, the one-minute load average; if the file cannot be
// read the result is an empty string.
std::string Load() {
  std::ifstream load("/proc/loadavg");
  std::string one;
  load >> one;
  return one;
}

// Converts to fractional milliseconds, so sub-millisecond translations are not rounded down to
// zero.
double Millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// ok stays true only if every round of a measurement returned a translation.
struct Timing {
  double median = 0;
  double slowest = 0;
  bool ok = true;
};

// Times each round as one whole translate call, then sorts the times. The median is the element at
// size/2, so for 20 rounds it is index 10, the upper of the two middle times. The slowest is the
// last. Callers must pass at least one round, because an empty list would be indexed; main never
// passes fewer than 3.
Timing Measure(const ApertiumTranslator &translator, const std::string &text,
               int rounds) {
  std::vector<double> times;
  Timing t;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    // The call stands before && so it runs in every round, even after an earlier failure has made
    // ok false.
    t.ok = translator.translate("en-es", text).has_value() && t.ok;
    times.push_back(Millis(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  t.median = times[times.size() / 2];
  t.slowest = times.back();
  return t;
}

// Proportional and resident kB of this process's children.
std::pair<long, long> ChildrenMemory() {
  // Each thread's children file lists only the children that thread started, so the sum runs over
  // every task of the process.
  long pss = 0, rss = 0;
  for (const auto &task :
       std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    int pid = 0;
    while (children >> pid) {
      std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
      std::string line;
      while (std::getline(rollup, line)) {
        std::istringstream fields(line);
        std::string key;
        long kb = 0;
        // Lines that are not a key followed by a number are skipped, such as the rollup's first
        // line; the counted values are in kB.
        if (!(fields >> key >> kb))
          continue;
        if (key == "Pss:")
          pss += kb;
        else if (key == "Rss:")
          rss += kb;
      }
    }
  }
  return {pss, rss};
}

} // namespace

int main(int argc, char **argv) {
  // A non-numeric argument gives atoi 0 and so 3 rounds; with no argument there are 20.
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
  const std::string choices =
      std::string(PARLAVENT_BUILD_DIR) + "/" + kWordChoicesFile;
  const std::string shortText = "Hello, world";
  const std::string longText =
      "I would like to book a table for two people tomorrow evening at eight, "
      "near the window if that is possible, because it is my wife's birthday "
      "and we have not been out together since the children were born.";
  std::printf("Warm translation benchmark (load average at start: %s)\n",
              Load().c_str());
  // The two translators differ only in their last argument. The model is checked on the cold one
  // before the warm one is made.
  const ApertiumTranslator cold(kApertiumModes, kTranslationTimeout, choices,
                                0);
  if (!cold.hasModel("en-es")) {
    std::fprintf(stderr, "apertium-en-es is not installed\n");
    return 1;
  }
  const ApertiumTranslator warm(kApertiumModes, kTranslationTimeout, choices,
                                1);
  // Fresh starts get a quarter of the rounds, at least 3: 20 rounds give 5.
  const int coldRounds = std::max(3, rounds / 4);
  const Timing coldShort = Measure(cold, shortText, coldRounds);
  const Timing coldLong = Measure(cold, longText, coldRounds);
  // The first warm text is timed apart because it starts the programs, which keeps that start out
  // of the warm medians.
  const auto start = Clock::now();
  const bool first = warm.translate("en-es", shortText).has_value();
  const double firstMs = Millis(Clock::now() - start);
  const Timing warmShort = Measure(warm, shortText, rounds);
  const Timing warmLong = Measure(warm, longText, rounds);
  // Read while warm is still in scope, after its measurements, so its programs are among the
  // children counted.
  const auto [pss, rss] = ChildrenMemory();

  std::printf("%-28s %10s %10s %6s\n", "", "median_ms", "slowest_ms", "ok");
  const auto row = [](const char *name, const Timing &t) {
    std::printf("%-28s %10.1f %10.1f %6s\n", name, t.median, t.slowest,
                t.ok ? "yes" : "NO");
  };
  row("fresh start, short text", coldShort);
  row("fresh start, long sentence", coldLong);
  std::printf("%-28s %10.1f %10s %6s\n", "warm, first (starts them)", firstMs,
              "", first ? "yes" : "NO");
  row("warm, short text", warmShort);
  row("warm, long sentence", warmLong);
  // The time goal is judged on the median only.
  std::printf("Warm short text at most 50 ms: %s\n",
              warmShort.median <= 50 ? "yes" : "NO");
  std::printf("Warm programs' memory: %.1f MB proportional (Pss), %.1f MB "
              "resident (Rss); goal at most 30 MB: %s\n",
              pss / 1024.0, rss / 1024.0, pss <= 30 * 1024 ? "yes" : "NO");
  std::printf("Rounds: %d warm, %d fresh; load average at end: %s\n", rounds,
              coldRounds, Load().c_str());
  // Missed goals do not change the exit code; only a missing model returns 1.
  return 0;
}
