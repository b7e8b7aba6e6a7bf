#include "engine/tool_run.h"

#include "common/app_state.h"
#include "common/process_runner.h"
#include "common/progress_bar.h"

#include <algorithm>

namespace parlavent {

namespace {
bool quiet = false;
} // namespace

QuietToolRuns::QuietToolRuns() : wasQuiet_(quiet) { quiet = true; }

QuietToolRuns::~QuietToolRuns() { quiet = wasQuiet_; }

int RunTool(const QString &commandLine, bool withProgress) {
  if (commandLine.isEmpty())
    return -1; // an earlier step failed and was reported
  ProgressBar *bar = withProgress && !quiet ? MainProgressBar : nullptr;
  if (!bar)
    return RunAndWait(commandLine, 0, nullptr, QString(), 0, 0);
  return RunAndWait(commandLine, 0, bar, StatusText,
                    RoundHalfEven(bar->value()),
                    std::max(1, CurrentFileCount()));
}

} // namespace parlavent
