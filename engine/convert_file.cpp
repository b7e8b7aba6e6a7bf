#include "engine/convert_file.h"

#include "common/app_state.h"
#include "common/error_report.h"
#include "common/file_helpers.h"
#include "common/progress_bar.h"
#include "engine/service_commands.h"
#include "engine/speech_synthesis.h"
#include "engine/speech_text.h"
#include "engine/tool_run.h"
#include "engine/translation.h"
#include "platform/native_path.h"
#include "platform/private_folder.h"

#include <QCoreApplication>
#include <optional>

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

QString Quoted(const QString &path) {
  return QStringLiteral("\"") + path + QStringLiteral("\"");
}

// The clients answer failure in their text; the pipeline still speaks it,
// but the outcome tells the caller.
void CountFailedPiece(ConversionOutcome &outcome, const QByteArray &english,
                      const QByteArray &spanish) {
  if (english.startsWith("Not recognized.") ||
      spanish.contains("Not translated."))
    ++outcome.piecesFailed;
}

} // namespace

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

  report.step(1, [&] {
    workspace = WorkspaceFolder();
    flacPath = workspace + Sep() + QStringLiteral("message.flac");
  });
  LetEventsRun();
  report.step(2, [&] {
    outPath = FixBackslashes(outputFolder + Sep() +
                             FileNameOf(StripExtension(sourcePath)) +
                             QStringLiteral("_Es.mp3"));
  });
  LetEventsRun();
  report.step(
      3, [&] { DeleteFiles(workspace + Sep() + QStringLiteral("*.flac")); });
  LetEventsRun();
  report.step(4, [&] {
    ShowStatus(showProgress, QStringLiteral("Translating file ") + name +
                                 QStringLiteral(", preparing file..."));
  });
  LetEventsRun();
  report.step(
      6, [&] { RunTool(SoxCommandLine(workspace, sourcePath), showProgress); });
  LetEventsRun();
  report.step(7, [&] { size = FileSizeOrZero(flacPath); });
  outcome.audioConverted = size > 0;
  LetEventsRun();

  if (size <= WholeFileLimit) {
    outcome.pieces = 1;
    report.step(81, [&] {
      ShowStatus(showProgress, QStringLiteral("Translating file ") + name +
                                   QStringLiteral("..."));
    });
    LetEventsRun();
    QByteArray text;
    QByteArray spanish;
    report.step(82, [&] { text = Recognized(Quoted(flacPath)); });
    LetEventsRun();
    report.step(83, [&] { spanish = Translated(text); });
    LetEventsRun();
    report.step(84, [&] {
      if (SaveResult(spanish, outPath))
        ++outcome.resultsSaved;
    });
    CountFailedPiece(outcome, text, spanish);
    outcome.errorsReported = report.reportCount();
    return outcome;
  }

  QStringList pieces;
  report.step(91, [&] {
    ShowStatus(showProgress, QStringLiteral("Translating file ") + name +
                                 QStringLiteral(", splitting to ") +
                                 SecondsToMinSec(PieceSeconds) +
                                 QStringLiteral(" minutes chunks..."));
  });
  LetEventsRun();
  report.step(92, [&] {
    RunTool(Mp3spltCommandLine(workspace, SecondsToMinSec(PieceSeconds)),
            showProgress);
  });
  LetEventsRun();
  report.step(93, [&] { DeleteFiles(flacPath); });
  LetEventsRun();
  report.step(94,
              [&] { pieces = ListFiles(workspace, QStringLiteral("*.flac")); });
  LetEventsRun();
  outcome.pieces = int(pieces.size());
  for (int i = 1; i <= pieces.size(); ++i) {
    QByteArray text;
    QByteArray spanish;
    report.step(951, [&] {
      ShowStatus(showProgress, QStringLiteral("Translating file ") + name +
                                   QStringLiteral("..."));
    });
    LetEventsRun();
    report.step(953, [&] {
      text = Recognized(Quoted(workspace + Sep() + pieces.at(i - 1)));
    });
    LetEventsRun();
    report.step(954, [&] { spanish = Translated(text); });
    LetEventsRun();
    report.step(955, [&] {
      const QString piecePath = StripExtension(outPath) + QStringLiteral("_") +
                                QString::number(i) + QStringLiteral(".") +
                                ExtensionOf(outPath);
      if (SaveResult(spanish, piecePath))
        ++outcome.resultsSaved;
    });
    CountFailedPiece(outcome, text, spanish);
    LetEventsRun();
  }
  report.step(
      96, [&] { DeleteFiles(workspace + Sep() + QStringLiteral("*.flac")); });
  outcome.errorsReported = report.reportCount();
  return outcome;
}

} // namespace parlavent
