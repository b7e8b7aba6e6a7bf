#include "cli/command_mode.h"

#include "common/app_state.h"
#include "common/error_report.h"
#include "common/file_helpers.h"
#include "engine/convert_file.h"
#include "engine/key_check.h"
#include "engine/tool_workspace.h"
#include "platform/message_service.h"

namespace parlavent {

namespace {

const QString Separator = QStringLiteral("\" \"");

bool IsBlank(const QString &text) {
  for (QChar c : text)
    if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
      return false;
  return true;
}

// The argument text as Windows would hand it over: each argument quoted and
// joined by one blank. Arguments of blanks and tabs only were never quoted
// there, so they stay bare and read as an empty command line.
QString ArgumentText(const QStringList &arguments) {
  bool allBlank = true;
  for (const QString &argument : arguments)
    allBlank = allBlank && IsBlank(argument);
  if (allBlank)
    return arguments.join(QLatin1Char(' '));
  QStringList quoted;
  for (const QString &argument : arguments)
    quoted.append(QLatin1Char('"') + argument + QLatin1Char('"'));
  return quoted.join(QLatin1Char(' '));
}

// Counts the error reports shown while command mode runs, so the exit
// status can tell a script that a step failed.
class CountingMessages : public MessageService {
public:
  explicit CountingMessages(MessageService &inner) : inner_(inner) {
    SetMessageService(this);
  }
  ~CountingMessages() override { SetMessageService(&inner_); }

  MessageAnswer show(const Message &message) override {
    if (message.title == QLatin1String("Application Error"))
      ++errorReports;
    return inner_.show(message);
  }

  int errorReports = 0;

private:
  MessageService &inner_;
};

} // namespace

QStringList ParseCommandLineText(const QString &text) {
  QString joined;
  for (const QString &part : text.split(Separator)) {
    if (part.trimmed().isEmpty())
      continue;
    if (!joined.trimmed().isEmpty())
      joined += QLatin1Char('\t');
    joined += part;
  }
  QStringList pieces = joined.split(QLatin1Char('\t'));
  if (pieces.size() != 2)
    return {};
  for (QString &piece : pieces)
    piece.remove(QLatin1Char('"'));
  return pieces;
}

bool IsCommandMode(const QStringList &arguments) {
  ErrorReporter report(QStringLiteral("CommandLine"),
                       QStringLiteral("IsCommandMode"));
  bool commandMode = false;
  report.step(1, [&] {
    CommandLineText = ArgumentText(arguments);
    CommandLineText.replace(QLatin1Char('\t'), QLatin1Char(' '));
  });
  report.step(2, [&] { commandMode = !IsBlank(CommandLineText); });
  return commandMode;
}

int RunCommandLine() {
  CountingMessages messages(Messages());
  ErrorReporter report(QStringLiteral("CommandLine"),
                       QStringLiteral("RunCommandLine"));
  int status = ExitDone;
  QStringList arguments;

  report.step(1, [&] { arguments = ParseCommandLineText(CommandLineText); });
  if (arguments.size() != 2) {
    report.step(2, [&] {
      ShowMessage(QStringLiteral("Wrong command line arguments."),
                  MessageKind::Error);
    });
    return ExitWrongArguments;
  }
  const QString source = arguments.at(0);
  const QString folder = arguments.at(1);

  bool sourceExists = false;
  bool folderExists = false;
  report.step(3, [&] {
    sourceExists = FileExists(source);
    folderExists = IsFolder(folder);
  });

  if (sourceExists && folderExists) {
    bool keysWork = false;
    ConversionOutcome outcome;
    report.step(4, [&] { PrepareCurl(); });
    report.step(5, [&] { keysWork = CheckKey(false, false); });
    if (keysWork) {
      report.step(6, [&] { PrepareEnv(); });
      report.step(7, [&] { outcome = ConvertFile(source, folder, false); });
      report.step(8, [&] { CleanEnv(); });
    }
    report.step(9, [&] { CleanCurl(); });
    report.step(10, [&] { ShowMessage(QStringLiteral("Done.")); });
    if (!keysWork)
      status = ExitKeyCheckFailed;
    else if (!outcome.complete() || messages.errorReports > 0)
      status = ExitConversionFailed;
    return status;
  }

  report.step(11, [&] {
    if (!sourceExists)
      ShowMessage(QStringLiteral("Source file ") + source +
                      QStringLiteral(" does not exists."),
                  MessageKind::Error);
  });
  report.step(12, [&] {
    if (!folderExists)
      ShowMessage(QStringLiteral("Output folder ") + folder +
                      QStringLiteral(" does not exists."),
                  MessageKind::Error);
  });
  return ExitMissingInput;
}

} // namespace parlavent
