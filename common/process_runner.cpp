#include "common/process_runner.h"

#include "platform/stop_signals.h"

#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <thread>
#include <vector>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace parlavent {

namespace {

constexpr int CycleMilliseconds = 100;
constexpr int StopGraceMilliseconds = 3000;

// The exit code as a shell gives it: a process ended by a signal counts as
// 128 plus the signal's number.
int ExitCodeOf(const QProcess &process) {
  if (process.exitStatus() == QProcess::CrashExit)
    return 128 + process.exitCode();
  return process.exitCode();
}

bool Stopping(const ToolRunOptions &options) {
  return options.stopRequested && options.stopRequested();
}

// The tool is asked to end, and made to after a grace period.
int EndForStop(QProcess &process) {
  process.terminate();
  if (!process.waitForFinished(StopGraceMilliseconds)) {
    process.kill();
    process.waitForFinished(-1);
  }
  return StoppedExitCode();
}

} // namespace

int StoppedExitCode() {
  const int signal = StopSignal();
  return 128 + (signal ? signal : SIGTERM);
}

int RoundHalfEven(double value) {
  const double below = std::floor(value);
  const double fraction = value - below;
  double result = below;
  if (fraction > 0.5)
    result = below + 1;
  else if (fraction == 0.5)
    result = std::fmod(below, 2.0) == 0 ? below : below + 1;
  return static_cast<int>(result);
}

void GuardChildProcess(QProcess &process, qint64 fileSizeLimit) {
  // Runs in the child between fork and exec: system calls only.
  process.setChildProcessModifier([fileSizeLimit] {
#ifdef __linux__
    // Should this program die without cleaning up, its tool goes too (no
    // orphaned upload).
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
    if (fileSizeLimit <= 0)
      return;
    // A write past the bound then fails with EFBIG, which the tool reports,
    // rather than killing it with SIGXFSZ (and a core file).
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit bound {};
    ::getrlimit(RLIMIT_FSIZE, &bound);
    const auto wanted = static_cast<rlim_t>(fileSizeLimit);
    if (bound.rlim_cur == RLIM_INFINITY || bound.rlim_cur > wanted)
      bound.rlim_cur = wanted;
    if (bound.rlim_max == RLIM_INFINITY || bound.rlim_max > wanted)
      bound.rlim_max = wanted;
    ::setrlimit(RLIMIT_FSIZE, &bound);
  });
}

int RunAndWait(const ToolCommand &command, const ToolRunOptions &options) {
  if (command.isEmpty())
    return -1;
  // Once a stop is asked for, no new tool starts.
  if (Stopping(options))
    return StoppedExitCode();

  QProcess process;
  process.setProgram(command.program);
  process.setArguments(command.arguments);
  // No input, and output thrown away: tools such as curl print progress
  // meters, which must neither reach our own output nor pile up in memory.
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(options.outputFile.isEmpty()
                                    ? QProcess::nullDevice()
                                    : options.outputFile);
  process.setStandardErrorFile(
      options.errorFile.isEmpty() ? QProcess::nullDevice() : options.errorFile);
  GuardChildProcess(process, options.fileSizeLimit);
  process.start();
  if (!process.waitForStarted(-1))
    return -1;

  // Cycles count by the clock, so a slow listener never slows the count.
  QElapsedTimer clock;
  clock.start();
  int told = 0;
  for (;;) {
    const qint64 nextCycle = qint64(told + 1) * CycleMilliseconds;
    const int wait = int(std::max<qint64>(0, nextCycle - clock.elapsed()));
    if (process.state() == QProcess::NotRunning ||
        process.waitForFinished(wait))
      return ExitCodeOf(process);
    if (Stopping(options))
      return EndForStop(process);
    const int cycle = int(clock.elapsed() / CycleMilliseconds);
    if (cycle <= told)
      continue;
    told = cycle;
    if (options.cycle)
      options.cycle(cycle);
  }
}

QList<int> RunAllAndWait(const QList<ToolCommand> &commands,
                         const QList<ToolRunOptions> &options, int atOnce) {
  std::vector<int> codes(size_t(commands.size()), -1);
  std::atomic<qsizetype> next{0};
  // Each worker takes the next command that nobody runs yet; the codes it
  // writes are its own, so the vector needs no lock.
  const auto work = [&] {
    for (qsizetype i = next++; i < commands.size(); i = next++) {
      ToolRunOptions own = options.value(i);
      own.cycle = nullptr;
      codes[size_t(i)] = RunAndWait(commands.at(i), own);
    }
  };
  const qsizetype workers =
      std::min<qsizetype>(std::max(1, atOnce), commands.size());
  std::vector<std::thread> threads;
  for (qsizetype i = 1; i < workers; ++i)
    threads.emplace_back(work);
  if (workers > 0)
    work();
  for (std::thread &thread : threads)
    thread.join();
  return QList<int>(codes.begin(), codes.end());
}

} // namespace parlavent
