// How much processor time the program spends while RunAndWait waits for a
// tool: runs "sleep 5" (or the program and arguments given), polling for a
// stop and told every 100 ms cycle as a run is, and prints the CPU time
// (user + system) of this process during the wait. Goal: under 2 % of one
// core.
#include "common/process_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>
#include <sys/resource.h>

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QStringList words = app.arguments().mid(1);
  if (words.isEmpty())
    words = {QStringLiteral("sleep"), QStringLiteral("5")};
  const parlavent::ToolCommand command{words.takeFirst(), words};

  int polls = 0;
  int cycles = 0;
  int lastCycle = 0;
  parlavent::ToolRunOptions options;
  options.stopRequested = [&] {
    ++polls;
    return false;
  };
  options.cycle = [&](int cycle) {
    ++cycles;
    lastCycle = cycle;
  };

  QElapsedTimer clock;
  const double cpuBefore = CpuSeconds();
  clock.start();
  const int code = parlavent::RunAndWait(command, options);
  const double wall = clock.elapsed() / 1000.0;
  const double cpu = CpuSeconds() - cpuBefore;
  const double percent = wall > 0 ? 100.0 * cpu / wall : 0;
  std::printf("command: %s\n", qPrintable(command.shown()));
  std::printf("exit code: %d\n", code);
  std::printf("wall time: %.3f s\n", wall);
  std::printf("cpu time while waiting (user+sys): %.4f s\n", cpu);
  std::printf("share of one core: %.3f %% (goal: under 2 %%)\n", percent);
  std::printf("cycles told: %d (last %d), stop polls: %d\n", cycles, lastCycle,
              polls);
  return percent < 2.0 ? 0 : 1;
}
