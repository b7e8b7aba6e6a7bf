#include "engine/convert_file.h"

#include "common/app_state.h"
#include "common/error_report.h"
#include "common/file_helpers.h"
#include "common/progress_bar.h"
#include "engine/flac_length.h"
#include "engine/result_set.h"
#include "engine/run_results.h"
#include "engine/service_answers.h"
#include "engine/service_commands.h"
#include "engine/speech_synthesis.h"
#include "engine/speech_text.h"
#include "engine/tool_run.h"
#include "engine/translation.h"
#include "platform/native_path.h"
#include "platform/private_folder.h"
#include "platform/stop_signals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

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

QString ErrorText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// The path sox is given for the source. A name whose bytes are no UTF-8
// cannot pass through QProcess, so sox then reads it through a link in the
// run's own folder that holds the name's exact bytes.
QString SoxInputFor(const QString &sourcePath, const QString &workspace) {
  if (QtReachesName(sourcePath))
    return sourcePath;
  QString target = sourcePath;
  if (!target.startsWith(PathSeparator))
    target =
        DecodeName(QFile::encodeName(QDir::currentPath())) + Sep() + target;
  QString extension = ExtensionOf(FileNameOf(sourcePath));
  if (extension == FileNameOf(sourcePath) || !QtReachesName(extension))
    extension = QStringLiteral("mp3");
  const QString link =
      workspace + Sep() + QStringLiteral("source.") + extension;
  ::unlink(EncodeName(link).constData());
  if (::symlink(EncodeName(target).constData(), EncodeName(link).constData()) !=
      0)
    return sourcePath;
  return link;
}

// One piece through the three services; its speech waits at stagedPath.
// Problems name resultPath, where it will go. True when it has its speech.
bool ConvertPiece(const QString &flacPath, const QString &stagedPath,
                  const QString &resultPath, ConversionOutcome &outcome,
                  ErrorReporter &report, int recognizeLine, int translateLine,
                  int saveLine) {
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
    return false;
  }
  report.step(translateLine, [&] { spanish = Translated(english.text); });
  LetEventsRun();
  if (!spanish.ok) {
    ++outcome.piecesFailed;
    fail(QStringLiteral("translation"),
         NotTranslatedText + " Error: " + spanish.reason);
    return false;
  }
  report.step(saveLine, [&] { saved = SaveResult(spanish.text, stagedPath); });
  if (!saved.ok)
    fail(QStringLiteral("speech synthesis"),
         saved.reason.isEmpty() ? QByteArray("no audio was saved")
                                : saved.reason);
  return saved.ok;
}

// Puts the recording's results in place once every piece has its speech.
void CommitResults(ResultSet &set, int spoken, const QString &sourcePath,
                   const QString &outPath, RunResults *results,
                   ConversionOutcome &outcome) {
  const auto notSaved = [&](const QString &reason) {
    outcome.problems.append(
        {outPath, QStringLiteral("saving the result"), reason});
  };
  if (StopSignal() != 0) {
    notSaved(QStringLiteral("stopped before every piece was done; no result "
                            "was changed"));
    return;
  }
  if (spoken < set.count()) {
    // A failed single piece has said why already.
    if (set.count() > 1)
      notSaved(QStringLiteral("piece %1 of %2 failed, so no piece was saved "
                              "and older results stay as they were")
                   .arg(spoken + 1)
                   .arg(set.count()));
    return;
  }
  QString reason;
  if (!set.commit(&reason)) {
    notSaved(reason);
    return;
  }
  outcome.resultsSaved = set.count();
  if (results)
    results->add(outPath, sourcePath);
}

} // namespace

QString ConversionProblem::text() const {
  return file + QStringLiteral(": ") + step + QStringLiteral(" failed: ") +
         reason;
}

QString SourceRefusal(const QString &path) {
  const QByteArray name = EncodeName(path);
  struct stat info {};
  if (::stat(name.constData(), &info) != 0) {
    const int error = errno;
    if (error == EACCES)
      return QStringLiteral("permission denied: this user may not open a "
                            "folder on its path");
    if (error == ENOENT)
      return QStringLiteral("it does not exist");
    return ErrorText(error);
  }
  // A FIFO or a device would make sox wait or read forever.
  if (S_ISDIR(info.st_mode))
    return QStringLiteral("it is a folder, not an audio file");
  if (S_ISFIFO(info.st_mode))
    return QStringLiteral("it is a named pipe, not an audio file");
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
    return QStringLiteral("it is a device, not an audio file");
  if (S_ISSOCK(info.st_mode))
    return QStringLiteral("it is a socket, not an audio file");
  if (!S_ISREG(info.st_mode))
    return QStringLiteral("it is not a regular file");
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == EACCES || error == EPERM)
      return QStringLiteral("permission denied: this user may not read it");
    return ErrorText(error);
  }
  ::close(fd);
  return {};
}

