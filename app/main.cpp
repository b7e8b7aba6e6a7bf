// The start of every run: with arguments, command mode converts the one file
// named there and ends; without, the window session.
#include "app/window_session.h"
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
bool HasDisplay() { return parlavent::DisplayReachable(); }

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

  if (dialogs)
    return RunWindowSession();
  std::fprintf(stderr,
               "Parlavent: no display to show the window on.\n"
               "Usage: Parlavent \"<English MP3 file>\" \"<output folder>\"\n");
  SetMessageService(nullptr);
  return ExitWrongArguments;
}
