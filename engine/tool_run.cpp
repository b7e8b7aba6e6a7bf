#include "engine/tool_run.h"

#include "common/file_helpers.h"
#include "common/process_runner.h"
#include "common/shown_text.h"
#include "engine/run_context.h"
#include "platform/native_path.h"

#include <QFile>
#include <algorithm>

namespace parlavent {

namespace {

// Error output worth quoting is short; a tool that prints more is cut.
constexpr qint64 ErrorOutputLimit = 64 * 1024;
constexpr int CountFromCycle = 50;
constexpr int MoveEveryCycles = 150;
constexpr int CyclesPerSecond = 10;

} // namespace

double CreepingBarValue(int cycle, int startValue, int fileCount) {
  const int k = (cycle - CountFromCycle) / MoveEveryCycles;
  const double share = 100.0 / fileCount;
  const int step = RoundHalfEven(share / 10.0);
  const int limit = RoundHalfEven(startValue + share - step);
  const int value = startValue + k * step;
  return value < limit ? value : limit;
}

int RunTool(RunContext &run, const ToolCommand &command,
            const ToolOutput &output) {
  ToolRunOptions options;
  options.errorFile = output.errorFile;
  options.outputFile = output.outputFile;
  options.fileSizeLimit = output.fileSizeLimit;
  options.stopRequested = [&run] { return run.stopRequested(); };
  if (!run.showsProgress())
    return RunAndWait(command, options);

  const QString status = run.status();
  const int startValue = RoundHalfEven(run.progress());
  const int files = std::max(1, run.fileCount());
  // A busy machine may skip a cycle's number; the bar still moves once
  // for every step it has passed.
  int moves = 0;
  options.cycle = [&](int cycle) {
    if (cycle < CountFromCycle)
      return;
    QString text = status;
    if (!text.isEmpty())
      text += QStringLiteral(", ");
    // A cycle is a tenth of a second: a terminal's reader gets the
    // seconds the tool has run, with their unit.
    const QString count =
        run.countsSeconds()
            ? QString::number(cycle / CyclesPerSecond) + QStringLiteral(" s")
            : QString::number(cycle - CountFromCycle);
    run.showBarText(text + QStringLiteral("Please wait.. ") + count);
    if ((cycle - CountFromCycle) / MoveEveryCycles + 1 > moves) {
      moves = (cycle - CountFromCycle) / MoveEveryCycles + 1;
      run.setProgress(CreepingBarValue(cycle, startValue, files));
    }
  };
  const int exitCode = RunAndWait(command, options);
  run.showBarText(status.isEmpty() ? QStringLiteral("Progress Bar") : status);
  return exitCode;
}

QList<int> RunTools(RunContext &run, const QList<ToolCommand> &commands,
                    const QList<ToolOutput> &outputs, int atOnce) {
  QList<ToolRunOptions> options;
  for (const ToolOutput &output : outputs) {
    ToolRunOptions one;
    one.errorFile = output.errorFile;
    one.outputFile = output.outputFile;
    one.fileSizeLimit = output.fileSizeLimit;
    one.stopRequested = [&run] { return run.stopRequested(); };
    options.append(one);
  }
  return RunAllAndWait(commands, options, atOnce);
}

QString ToolFailureLine(const QString &errorOutputFile) {
  QFile file(errorOutputFile);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  const qint64 size = file.size();
  if (size > ErrorOutputLimit)
    file.seek(size - ErrorOutputLimit);
  QByteArray output = file.read(ErrorOutputLimit);
  output.replace('\r', '\n');
  QString failure;
  QString last;
  for (const QByteArray &raw : output.split('\n')) {
    const QString line = QString::fromLocal8Bit(raw).trimmed();
    if (line.isEmpty())
      continue;
    last = line;
    if (line.contains(QLatin1String("FAIL")) ||
        line.startsWith(QLatin1String("curl: (")))
      failure = line;
  }
  QString line = failure.isEmpty() ? last : failure;
  // Tools name themselves by the path they were started with; the name
  // alone reads better.
  const qsizetype blank = line.indexOf(QLatin1Char(' '));
  const QString first = line.left(blank < 0 ? line.size() : blank);
  if (first.contains(Sep()))
    line.replace(0, first.size(), FileNameOf(first));
  return ShownText(line);
}

} // namespace parlavent
