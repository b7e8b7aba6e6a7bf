#pragma once

#include <QStringList>

namespace parlavent {

// Exit statuses of command mode, for scripts. A stop by a signal ends with
// 128 + the signal's number (130 for SIGINT, 143 for SIGTERM).
enum CommandExit {
  ExitDone = 0,             // converted; every piece got its result file
  ExitConversionFailed = 1, // ran, but some result is missing or a step failed
  ExitWrongArguments = 2,
  ExitMissingInput = 3, // source file or output folder missing
  ExitKeyCheckFailed = 4,
  // A service failed or could not be reached (refused, timed out, 429,
  // 5xx) and nothing else went wrong: the same file may convert when tried
  // again. 75 is EX_TEMPFAIL of sysexits.h, which mail and batch tools
  // already retry.
  ExitServiceMayMend = 75,
};

// What the arguments ask for when they are one option alone.
enum class InfoRequest { None, Help, Version };
InfoRequest InfoRequested(const QStringList &arguments);

// Keeps the arguments exactly as the shell gave them, stores the argument
// text (each argument quoted, tabs turned into blanks) in CommandLineText,
// and returns whether any argument holds more than blanks and tabs.
bool IsCommandMode(const QStringList &arguments);

struct CommandModeOptions {
  // Standard error is a terminal: one progress line, rewritten in place.
  bool progressLine = false;
  // Messages are boxes: errors go to standard error as well, so a script's
  // log always says what failed.
  bool echoErrorsToStderr = false;
  // A batch.sh without a terminal: the file's record ends the output, for
  // the summary at the end of the batch.
  bool batchRecord = false;
};

// Converts the one file named by the two arguments kept by IsCommandMode and
// returns the exit status; the caller ends the program with it. Every
// non-zero status comes with a line on standard error that names the file,
// the step and the reason.
int RunCommandLine(const CommandModeOptions &options = {});

} // namespace parlavent
