#include "cli/command_mode.h"

#include "cli/batch_example.h"
#include "cli/command_usage.h"
#include "cli/progress_line.h"
#include "common/app_state.h"
#include "common/error_report.h"
#include "common/file_helpers.h"
#include "engine/convert_file.h"
#include "engine/key_check.h"
#include "engine/run_job.h"
#include "engine/service_credentials.h"
#include "engine/tool_workspace.h"
#include "platform/command_line.h"
#include "platform/message_service.h"
#include "platform/stop_signals.h"

#include <QEventLoop>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

namespace parlavent {

namespace {

QStringList &KeptArguments() {
  static QStringList arguments;
  return arguments;
}

// The kept arguments without the conversion's options, which are taken out
// into options.
QStringList FileArguments(ConversionOptions *options = nullptr) {
  QStringList files;
  for (const QString &argument : KeptArguments()) {
    if (argument == QLatin1String("--texts")) {
      if (options)
        options->texts = true;
    } else if (argument == QLatin1String("--keep-timing")) {
      if (options)
        options->keepTiming = true;
    } else {
      files.append(argument);
    }
  }
  return files;
}

// The argument text as Windows would hand it over: each argument quoted and
// joined by one blank. Arguments of blanks and tabs only stay bare.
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

void WriteLine(std::FILE *stream, const QString &text) {
  const QByteArray line = ConsoleMessageService::OneLine(text).toUtf8() + '\n';
  std::fwrite(line.constData(), 1, size_t(line.size()), stream);
  std::fflush(stream);
}

// Stands between command mode and the installed message service: counts
// the error reports (so the exit status can tell a script that a step
// failed), keeps the progress line out of the way, keeps quiet once a stop
// is asked for, and with boxes echoes errors to standard error.
class CommandMessages : public MessageService {
public:
  CommandMessages(MessageService &inner, TerminalProgressLine *line,
                  bool echoErrors)
      : inner_(inner), line_(line), echoErrors_(echoErrors) {
    SetMessageService(this);
  }
  ~CommandMessages() override { SetMessageService(&inner_); }

  MessageAnswer show(const Message &message) override {
    if (StopSignal() != 0)
      return message.defaultAnswer;
    if (message.title == QLatin1String("Application Error")) {
      ++errorReports;
      lastReport = ConsoleMessageService::OneLine(message.text);
    }
    if (line_)
      line_->clear();
    if (echoErrors_ && message.kind == MessageKind::Error)
      WriteLine(stderr, message.text);
    const MessageAnswer answer = inner_.show(message);
    if (line_ && !line_->text().isEmpty())
      line_->setText(line_->text());
    return answer;
  }

