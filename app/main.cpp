// The start of every run: with arguments, command mode converts the one file
// named there and ends; without, the window session.
#include "app/window_session.h"
#include "cli/batch_example.h"
#include "cli/command_mode.h"
#include "cli/command_usage.h"
#include "common/settings_store.h"
#include "platform/display_probe.h"
#include "platform/file_size_limit.h"
#include "platform/message_service.h"
#include "platform/native_path.h"
#include "ui/dialog_message_service.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

QStringList ArgumentsOf(int argc, char **argv) {
  using parlavent::DecodeName;
  QStringList arguments;
  for (int i = 1; i < argc; ++i)
    // Names are bytes: one that is no UTF-8 must still reach its file.
    arguments.append(DecodeName(QByteArray(argv[i])));
  return arguments;
}

void Print(std::FILE *stream, const QString &text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
  std::fflush(stream);
}

// The settings hold API keys: a file others can read is closed again.
// Command mode says so on standard error. Returns the refusal when no file
// but a folder, a named pipe or a device is at the settings path.
QString RestrictSettings(bool commandMode) {
  using namespace parlavent;
  try {
    if (RestrictSettingsFile() && commandMode)
      Print(stderr, QStringLiteral("Warning: the settings file ") +
                        SettingsFilePath(SettingsApplication) +
                        QStringLiteral(" could be read by other users; it is "
                                       "now readable by its owner only.\n"));
  } catch (const SettingsPathError &e) {
    return QString::fromUtf8(e.what());
  } catch (const std::exception &e) {
    if (commandMode)
      Print(stderr, QStringLiteral("Warning: ") + QString::fromUtf8(e.what()) +
                        QLatin1Char('\n'));
  }
  return {};
}

// The one box at the end of a batch.sh started without a terminal: the
// summary of the log that batch.sh names.
int ShowBatchSummary(int argc, char **argv) {
  using namespace parlavent;
  const QString logPath = qEnvironmentVariable(BatchLogVariable);
  if (logPath.isEmpty()) {
    QCoreApplication app(argc, argv);
    Print(stderr, CommandName() +
                      QStringLiteral(": --batch-summary sums up the log that "
                                     "batch.sh names in ") +
                      QString::fromLatin1(BatchLogVariable) +
                      QStringLiteral(", which is not set.\n"));
    return ExitWrongArguments;
  }
  // A log of thousands of files is still small; a stray huge file is cut.
  constexpr qint64 LogLimit = 64 * 1024 * 1024;
  QFile file(logPath);
  QByteArray log;
  if (file.open(QIODevice::ReadOnly))
    log = file.read(LogLimit);
  const BatchSummary summary = SummarizeBatch(log, logPath);
  const MessageKind kind =
      summary.allConverted ? MessageKind::Information : MessageKind::Error;
  const DisplayChoice display = ChooseDisplay();
  if (display.visible) {
    QApplication app(argc, argv);
    DialogMessageService dialogs;
    SetMessageService(&dialogs);
    ShowMessage(summary.text, kind);
    SetMessageService(nullptr);
  } else {
    QCoreApplication app(argc, argv);
    ShowMessage(summary.text, kind);
  }
  return summary.allConverted ? ExitDone : ExitConversionFailed;
}

} // namespace

int main(int argc, char **argv) {
  using namespace parlavent;
  LetFileSizeLimitFailWrites();
  const QStringList arguments = ArgumentsOf(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Zentrika"));
  QCoreApplication::setApplicationName(QStringLiteral("Parlavent"));

  if (const InfoRequest info = InfoRequested(arguments);
      info != InfoRequest::None) {
    QCoreApplication app(argc, argv);
    Print(stdout, info == InfoRequest::Help ? HelpText() : VersionText());
    return 0;
  }

  if (arguments == QStringList{QStringLiteral("--batch-summary")})
    return ShowBatchSummary(argc, argv);

  const bool commandMode = IsCommandMode(arguments);
  const QString settingsRefused = RestrictSettings(commandMode);
  // Never aborts on a display that cannot be reached.
  const DisplayChoice display = ChooseDisplay();

  if (!settingsRefused.isEmpty()) {
    // Nothing can run without its settings; said at once, not at each read.
    // The application exists first: the program's name comes from it.
    const auto tell = [&] {
      Print(stderr, CommandName() + QStringLiteral(": ") + settingsRefused +
                        QLatin1Char('\n'));
    };
    if (!commandMode && display.usable) {
      QApplication app(argc, argv);
      tell();
      DialogMessageService dialogs;
      SetMessageService(&dialogs);
      ShowMessage(settingsRefused, MessageKind::Error);
      SetMessageService(nullptr);
    } else {
      QCoreApplication app(argc, argv);
      tell();
    }
    return ExitConversionFailed;
  }

  if (commandMode) {
    // Boxes only for a start with a display and no terminal (a batch file
    // started from a file manager); a terminal or a script gets the console.
    // A batch.sh without a terminal shows one box at its end, not one per
    // file: its lines write to its log.
    const bool batchLog = !qEnvironmentVariableIsEmpty(BatchLogVariable);
    const bool boxes =
        display.visible && !AnyStandardStreamIsTerminal() && !batchLog;
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<DialogMessageService> dialogs;
    if (boxes) {
      app = std::make_unique<QApplication>(argc, argv);
      dialogs = std::make_unique<DialogMessageService>();
      SetMessageService(dialogs.get());
    } else {
      app = std::make_unique<QCoreApplication>(argc, argv);
    }
    CommandModeOptions options;
    options.progressLine = ::isatty(STDERR_FILENO) != 0;
    options.echoErrorsToStderr = boxes;
    options.batchRecord = batchLog;
    const int status = RunCommandLine(options);
    SetMessageService(nullptr);
    return status;
  }

  if (!display.usable) {
    QCoreApplication app(argc, argv);
    Print(stderr,
          CommandName() + QStringLiteral(": cannot open the window: ") +
              display.reason +
              QStringLiteral(".\nTo convert a file without a window:\n") +
              UsageLine() + QLatin1Char('\n'));
    return ExitWrongArguments;
  }

  QApplication app(argc, argv);
  DialogMessageService dialogs;
  SetMessageService(&dialogs);
  const int status = RunWindowSession();
  SetMessageService(nullptr);
  return status;
}
