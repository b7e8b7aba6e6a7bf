#include "engine/tool_workspace.h"

#include "common/error_report.h"
#include "common/file_helpers.h"
#include "engine/run_context.h"
#include "engine/service_commands.h"
#include "platform/resource_store.h"

namespace parlavent {

namespace {

const QString Module = QStringLiteral("ModConvert");

// Reports, through the caller's step, a resource that is not installed.
void CheckInstalled(int id) { (void)ResourcePath(id); }

} // namespace

void PrepareCurl(RunContext &run) {
  ErrorReporter reporter = run.reporter(Module, QStringLiteral("PrepareCurl"));
  reporter.step(1, [] { CheckInstalled(ResCurl); });
  reporter.step(2, [] { CheckInstalled(ResCaBundle); });
}

void PrepareEnv(RunContext &run) {
  ErrorReporter reporter = run.reporter(Module, QStringLiteral("PrepareEnv"));
  reporter.step(1, [] { CheckInstalled(ResSox); });
  reporter.step(2, [] { CheckInstalled(ResMp3splt); });
}

void CleanEnv(RunContext &) {
  // Nothing of the audio tools lies in the working folder; the FLAC files
  // are the pipeline's and go with the run's folder.
}

void CleanCurl(RunContext &run) {
  ErrorReporter reporter = run.reporter(Module, QStringLiteral("CleanCurl"));
  reporter.step(3, [&] { DeleteFiles(run.file(MessageTextName)); });
}

} // namespace parlavent