  int errorReports = 0;
  QString lastReport; // the text of the last error report

private:
  MessageService &inner_;
  TerminalProgressLine *line_;
  bool echoErrors_;
};

// The run's steps on the progress line, its boxes through the message
// service, as a window run shows them on its bar and in boxes.
void ShowRun(RunJob &job, TerminalProgressLine *line) {
  if (line) {
    const auto setText = [line](const QString &text) { line->setText(text); };
    QObject::connect(&job, &RunJob::statusShown, setText);
    QObject::connect(&job, &RunJob::barTextShown, setText);
    QObject::connect(&job, &RunJob::progressSet,
                     [line](double value) { line->setValue(value); });
  }
  QObject::connect(&job, &RunJob::messageTold,
                   [](const Message &message) { Messages().show(message); });
}

// The conversion of one file, as one task on the engine's thread.
struct CommandRun {
  // The result cannot go where it should: found before the key check, so
  // no service is asked.
  std::optional<ConversionProblem> place;
  KeyCheckResult check;
  ConversionOutcome outcome;
  // A service call of the conversion (not of the key check) failed in a
  // way that a later try may mend.
  bool retryMayHelp = false;
};

void Convert(RunContext &run, const QString &source, const QString &folder,
             const ConversionOptions &options, CommandRun &result) {
  ErrorReporter report = run.reporter(QStringLiteral("CommandLine"),
                                      QStringLiteral("RunCommandLine"));
  result.place = ResultPlaceProblem(source, folder);
  if (result.place)
    return;
  report.step(4, [&] { PrepareCurl(run); });
  run.showStatus(QStringLiteral("Testing the API keys..."));
  report.step(5, [&] { result.check = CheckKey(run, false, false); });
  if (result.check.passed && !run.stopRequested()) {
    report.step(6, [&] { PrepareEnv(run); });
    run.serviceRetryMayHelp = false;
    report.step(7, [&] {
      result.outcome = ConvertFile(run, source, folder, nullptr, options);
    });
    result.retryMayHelp = run.serviceRetryMayHelp;
    report.step(8, [&] { CleanEnv(run); });
  }
  report.step(9, [&] { CleanCurl(run); });
}

// "<name>: <file>: <step>: <reason>", the one line a script's log needs.
void ShowFailure(const QString &source, const QString &step,
                 const QString &reason) {
  ShowMessage(CommandName() + QStringLiteral(": ") + source +
                  QStringLiteral(": ") + step + QStringLiteral(": ") + reason,
              MessageKind::Error);
}

// Why a conversion that ran is not complete, when no problem of the
// outcome says it; an empty step when it is complete.
std::pair<QString, QString> WhatFailed(const ConversionOutcome &outcome,
                                       const CommandMessages &messages) {
  if (!outcome.audioConverted)
    return {QStringLiteral("reading the audio"),
            QStringLiteral("sox could not turn it into 16 kHz FLAC (it is "
                           "not audio that sox can read); no result written")};
  if (outcome.pieces == 0)
    return {QStringLiteral("splitting"),
            QStringLiteral("mp3splt made no pieces; no result written")};
  if (outcome.piecesFailed > 0)
    return {QStringLiteral("recognition and translation"),
            QStringLiteral("%1 of %2 pieces were not recognized or "
                           "translated")
                .arg(outcome.piecesFailed)
                .arg(outcome.pieces)};
  if (outcome.resultsSaved < outcome.pieces)
    return {QStringLiteral("saving the result"),
            QStringLiteral("%1 of %2 result files were not written")
                .arg(outcome.pieces - outcome.resultsSaved)
                .arg(outcome.pieces)};
  if (outcome.errorsReported > 0 || messages.errorReports > 0)
    return {QStringLiteral("converting"),
            QStringLiteral("a step failed: ") +
                (messages.lastReport.isEmpty()
                     ? QStringLiteral("an error was reported")
                     : messages.lastReport)};
  return {};
}

// One line for each thing that went wrong; false when nothing did.
bool ShowFailures(const QString &source, const ConversionOutcome &outcome,
                  const CommandMessages &messages) {
  for (const ConversionProblem &problem : outcome.problems) {
    // A piece's problem names its result file after the step.
    const QString step =
        problem.file == source
            ? problem.step
            : problem.step + QStringLiteral(" for ") + FileNameOf(problem.file);
    ShowFailure(source, step, problem.reason);
  }
  const auto [step, reason] = WhatFailed(outcome, messages);
  if (!step.isEmpty() && outcome.problems.isEmpty())
    ShowFailure(source, step, reason);
  return !step.isEmpty() || !outcome.problems.isEmpty();
}

QString SignalName(int signal) {
  switch (signal) {
  case SIGINT:
    return QStringLiteral("SIGINT");
  case SIGTERM:
    return QStringLiteral("SIGTERM");
  default:
    return QStringLiteral("signal %1").arg(signal);
  }
}

} // namespace

InfoRequest InfoRequested(const QStringList &arguments) {
  if (arguments.size() != 1)
    return InfoRequest::None;
  const QString &option = arguments.first();
  if (option == QLatin1String("--help") || option == QLatin1String("-h"))
    return InfoRequest::Help;
  if (option == QLatin1String("--version"))
    return InfoRequest::Version;
  return InfoRequest::None;
}

bool IsCommandMode(const QStringList &arguments) {
  ErrorReporter report(QStringLiteral("CommandLine"),
                       QStringLiteral("IsCommandMode"));
  bool commandMode = false;
  report.step(1, [&] {
    KeptArguments() = arguments;
    CommandLineText = ArgumentText(arguments);
    CommandLineText.replace(QLatin1Char('\t'), QLatin1Char(' '));
  });
  report.step(2, [&] { commandMode = !IsBlank(CommandLineText); });
  return commandMode;
}

namespace {

int ConvertNamedFile(const CommandModeOptions &options) {
  std::unique_ptr<TerminalProgressLine> line;
  if (options.progressLine)
    line = std::make_unique<TerminalProgressLine>();
  CommandMessages messages(Messages(), line.get(), options.echoErrorsToStderr);
  ErrorReporter report(QStringLiteral("CommandLine"),
                       QStringLiteral("RunCommandLine"));

  // Taken as the shell gave them: a name may hold quotes, tabs or a
  // leading dash.
  ConversionOptions conversion;
  const QStringList arguments = FileArguments(&conversion);
  if (arguments.size() != 2) {
    report.step(2, [&] {
      Message wrong;
      wrong.text =
          QStringLiteral("Wrong command line arguments.\n") + UsageLine();
      wrong.title = ApplicationTitle();
      wrong.kind = MessageKind::Error;
      wrong.keepLineBreaks = true;
      Messages().show(wrong);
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

  if (!sourceExists || !folderExists) {
    report.step(11, [&] {
      if (!sourceExists)
        ShowMessage(QStringLiteral("Source file ") + source +
                        QStringLiteral(" does not exists."),
                    MessageKind::Error);
    });
    report.step(12, [&] {
      if (!folderExists)
        ShowMessage(QStringLiteral("Output folder ") + folder +
                        QStringLiteral(" does not exists.") +
                        (QFileInfo(folder).isFile()
                             ? QStringLiteral(" (it is a file)")
                             : QString()),
                    MessageKind::Error);
    });
    return ExitMissingInput;
  }

  InstallStopSignals();
  CommandRun result;
  QString workspaceError;
  {
    std::shared_ptr<RunContext> context;
    try {
      context = std::make_shared<RunContext>(
          Credentials(),
          RunContext::Setup{options.progressLine, 1, options.progressLine});
    } catch (const std::exception &e) {
      workspaceError = QString::fromUtf8(e.what());
    }
    if (context) {
      // The only event loop of command mode: it shows what the run tells
      // until the run's task has returned.
      RunJob job(context);
      ShowRun(job, line.get());
      context->showStatus(QStringLiteral("Preparing environment..."));
      QEventLoop loop;
      job.run(
          [&](RunContext &run) {
            Convert(run, source, folder, conversion, result);
          },
          [&] { loop.quit(); });
      loop.exec();
      if (!result.check.passed && result.check.message)
        Messages().show(*result.check.message);
    }
    // The run's folder goes here, with everything in it.
  }
  if (line)
    line->end();

  if (const int signal = StopSignal()) {
    WriteLine(stderr, CommandName() + QStringLiteral(": ") + source +
                          QStringLiteral(": stopped by ") + SignalName(signal) +
                          QStringLiteral(" before the conversion ended; its "
                                         "working files were removed"));
    return 128 + signal;
  }

  int status = ExitDone;
  if (!workspaceError.isEmpty()) {
    ShowFailure(source, QStringLiteral("preparing"), workspaceError);
    status = ExitConversionFailed;
  } else if (result.place) {
    ShowFailure(result.place->file, result.place->step, result.place->reason);
    status = ExitConversionFailed;
  } else if (!result.check.passed) {
    const QString why = result.check.failure;
    ShowFailure(
        source, QStringLiteral("key check"),
        (why.isEmpty() ? QStringLiteral("the check could not run") : why) +
            QStringLiteral("; not converted"));
    status = ExitKeyCheckFailed;
  } else if (ShowFailures(source, result.outcome, messages)) {
    status = ExitConversionFailed;
    if (result.retryMayHelp) {
      ShowFailure(source, QStringLiteral("services"),
                  QStringLiteral("a service failed or could not be reached; "
                                 "the same file may convert when tried again "
                                 "later (exit status %1)")
                      .arg(int(ExitServiceMayMend)));
      status = ExitServiceMayMend;
    }
  }
  // Standard output holds only what a script may rely on.
  for (const QString &note : result.outcome.notes)
    WriteLine(stderr, CommandName() + QStringLiteral(": ") + note);
  // After a failure "Done." goes with the errors, so standard output holds
  // only what a script may rely on.
  // A converted file's last line says where its result went.
  report.step(10, [&] {
    if (status == ExitDone)
      ShowMessage(QStringLiteral("Done. The results are in the folder ") +
                  folder);
    else
      ShowMessage(QStringLiteral("Done."), MessageKind::Error);
  });
  return status;
}

} // namespace

int RunCommandLine(const CommandModeOptions &options) {
  const int status = ConvertNamedFile(options);
  if (options.batchRecord) {
    const QStringList arguments = FileArguments();
    WriteLine(stdout, BatchRecord(arguments.value(0), arguments.value(1),
                                  status == ExitDone));
  }
  return status;
}

} // namespace parlavent
