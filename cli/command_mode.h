#pragma once

#include <QStringList>

namespace parlavent {

// Exit statuses of command mode, for scripts.
enum CommandExit {
  ExitDone = 0,             // converted; every piece got its result file
  ExitConversionFailed = 1, // ran, but some result is missing or a step failed
  ExitWrongArguments = 2,
  ExitMissingInput = 3, // source file or output folder missing
  ExitKeyCheckFailed = 4,
};

// Rebuilds the argument text from argv (each argument in double quotes,
// joined by one blank; arguments of blanks and tabs only stay as they are),
// turns tabs into blanks, stores it in CommandLineText, and returns whether
// the trimmed text is not empty.
bool IsCommandMode(const QStringList &arguments);

// Converts the one file named in CommandLineText and returns the exit status;
// the caller ends the program with it.
int RunCommandLine();

// The two arguments, or an empty list when the text does not hold exactly
// two. Double quotes are removed; nothing is trimmed.
QStringList ParseCommandLineText(const QString &text);

} // namespace parlavent
