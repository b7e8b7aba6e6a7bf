#pragma once

#include <QString>

namespace parlavent {

// Runs one tool hidden and waits for it. With withProgress and a main window
// bar, the bar shows StatusText and creeps from its current value; otherwise
// nothing is shown. Returns the exit code, which no caller judges.
int RunTool(const QString &commandLine, bool withProgress);

} // namespace parlavent
