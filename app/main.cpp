// The start of every run: with arguments, command mode converts the one file
// named there and ends; without, the window session.
#include "cli/command_mode.h"
#include "platform/message_service.h"
#include "ui/dialog_message_service.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <memory>

namespace {

// A display the message boxes can appear on. Without one (a batch job, a
// server, a script) every message is a line on the console instead.
bool HasDisplay() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
    return false;
  return !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QStringList ArgumentsOf(int argc, char **argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i)
    arguments.append(QString::fromLocal8Bit(argv[i]));
  return arguments;
}

} // namespace

int main(int argc, char **argv) {
  using namespace parlavent;
  const QStringList arguments = ArgumentsOf(argc, argv);

  std::unique_ptr<QCoreApplication> app;
  std::unique_ptr<DialogMessageService> dialogs;
  if (HasDisplay()) {
    app = std::make_unique<QApplication>(argc, argv);
    dialogs = std::make_unique<DialogMessageService>();
    SetMessageService(dialogs.get());
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  QCoreApplication::setOrganizationName(QStringLiteral("Zentrika"));
  QCoreApplication::setApplicationName(QStringLiteral("Parlavent"));

  if (IsCommandMode(arguments)) {
    const int status = RunCommandLine();
    SetMessageService(nullptr);
    return status;
  }

  std::fprintf(stderr,
               "Parlavent: this build has no main window yet.\n"
               "Usage: Parlavent \"<English MP3 file>\" \"<output folder>\"\n");
  SetMessageService(nullptr);
  return ExitWrongArguments;
}
