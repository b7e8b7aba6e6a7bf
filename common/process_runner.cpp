#include "common/process_runner.h"

#include "common/progress_bar.h"
#include "platform/command_line.h"
#include "platform/stop_signals.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <sys/resource.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace parlavent {

namespace {

constexpr int CycleMilliseconds = 100;
constexpr int CountFromCycle = 50;
constexpr int MoveEveryCycles = 150;

void LetEventsRun() { QCoreApplication::processEvents(); }

// The exit code as a shell gives it: a process ended by a signal counts as
// 128 plus the signal's number.
int ExitCodeOf(const QProcess &process) {
  if (process.exitStatus() == QProcess::CrashExit)
    return 128 + process.exitCode();
  return process.exitCode();
}

void MoveBar(ProgressBar &bar, int counter, int startValue, int fileCount) {
  const int k = (counter - CountFromCycle) / MoveEveryCycles;
  const double share = 100.0 / fileCount;
  const int step = RoundHalfEven(share / 10.0);
  const int limit = RoundHalfEven(startValue + share - step);
  const int value = startValue + k * step;
  bar.setValue(value < limit ? value : limit);
}

// A stop was asked for (SIGINT, SIGTERM): the tool is asked to end, and
// made to after a grace period.
int EndForStop(QProcess &process) {
  process.terminate();
  if (!process.waitForFinished(3000)) {
    process.kill();
    process.waitForFinished(-1);
  }
  return 128 + StopSignal();
}

} // namespace

// Events keep running, no core is spun, and the pause ends as soon as the
// process has finished.
void EventLoopPacer::pause(QProcess &process) {
  if (process.state() == QProcess::NotRunning)
    return;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  timer.start(CycleMilliseconds);
  loop.exec();
}

int NormalizeWindowStyle(std::optional<int> windowStyle) {
  if (!windowStyle || *windowStyle < 0 || *windowStyle > 6)
    return 6;
  return *windowStyle;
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

int RunAndWait(const QString &commandLine, std::optional<int> windowStyle,
               ProgressBar *bar, const QString &statusText, int startValue,
               int fileCount) {
  EventLoopPacer pacer;
  return RunAndWait(commandLine, windowStyle, bar, statusText, startValue,
                    fileCount, pacer);
}

int RunAndWait(const QString &commandLine, std::optional<int> windowStyle,
               ProgressBar *bar, const QString &statusText, int startValue,
               int fileCount, CyclePacer &pacer) {
  return RunAndWait(commandLine, windowStyle, bar, statusText, startValue,
                    fileCount, pacer, QString());
}

int RunAndWait(const QString &commandLine, std::optional<int> windowStyle,
               ProgressBar *bar, const QString &statusText, int startValue,
               int fileCount, CyclePacer &pacer,
               const QString &errorOutputFile) {
  ToolOutput output;
  output.errorFile = errorOutputFile;
  return RunAndWait(commandLine, windowStyle, bar, statusText, startValue,
                    fileCount, pacer, output);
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

int RunAndWait(const QString &commandLine, std::optional<int> windowStyle,
               ProgressBar *bar, const QString &statusText, int startValue,
               int fileCount, CyclePacer &pacer, const ToolOutput &output) {
  // Tools run without a window here, so the show state has nothing to
  // change; it is still taken to its valid range as on Windows.
  (void)NormalizeWindowStyle(windowStyle);

  const QStringList arguments = SplitCommandLine(commandLine);
  if (arguments.isEmpty() || arguments.first().isEmpty())
    return -1;
  // Once a stop is asked for, no new tool starts.
  if (StopSignal() != 0)
    return 128 + StopSignal();

  QProcess process;
  process.setProgram(arguments.first());
  process.setArguments(arguments.mid(1));
  // No input, and output thrown away: tools such as curl print progress
  // meters, which must neither reach our own output nor pile up in memory.
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(
      output.outputFile.isEmpty() ? QProcess::nullDevice() : output.outputFile);
  process.setStandardErrorFile(
      output.errorFile.isEmpty() ? QProcess::nullDevice() : output.errorFile);
  GuardChildProcess(process, output.fileSizeLimit);
  process.start();
  if (!process.waitForStarted(-1))
    return -1;

  // A bar is only passed with at least one file in the run.
  const int files = std::max(fileCount, 1);
  int counter = 0;
  int exitCode = 0;
  bool running = true;
  while (running) {
    running = process.state() != QProcess::NotRunning;
    if (!running)
      exitCode = ExitCodeOf(process);
    LetEventsRun();
    pacer.pause(process);
    if (running && StopSignal() != 0) {
      exitCode = EndForStop(process);
      break;
    }
    if (bar) {
      LetEventsRun();
      ++counter;
      if (counter >= CountFromCycle) {
        LetEventsRun();
        QString text = statusText;
        if (!text.isEmpty())
          text += QStringLiteral(", ");
        text += QStringLiteral("Please wait.. ") +
                QString::number(counter - CountFromCycle);
        bar->setText(text);
        if ((counter - CountFromCycle) % MoveEveryCycles == 0)
          MoveBar(*bar, counter, startValue, files);
        LetEventsRun();
      }
      LetEventsRun();
    }
    LetEventsRun();
  }

  if (bar)
    bar->setText(statusText.isEmpty() ? QStringLiteral("Progress Bar")
                                      : statusText);
  return exitCode;
}

} // namespace parlavent
