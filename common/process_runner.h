#pragma once

#include "common/tool_command.h"

#include <QList>
#include <QString>
#include <functional>

class QProcess;

namespace parlavent {

// How one tool runs: where its output goes, how large a file it may write,
// when to end it, and what to do at each 100 ms cycle while it runs.
struct ToolRunOptions {
  QString errorFile;  // standard error, replaced; empty: thrown away
  QString outputFile; // standard output, replaced; empty: thrown away
  // The most bytes any file the tool writes may hold; a write past it fails
  // (the tool sees "file too large") instead of filling the disk. 0: no
  // bound of our own.
  qint64 fileSizeLimit = 0;
  // Asked every cycle: true ends the tool (and keeps a new one from
  // starting).
  std::function<bool()> stopRequested;
  // Told the number of each whole 100 ms cycle that has passed, from 1.
  std::function<void(int cycle)> cycle;
};

// What RunAndWait gives for a tool that was ended for a stop: 128 + the
// signal that asked for it (SIGTERM when the program asked).
int StoppedExitCode();

// Runs one tool (started directly, never through a shell) on the calling
// thread and returns when it has ended: its exit code, as a shell gives it
// (128 + the signal for a tool a signal ended). -1 when it cannot be
// started. A stop ends the tool (SIGTERM, then SIGKILL after 3 s).
int RunAndWait(const ToolCommand &command, const ToolRunOptions &options);

// Runs every command as RunAndWait does, at most atOnce of them at a time,
// all from the calling thread, and returns once all have ended: their exit
// codes in the commands' order. The options' cycle is not called. A stop
// ends every running tool and starts no new one.
QList<int> RunAllAndWait(const QList<ToolCommand> &commands,
                         const QList<ToolRunOptions> &options, int atOnce);

// Makes a tool started by process end with this program, and bounds the
// files it writes (fileSizeLimit as in ToolRunOptions). For every QProcess
// that runs a tool, before it starts.
void GuardChildProcess(QProcess &process, qint64 fileSizeLimit = 0);

// Nearest whole number, halves to the even neighbour.
int RoundHalfEven(double value);

} // namespace parlavent
