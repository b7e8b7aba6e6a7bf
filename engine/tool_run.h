#pragma once

#include "common/process_runner.h"

#include <QString>

namespace parlavent {

// Runs one tool hidden and waits for it. With withProgress and a main window
// bar, the bar shows StatusText and creeps from its current value; otherwise
// nothing is shown. Returns the exit code.
int RunTool(const QString &commandLine, bool withProgress);
// As RunTool; the tool's error output is written to errorOutputFile, so the
// caller can quote the tool's own reason when it fails. -1: not started.
int RunTool(const QString &commandLine, bool withProgress,
            const QString &errorOutputFile);
// As RunTool, with the tool's output files and their bound.
int RunTool(const QString &commandLine, bool withProgress,
            const ToolOutput &output);

// The line of a tool's error output that says why it failed: the last line
// holding "FAIL" or "curl: (" if any, else the last line that is not blank.
// Empty when the file is missing or blank.
QString ToolFailureLine(const QString &errorOutputFile);

// While one lives, RunTool shows no progress even when asked to, so a
// conversion run without progress leaves the bar alone in its service calls
// too.
class QuietToolRuns {
public:
  QuietToolRuns();
  ~QuietToolRuns();
  QuietToolRuns(const QuietToolRuns &) = delete;
  QuietToolRuns &operator=(const QuietToolRuns &) = delete;

private:
  bool wasQuiet_;
};

} // namespace parlavent
