#include "common/process_runner.h"

#include "platform/stop_signals.h"

#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <memory>
#include <sys/resource.h>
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

namespace {

// Starts the tool as RunAndWait runs it; false when it cannot start.
bool StartTool(QProcess &process, const ToolCommand &command,
               const ToolRunOptions &options) {
  if (command.isEmpty())
    return false;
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
  return process.waitForStarted(-1);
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
  if (!StartTool(process, command, options))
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
  QList<int> codes(commands.size(), -1);
  struct Running {
    qsizetype index;
    std::unique_ptr<QProcess> process;
  };
  std::vector<Running> running;
  const auto stopping = [&](qsizetype i) { return Stopping(options.value(i)); };
  qsizetype next = 0;
  for (;;) {
    while (qsizetype(running.size()) < std::max(1, atOnce) &&
           next < commands.size()) {
      const qsizetype i = next++;
      if (stopping(i)) {
        codes[i] = StoppedExitCode();
        continue;
      }
      auto process = std::make_unique<QProcess>();
      if (StartTool(*process, commands.at(i), options.value(i)))
        running.push_back({i, std::move(process)});
    }
    if (running.empty())
      return codes;
    // All on this thread: a short wait on each in turn, so none waits long
    // for another to end.
    const int slice = std::max(1, 10 / int(running.size()));
    for (auto it = running.begin(); it != running.end();) {
      QProcess &process = *it->process;
      if (process.state() == QProcess::NotRunning ||
          process.waitForFinished(slice)) {
        codes[it->index] = ExitCodeOf(process);
        it = running.erase(it);
      } else {
        ++it;
      }
    }
    bool stop = false;
    for (const Running &tool : running)
      stop = stop || stopping(tool.index);
    if (!stop)
      continue;
    // Every tool asked at once, so the grace period is spent once.
    for (Running &tool : running)
      tool.process->terminate();
    QElapsedTimer grace;
    grace.start();
    for (Running &tool : running) {
      const qint64 left = StopGraceMilliseconds - grace.elapsed();
      if (!tool.process->waitForFinished(int(std::max<qint64>(1, left)))) {
        tool.process->kill();
        tool.process->waitForFinished(-1);
      }
      codes[tool.index] = StoppedExitCode();
    }
    running.clear();
  }
}

} // namespace parlavent