ConversionOutcome ConvertFile(const QString &sourcePath,
                              const QString &outputFolder, bool showProgress,
                              RunResults *results) {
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
  const auto finish = [&] {
    outcome.errorsReported = report.reportCount();
    return outcome;
  };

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
  if (results) {
    const QString earlier = results->writtenFrom(outPath);
    if (!earlier.isEmpty()) {
      outcome.problems.append(
          {sourcePath, QStringLiteral("saving the result"),
           QStringLiteral("not converted: this run already wrote ") +
               FileNameOf(outPath) + QStringLiteral(" in that folder from ") +
               earlier +
               QStringLiteral(", and a run never overwrites its own results; "
                              "convert it into another folder")});
      return finish();
    }
  }
  report.step(
      3, [&] { DeleteFiles(workspace + Sep() + QStringLiteral("*.flac")); });
  LetEventsRun();
  const QString refusal = SourceRefusal(sourcePath);
  if (!refusal.isEmpty()) {
    outcome.problems.append(
        {sourcePath, QStringLiteral("reading the source"), refusal});
    return finish();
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
        RunTool(SoxCommandLine(workspace, SoxInputFor(sourcePath, workspace)),
                showProgress, soxErrors);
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
    return finish();
  }
  // sox ends with 0 even when its output was cut short (a full temporary
  // folder): the audio is measured before anything is sent.
  const FlacLength whole = MeasureFlac(flacPath);
  if (const QString shortfall = FlacShortfall(whole); !shortfall.isEmpty()) {
    DeleteFiles(flacPath);
    outcome.problems.append({sourcePath, QStringLiteral("reading the source"),
                             QStringLiteral("sox: ") + shortfall});
    return finish();
  }
  outcome.audioConverted = true;

  if (size <= WholeFileLimit) {
    outcome.pieces = 1;
    report.step(81, [&] {
      ShowStatus(showProgress, QStringLiteral("Translating file ") + name +
                                   QStringLiteral("..."));
    });
    LetEventsRun();
    ResultSet set(workspace, outPath, 0);
    const bool spoken = ConvertPiece(flacPath, set.stagedPath(1), outPath,
                                     outcome, report, 82, 83, 84);
    CommitResults(set, spoken ? 1 : 0, sourcePath, outPath, results, outcome);
    return finish();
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
  if (pieces.isEmpty() || splitExit != 0) {
    QString reason = QStringLiteral("mp3splt could not cut the recording");
    if (!splitError.isEmpty())
      reason += QStringLiteral(": ") + splitError;
    outcome.problems.append({sourcePath, QStringLiteral("splitting"), reason});
    DeleteFiles(workspace + Sep() + QStringLiteral("*.flac"));
    return finish();
  }
  // The pieces together must hold the whole recording.
  qint64 inPieces = 0;
  QString damaged;
  for (const QString &piece : pieces) {
    const FlacLength length = MeasureFlac(workspace + Sep() + piece);
    inPieces += length.decodedSamples;
    if (damaged.isEmpty())
      damaged = FlacShortfall(length);
  }
  const qint64 missing = whole.decodedSamples - inPieces;
  if (!damaged.isEmpty() || missing > qint64(whole.sampleRate)) {
    if (damaged.isEmpty())
      damaged = QStringLiteral("the pieces hold %1 s less than the recording "
                               "(is the temporary folder full?)")
                    .arg(double(missing) / whole.sampleRate, 0, 'f', 1);
    outcome.problems.append({sourcePath, QStringLiteral("splitting"),
                             QStringLiteral("mp3splt: ") + damaged});
    DeleteFiles(workspace + Sep() + QStringLiteral("*.flac"));
    return finish();
  }
  outcome.pieces = int(pieces.size());
  ResultSet set(workspace, outPath, outcome.pieces);
  int spoken = 0;
  for (int i = 1; i <= pieces.size(); ++i) {
    report.step(951, [&] {
      ShowStatus(showProgress, QStringLiteral("Translating file ") + name +
                                   QStringLiteral("..."));
    });
    LetEventsRun();
    // After a failed piece or a stop nothing will be saved: no more calls.
    if (spoken == i - 1 && StopSignal() == 0 &&
        ConvertPiece(workspace + Sep() + pieces.at(i - 1), set.stagedPath(i),
                     set.destination(i), outcome, report, 953, 954, 955))
      ++spoken;
    LetEventsRun();
  }
  CommitResults(set, spoken, sourcePath, outPath, results, outcome);
  report.step(
      96, [&] { DeleteFiles(workspace + Sep() + QStringLiteral("*.flac")); });
  return finish();
}

} // namespace parlavent
