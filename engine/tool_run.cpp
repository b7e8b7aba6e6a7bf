#include "engine/tool_run.h"

#include "common/app_state.h"
#include "common/file_helpers.h"
#include "common/process_runner.h"
#include "common/progress_bar.h"
#include "platform/native_path.h"

#include <QFile>
#include <algorithm>

namespace parlavent {

namespace {
bool quiet = false;

// Error output worth quoting is short; a tool that prints more is cut.
constexpr qint64 ErrorOutputLimit = 64 * 1024;
} // namespace

QuietToolRuns::QuietToolRuns() : wasQuiet_(quiet) { quiet = true; }

QuietToolRuns::~QuietToolRuns() { quiet = wasQuiet_; }

int RunTool(const QString &commandLine, bool withProgress) {
  return RunTool(commandLine, withProgress, QString());
}

int RunTool(const QString &commandLine, bool withProgress,
            const QString &errorOutputFile) {
  ToolOutput output;
  output.errorFile = errorOutputFile;
  return RunTool(commandLine, withProgress, output);
}

int RunTool(const QString &commandLine, bool withProgress,
            const ToolOutput &output) {
  if (commandLine.isEmpty())
    return -1; // an earlier step failed and was reported
  EventLoopPacer pacer;
  ProgressBar *bar = withProgress && !quiet ? MainProgressBar : nullptr;
  if (!bar)
    return RunAndWait(commandLine, 0, nullptr, QString(), 0, 0, pacer, output);
  return RunAndWait(commandLine, 0, bar, StatusText,
                    RoundHalfEven(bar->value()),
                    std::max(1, CurrentFileCount()), pacer, output);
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
  return line;
}

} // namespace parlavent
