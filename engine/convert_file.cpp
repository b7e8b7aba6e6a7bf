#include "engine/convert_file.h"

#include "common/app_state.h"
#include "common/error_report.h"
#include "common/file_helpers.h"
#include "common/progress_bar.h"
#include "engine/service_answers.h"
#include "engine/service_commands.h"
#include "engine/speech_synthesis.h"
#include "engine/speech_text.h"
#include "engine/tool_run.h"
#include "engine/translation.h"
#include "platform/native_path.h"
#include "platform/private_folder.h"

#include <QCoreApplication>
#include <QFile>
#include <optional>
#include <sys/stat.h>

namespace parlavent {

namespace {

// A FLAC file up to this size goes to the services whole; a larger one is
// cut into pieces first.
constexpr qint64 WholeFileLimit = 103500000;
const QString PieceSeconds = QStringLiteral("450");

void ShowStatus(bool showProgress, const QString &text) {
  if (!showProgress)
    return;
  if (MainProgressBar)
    MainProgressBar->setText(text);
  StatusText = text;
}

void LetEventsRun() { QCoreApplication::processEvents(); }

QString FromBytes(const QByteArray &text) { return QString::fromUtf8(text); }

// Why a source cannot be read as a file at all; empty for a regular file
// (or a folder, which sox itself turns down). A FIFO or a device would make
// sox wait or read forever.
QString NotARegularFile(const QString &path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0)
    return QString::fromLocal8Bit(strerror(errno));
  if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
    return {};
  if (S_ISFIFO(info.st_mode))
    return QStringLiteral("it is a named pipe, not an audio file");
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
    return QStringLiteral("it is a device, not an audio file");
  if (S_ISSOCK(info.st_mode))
    return QStringLiteral("it is a socket, not an audio file");
  return QStringLiteral("it is not a regular file");
}

// One piece through the three services into resultPath.
void ConvertPiece(const QString &flacPath, const QString &resultPath,
                  ConversionOutcome &outcome, ErrorReporter &report,
                  int recognizeLine, int translateLine, int saveLine) {
  ServiceAnswer english;
  ServiceAnswer spanish;
  ServiceAnswer saved;
  const auto fail = [&](const QString &step, const QByteArray &reason) {
    outcome.problems.append({resultPath, step, FromBytes(reason)});
  };
  report.step(recognizeLine, [&] { english = Recognized(flacPath); });
  LetEventsRun();
  if (!english.ok) {
    ++outcome.piecesFailed;
    fail(QStringLiteral("recognition"),
         NotRecognizedText + " Error: " + english.reason);
    return;
  }
  report.step(translateLine, [&] { spanish = Translated(english.text); });
  LetEventsRun();
  if (!spanish.ok) {
    ++outcome.piecesFailed;
    fail(QStringLiteral("translation"),
         NotTranslatedText + " Error: " + spanish.reason);
    return;
  }
  report.step(saveLine, [&] { saved = SaveResult(spanish.text, resultPath); });
  if (saved.ok)
    ++outcome.resultsSaved;
  else
    fail(QStringLiteral("speech synthesis"),
         saved.reason.isEmpty() ? QByteArray("no audio was saved")
                                : saved.reason);
}

} // namespace

QString ConversionProblem::text() const {
  return file + QStringLiteral(": ") + step + QStringLiteral(" failed: ") +
         reason;
}

