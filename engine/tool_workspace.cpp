#include "engine/tool_workspace.h"

#include "common/error_report.h"
#include "common/file_helpers.h"
#include "engine/service_commands.h"
#include "platform/native_path.h"
#include "platform/private_folder.h"
#include "platform/resource_store.h"

#include <QCoreApplication>
#include <stdexcept>

namespace parlavent {

namespace {

const QString Module = QStringLiteral("ModConvert");

QString InWorkspace(const QString &name) {
  return WorkspaceFolder() + Sep() + name;
}

// Reports, through the caller's step, a resource that is not installed.
void CheckInstalled(int id) { (void)ResourcePath(id); }

void LetEventsRun() { QCoreApplication::processEvents(); }

} // namespace

void PrepareCurl() {
  ErrorReporter reporter(Module, QStringLiteral("PrepareCurl"));
  LetEventsRun();
  reporter.step(1, [] { CheckInstalled(ResCurl); });
  reporter.step(2, [] { CheckInstalled(ResCaBundle); });
}

void PrepareEnv() {
  ErrorReporter reporter(Module, QStringLiteral("PrepareEnv"));
  LetEventsRun();
  reporter.step(1, [] { CheckInstalled(ResSox); });
  reporter.step(2, [] { CheckInstalled(ResMp3splt); });
}

void CleanEnv() {
  // Nothing of the audio tools lies in the working folder; the FLAC files
  // are the pipeline's and go with the run's folder.
  LetEventsRun();
}

void CleanCurl() {
  ErrorReporter reporter(Module, QStringLiteral("CleanCurl"));
  LetEventsRun();
  reporter.step(3, [] {
    try {
      DeleteFiles(InWorkspace(MessageTextName));
    } catch (const std::runtime_error &) {
      // No run is open, so there is nothing to delete.
    }
  });
}

} // namespace parlavent
