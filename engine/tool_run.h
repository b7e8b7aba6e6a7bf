#pragma once

#include <QString>

namespace parlavent {

// Runs one tool hidden and waits for it. With withProgress and a main window
// bar, the bar shows StatusText and creeps from its current value; otherwise
// nothing is shown. Returns the exit code, which no caller judges.
int RunTool(const QString &commandLine, bool withProgress);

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