ConversionOutcome ConvertFile(const QString &sourcePath,
                              const QString &outputFolder, bool showProgress) {
  ErrorReporter report(QStringLiteral("ModConvert"),
                       QStringLiteral("ConvertFile"));
  std::optional<QuietToolRuns> quiet;
  if (!showProgress)
    quiet.emplace();
  ConversionOutcome outcome;
  QString workspace;
  QString flacPath;
  QString outPath;
  const QString name = FileNameOf(sourcePath);
  qint64 size = 0;
  int soxExit = 0;
  QString soxError;

  report.step(1, [&] {
    workspace = WorkspaceFolder();
    flacPath = workspace + Sep() + MessageFlacName;
  });
  LetEventsRun();
  report.step(2, [&] {
    // The extension is taken from the file's own name, so a dot in a folder
    // name (v1.2/talk) stays out of it.
    outPath = FixBackslashes(outputFolder + Sep() +
                             StripExtension(FileNameOf(sourcePath)) +
                             QStringLiteral("_Es.mp3"));
  });
  LetEventsRun();
  report.step(
      3, [&] { DeleteFiles(workspace + Sep() + QStringLiteral("*.flac")); });
  LetEventsRun();
  const QString refusal = NotARegularFile(sourcePath);
  if (!refusal.isEmpty()) {
    outcome.problems.append(
        {sourcePath, QStringLiteral("reading the source"), refusal});
    outcome.errorsReported = report.reportCount();
    return outcome;
  }
  report.step(4, [&] {
    ShowStatus(showProgress, QStringLiteral("Translating file ") + name +
                                 QStringLiteral(", preparing file..."));
  });
  LetEventsRun();
  const QString soxErrors =
      workspace + Sep() + QStringLiteral("sox-errors.txt");
  report.step(6, [&] {
    soxExit =
        RunTool(SoxCommandLine(workspace, sourcePath), showProgress, soxErrors);
    soxError = ToolFailureLine(soxErrors);
    DeleteFiles(soxErrors);
  });
  LetEventsRun();
  report.step(7, [&] { size = FileSizeOrZero(flacPath); });
  LetEventsRun();
  if (soxExit != 0 || size == 0) {
    // No audio: nothing is sent, and no result speaks of the failure.
    DeleteFiles(flacPath);
    QString reason = QStringLiteral("sox could not read it as audio");
    if (!soxError.isEmpty())
      reason += QStringLiteral(": ") + soxError;
    else if (soxExit == -1)
      reason += QStringLiteral(" (sox could not be started)");
    outcome.problems.append(
        {sourcePath, QStringLiteral("reading the source"), reason});
    outcome.errorsReported = report.reportCount();
    return outcome;
  }
  outcome.audioConverted = true;

  if (size <= WholeFileLimit) {
    outcome.pieces = 1;
    report.step(81, [&] {
      ShowStatus(showProgress, QStringLiteral("Translating file ") + name +
                                   QStringLiteral("..."));
    });
    LetEventsRun();
    ConvertPiece(flacPath, outPath, outcome, report, 82, 83, 84);
    outcome.errorsReported = report.reportCount();
    return outcome;
  }

  QStringList pieces;
  int splitExit = 0;
  QString splitError;
  report.step(91, [&] {
    ShowStatus(showProgress, QStringLiteral("Translating file ") + name +
                                 QStringLiteral(", splitting to ") +
                                 SecondsToMinSec(PieceSeconds) +
                                 QStringLiteral(" minutes chunks..."));
  });
  LetEventsRun();
  const QString splitErrors =
      workspace + Sep() + QStringLiteral("mp3splt-errors.txt");
  report.step(92, [&] {
    splitExit =
        RunTool(Mp3spltCommandLine(workspace, SecondsToMinSec(PieceSeconds)),
                showProgress, splitErrors);
    splitError = ToolFailureLine(splitErrors);
    DeleteFiles(splitErrors);
  });
  LetEventsRun();
  report.step(93, [&] { DeleteFiles(flacPath); });
  LetEventsRun();
  report.step(94,
              [&] { pieces = ListFiles(workspace, QStringLiteral("*.flac")); });
  LetEventsRun();
  outcome.pieces = int(pieces.size());
  if (pieces.isEmpty() || splitExit != 0) {
    QString reason = QStringLiteral("mp3splt could not cut the recording");
    if (!splitError.isEmpty())
      reason += QStringLiteral(": ") + splitError;
    outcome.problems.append({sourcePath, QStringLiteral("splitting"), reason});
  }
  for (int i = 1; i <= pieces.size(); ++i) {
    report.step(951, [&] {
      ShowStatus(showProgress, QStringLiteral("Translating file ") + name +
                                   QStringLiteral("..."));
    });
    LetEventsRun();
    const QString piecePath = StripExtension(outPath) + QStringLiteral("_") +
                              QString::number(i) + QStringLiteral(".") +
                              ExtensionOf(outPath);
    ConvertPiece(workspace + Sep() + pieces.at(i - 1), piecePath, outcome,
                 report, 953, 954, 955);
    LetEventsRun();
  }
  report.step(
      96, [&] { DeleteFiles(workspace + Sep() + QStringLiteral("*.flac")); });
  outcome.errorsReported = report.reportCount();
  return outcome;
}

} // namespace parlavent
