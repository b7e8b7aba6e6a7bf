#pragma once

#include "common/tool_command.h"

#include <QList>
#include <QString>

namespace parlavent {

class RunContext;

// Where a tool's output goes, and how large a file it may write.
struct ToolOutput {
  QString errorFile;        // standard error, replaced; empty: thrown away
  QString outputFile;       // standard output, replaced; empty: thrown away
  qint64 fileSizeLimit = 0; // 0: no bound of our own
};

// Runs one tool of the run and returns its exit code (-1: not started).
// The run's stop ends it. When the run shows progress, the bar reads
// "<step>, Please wait.. N" after 5 s and creeps on from its value every
// 15 s, within the current file's share.
int RunTool(RunContext &run, const ToolCommand &command,
            const ToolOutput &output = {});

// Runs every command as RunTool does, at most atOnce at a time, each with
// its own output; their exit codes in order. The bar does not creep while
// they run.
QList<int> RunTools(RunContext &run, const QList<ToolCommand> &commands,
                    const QList<ToolOutput> &outputs, int atOnce);

// The bar's value at a given 100 ms cycle of a long tool: from startValue,
// a tenth of one file's share (of fileCount) more every 150 cycles from
// cycle 50, never into the next file's share.
double CreepingBarValue(int cycle, int startValue, int fileCount);

// The line of a tool's error output that says why it failed: the last line
// holding "FAIL" or "curl: (" if any, else the last line that is not blank.
// Empty when the file is missing or blank.
QString ToolFailureLine(const QString &errorOutputFile);

} // namespace parlavent
