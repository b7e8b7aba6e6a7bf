#include "engine/convert_file.h"

#include "common/error_report.h"
#include "common/file_helpers.h"
#include "engine/flac_length.h"
#include "engine/local_services_hint.h"
#include "engine/recording_pieces.h"
#include "engine/result_set.h"
#include "engine/run_context.h"
#include "engine/run_results.h"
#include "engine/service_answers.h"
#include "engine/service_commands.h"
#include "engine/service_credentials.h"
#include "engine/service_kinds.h"
#include "engine/speech_synthesis.h"
#include "engine/speech_text.h"
#include "engine/subtitles.h"
#include "engine/timeline.h"
#include "engine/tool_run.h"
#include "engine/translation.h"
#include "platform/native_path.h"
#include "platform/replacing_file.h"

#include <QDir>
#include <QFile>
#include <QPair>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace parlavent {

namespace {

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

QString ResultPathFor(const QString &sourcePath, const QString &outputFolder) {
  return TextResultPath(sourcePath, outputFolder, QStringLiteral("_Es.mp3"));
}

// A whole file in the run's folder; false when it could not be written.
bool WriteStaged(const QString &path, const QByteArray &bytes,
                 QString *reason) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
      file.write(bytes) == bytes.size() && file.flush()) {
    file.close();
    return true;
  }
  *reason = QStringLiteral("the texts could not be written in the temporary "
                           "folder: ") +
            file.errorString();
  return false;
}

// A file made and removed beside the result proves the folder takes one,
// whoever runs this.
std::optional<ConversionProblem> PlaceProblemAt(const QString &destination) {
  ReplacingFile probe(destination);
  if (probe.canReplace())
    return std::nullopt;
  return ConversionProblem{
      destination, QStringLiteral("saving the result"),
      QStringLiteral("the result cannot be written there, so no service was "
                     "asked: ") +
          probe.errorString()};
}

// A stage's value, or the problem that ended the conversion there.
template <class Value> struct Staged {
  std::optional<Value> value;
  ConversionProblem problem;

  static Staged failed(const QString &file, const QString &step,
                       const QString &reason) {
    return {std::nullopt, {file, step, reason}};
  }
};

// The source as FLAC in the run's folder.
struct PreparedAudio {
  FlacLength length;
  qint64 fileSize = 0;
};

// One conversion of one source, stage by stage.
class Conversion {
public:
  Conversion(RunContext &run, const QString &sourcePath,
             const QString &outputFolder, RunResults *results,
             const ConversionOptions &options)
      : run_(run), report_(run.reporter(QStringLiteral("ModConvert"),
                                        QStringLiteral("ConvertFile"))),
        source_(sourcePath), name_(FileNameOf(sourcePath)),
        outputFolder_(outputFolder),
        outPath_(ResultPathFor(sourcePath, outputFolder)),
        flacPath_(run.file(MessageFlacName)), results_(results),
        options_(options) {}

  ConversionOutcome convert();

private:
  Staged<PreparedAudio> prepareAudio();
  Staged<QStringList> cutAudio(const FlacLength &whole, int pieceSeconds);
  bool convertPiece(const QString &flacPath, const QString &stagedPath,
                    const QString &resultPath, int recognizeLine,
                    int translateLine, int saveLine);
  // Each utterance spoken on its own and laid out at its English start.
  ServiceAnswer speakOnTime(const HeardText &heard,
                            const QList<QByteArray> &spanish,
                            const QString &flacPath, const QString &stagedPath);
  // What the user should know of the timing kept.
  void noteTiming();
  void commit(ResultSet &set, int spoken);
  // The texts staged beside the speech; false with the reason.
  bool stageTexts(ResultSet &set, QString *reason);
  void showStatus(const QString &detail);
  // The stem "Translating file <name>..." with the step, the piece and the
  // file's place in the run.
  void showStep(const QString &step);
  ConversionOutcome finish(std::optional<ConversionProblem> problem = {});

  RunContext &run_;
  ErrorReporter report_;
  const QString source_;
  const QString name_;
  const QString outputFolder_;
  const QString outPath_;
  const QString flacPath_;
  RunResults *results_;
  const ConversionOptions options_;
  ConversionOutcome outcome_;
  // The texts so far, times from the recording's start.
  QList<Utterance> english_;
  QList<QByteArray> spanish_;
  bool timed_ = true;
  double pieceStart_ = 0; // where the current piece starts in the recording
  QList<double> pieceSeconds_;
  double thisPieceSeconds_ = 0; // the length of the piece being converted
  TimedSpeech timing_;          // over every piece so far
  int piece_ = 1;
  int pieceCount_ = 1;
};

void Conversion::showStatus(const QString &detail) {
  QString text = QStringLiteral("Translating file ") + name_ + detail;
  // One file alone is no news; one of several says which.
  if (run_.fileCount() > 1 && run_.fileNumber() > 0)
    text += QStringLiteral(" (file %1 of %2)")
                .arg(run_.fileNumber())
                .arg(run_.fileCount());
  run_.showStatus(text);
}

void Conversion::showStep(const QString &step) {
  QString detail = QStringLiteral("... ") + step;
  if (pieceCount_ > 1)
    detail += QStringLiteral(", piece %1 of %2").arg(piece_).arg(pieceCount_);
  showStatus(detail);
}

ConversionOutcome Conversion::finish(std::optional<ConversionProblem> problem) {
  if (problem)
    outcome_.problems.append(*problem);
  outcome_.errorsReported = report_.reportCount();
  return outcome_;
}

// Why this source is not converted because this run wrote its result
// names already; empty otherwise.
// The source as 16 kHz FLAC, measured whole.
Staged<PreparedAudio> Conversion::prepareAudio() {
  const QString reading = QStringLiteral("reading the source");
  report_.step(3, [&] { DeleteFiles(run_.file(QStringLiteral("*.flac"))); });
  const QString refusal = SourceRefusal(source_);
  if (!refusal.isEmpty())
    return Staged<PreparedAudio>::failed(source_, reading, refusal);
  report_.step(4, [&] { showStatus(QStringLiteral(", preparing file...")); });
  const QString soxErrors = run_.file(QStringLiteral("sox-errors.txt"));
  int soxExit = 0;
  QString soxError;
  qint64 size = 0;
  report_.step(6, [&] {
    ToolOutput output;
    output.errorFile = soxErrors;
    soxExit = RunTool(
        run_, SoxCommand(run_.folder(), SoxInputFor(source_, run_.folder())),
        output);
    soxError = ToolFailureLine(soxErrors);
    DeleteFiles(soxErrors);
  });
  report_.step(7, [&] { size = FileSizeOrZero(flacPath_); });
  if (soxExit != 0 || size == 0) {
    // No audio: nothing is sent, and no result speaks of the failure.
    DeleteFiles(flacPath_);
    QString reason = QStringLiteral("sox could not read it as audio");
    if (!soxError.isEmpty())
      reason += QStringLiteral(": ") + soxError;
    else if (soxExit == -1)
      reason += QStringLiteral(" (sox could not be started)");
    return Staged<PreparedAudio>::failed(source_, reading, reason);
  }
  // sox ends with 0 even when its output was cut short (a full temporary
  // folder): the audio is measured before anything is sent.
  const FlacLength whole = MeasureFlac(flacPath_);
  if (const QString shortfall = FlacShortfall(whole); !shortfall.isEmpty()) {
    DeleteFiles(flacPath_);
    return Staged<PreparedAudio>::failed(source_, reading,
                                         QStringLiteral("sox: ") + shortfall);
  }
  return {PreparedAudio{whole, size}, {}};
}

// The recording cut into pieces of pieceSeconds by mp3splt, in time order,
// each checked, and together the whole recording.
Staged<QStringList> Conversion::cutAudio(const FlacLength &whole,
                                         int pieceSeconds) {
  const QString pieceTime = SecondsToMinSec(QString::number(pieceSeconds));
  const QString splitting = QStringLiteral("splitting");
  const auto removePieces = [&] {
    DeleteFiles(run_.file(QStringLiteral("*.flac")));
  };
  QStringList pieces;
  int splitExit = 0;
  QString splitError;
  report_.step(91, [&] {
    showStatus(QStringLiteral(", splitting to ") + pieceTime +
               QStringLiteral(" minutes chunks..."));
  });
  const QString splitErrors = run_.file(QStringLiteral("mp3splt-errors.txt"));
  report_.step(92, [&] {
    ToolOutput output;
    output.errorFile = splitErrors;
    splitExit = RunTool(run_, Mp3spltCommand(run_.folder(), pieceTime), output);
    splitError = ToolFailureLine(splitErrors);
    DeleteFiles(splitErrors);
  });
  report_.step(93, [&] { DeleteFiles(flacPath_); });
  report_.step(
      94, [&] { pieces = ListFiles(run_.folder(), QStringLiteral("*.flac")); });
  if (pieces.isEmpty() || splitExit != 0) {
    QString reason = QStringLiteral("mp3splt could not cut the recording");
    if (!splitError.isEmpty())
      reason += QStringLiteral(": ") + splitError;
    removePieces();
    return Staged<QStringList>::failed(source_, splitting, reason);
  }
  // The pieces together must hold the whole recording.
  qint64 inPieces = 0;
  QString damaged;
  for (const QString &piece : pieces) {
    const FlacLength length = MeasureFlac(run_.file(piece));
    inPieces += length.decodedSamples;
    pieceSeconds_.append(length.decodedSeconds());
    if (damaged.isEmpty())
      damaged = FlacShortfall(length);
  }
  const qint64 missing = whole.decodedSamples - inPieces;
  if (!damaged.isEmpty() || missing > qint64(whole.sampleRate)) {
    if (damaged.isEmpty())
      damaged = QStringLiteral("the pieces hold %1 s less than the recording "
                               "(is the temporary folder full?)")
                    .arg(double(missing) / whole.sampleRate, 0, 'f', 1);
    removePieces();
    return Staged<QStringList>::failed(source_, splitting,
                                       QStringLiteral("mp3splt: ") + damaged);
  }
  return {pieces, {}};
}

// One piece through the three services; its speech waits at stagedPath.
// Problems name resultPath, where it will go. True when it has its speech.
bool Conversion::convertPiece(const QString &flacPath,
                              const QString &stagedPath,
                              const QString &resultPath, int recognizeLine,
                              int translateLine, int saveLine) {
  ServiceAnswer english;
  ServiceAnswer spanish;
  ServiceAnswer saved;
  // A service on this computer that stopped answering during the run gets
  // the same hint as in the key check.
  const auto fail = [&](const QString &step, const QByteArray &reason,
                        const QByteArray &cause, const QString &url) {
    QString said = FromBytes(reason);
    if (const QString hint = LocalServicesHint(url, cause); !hint.isEmpty())
      said += QStringLiteral(" ") + hint;
    outcome_.problems.append({resultPath, step, said});
  };
  const ServiceCredentials &services = run_.credentials();
  outcome_.servicesAsked = true;
  showStep(QStringLiteral("recognizing"));
  HeardText heard;
  // The texts and the timing both need the utterances and their times.
  const bool byUtterance = options_.texts || options_.keepTiming;
  report_.step(recognizeLine, [&] {
    english = Recognized(run_, flacPath, byUtterance ? &heard : nullptr);
  });
  if (!english.ok) {
    ++outcome_.piecesFailed;
    fail(QStringLiteral("recognition"),
         NotRecognizedText + " Error: " + english.reason, english.reason,
         services.speechUrl());
    return false;
  }
  if (options_.keepTiming && !heard.timed) {
    ++outcome_.piecesFailed;
    outcome_.problems.append(
        {resultPath, QStringLiteral("keeping the original timing"),
         QStringLiteral("the speech service gave no times, so the original "
                        "timing cannot be kept; convert without keeping the "
                        "timing, or use a speech service that gives times")});
    return false;
  }
  showStep(QStringLiteral("translating"));
  QList<QByteArray> spanishLines;
  if (byUtterance) {
    // One Spanish line for each English one; the speech gets them all, or
    // with the timing kept each its own.
    QList<QByteArray> lines;
    for (const Utterance &utterance : heard.utterances)
      lines.append(utterance.text);
    TranslatedList translated;
    report_.step(translateLine,
                 [&] { translated = TranslatedLines(run_, lines); });
    spanish.ok = translated.ok;
    spanish.reason = translated.reason;
    for (const QByteArray &line : translated.lines)
      spanish.text += ' ' + line;
    if (translated.ok) {
      for (Utterance utterance : heard.utterances) {
        utterance.start += pieceStart_;
        utterance.end += pieceStart_;
        for (TimedWord &word : utterance.words) {
          word.start += pieceStart_;
          word.end += pieceStart_;
        }
        english_.append(utterance);
      }
      spanish_ += translated.lines;
      timed_ = timed_ && heard.timed;
      spanishLines = translated.lines;
    }
  } else {
    report_.step(translateLine,
                 [&] { spanish = Translated(run_, english.text); });
  }
  if (!spanish.ok) {
    ++outcome_.piecesFailed;
    fail(QStringLiteral("translation"),
         NotTranslatedText + " Error: " + spanish.reason, spanish.reason,
         services.translatorUrl());
    return false;
  }
  showStep(QStringLiteral("speaking"));
  report_.step(saveLine, [&] {
    saved = options_.keepTiming
                ? speakOnTime(heard, spanishLines, flacPath, stagedPath)
                : SaveResult(run_, spanish.text, stagedPath);
  });
  if (!saved.ok)
    fail(QStringLiteral("speech synthesis"),
         saved.reason.isEmpty() ? QByteArray("no audio was saved")
                                : saved.reason,
         saved.reason, services.synthesisUrl());
  return saved.ok;
}

ServiceAnswer Conversion::speakOnTime(const HeardText &heard,
                                      const QList<QByteArray> &spanish,
                                      const QString &flacPath,
                                      const QString &stagedPath) {
  // A folder of the piece's own: its clips never meet another piece's.
  const QString folder =
      run_.file(QStringLiteral("timing-") + QString::number(piece_));
  const auto cleanUp = [&] { QDir(folder).removeRecursively(); };
  cleanUp();
  if (!QDir().mkpath(folder))
    return {{}, false, "cannot make a folder in the temporary folder"};
  const SpokenLines spoken = SpeakLines(run_, spanish, folder);
  if (!spoken.ok) {
    cleanUp();
    return {{}, false, spoken.reason};
  }
  // The speech starts where the first word was heard, as the recording's
  // own sound places it.
  QList<double> starts;
  for (const Utterance &utterance : heard.utterances)
    starts.append(utterance.words.isEmpty() ? utterance.start
                                            : utterance.words.first().start);
  starts = HeardOnsetsIn(run_, flacPath, folder, starts);
  TimedSpeech timed;
  QString reason;
  const bool laid = LayOutSpeech(run_, spoken.audio, starts, thisPieceSeconds_,
                                 folder, stagedPath, &timed, &reason);
  cleanUp();
  if (!laid)
    return {{}, false, reason.toUtf8()};
  timing_.utterances += timed.utterances;
  timing_.spedUp += timed.spedUp;
  timing_.pushed += timed.pushed;
  timing_.overEnd += timed.overEnd;
  return {{}, true, {}};
}

void Conversion::noteTiming() {
  outcome_.utterancesSpedUp = timing_.spedUp;
  outcome_.utterancesPushed = timing_.pushed;
  QStringList parts;
  if (timing_.spedUp > 0)
    parts << QStringLiteral("%1 of %2 utterances were sped up to fit")
                 .arg(timing_.spedUp)
                 .arg(timing_.utterances);
  if (timing_.pushed > 0)
    parts << QStringLiteral("%1 started late because the one before ran over")
                 .arg(timing_.pushed);
  if (timing_.overEnd > 0)
    parts << QStringLiteral("the last one runs %1 s past the end of the "
                            "recording and was kept whole")
                 .arg(timing_.overEnd, 0, 'f', 1);
  if (!parts.isEmpty())
    outcome_.notes.append(outPath_ +
                          QStringLiteral(": original timing kept; ") +
                          parts.join(QStringLiteral("; ")));
}

// Puts the recording's results in place once every piece has its speech.
void Conversion::commit(ResultSet &set, int spoken) {
  const auto notSaved = [&](const QString &reason) {
    outcome_.problems.append(
        {outPath_, QStringLiteral("saving the result"), reason});
  };
  if (run_.stopRequested()) {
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
  pieceCount_ = 1; // every piece is saved at once
  showStep(QStringLiteral("saving"));
  if (options_.texts && !stageTexts(set, &reason)) {
    notSaved(reason);
    return;
  }
  if (!set.commit(&reason)) {
    notSaved(reason);
    return;
  }
  outcome_.resultsSaved = set.count();
  if (options_.keepTiming)
    noteTiming();
  if (options_.texts) {
    outcome_.textFilesSaved = timed_ ? 4 : 2;
    if (!timed_)
      outcome_.notes.append(
          TextResultPath(source_, outputFolder_, QStringLiteral("_En.srt")) +
          QStringLiteral(": the speech service gave no times, so the "
                         "subtitles (.srt) were not written; the texts "
                         "(.txt) were"));
  }
  if (results_)
    results_->add(outPath_, source_);
}

bool Conversion::stageTexts(ResultSet &set, QString *reason) {
  QByteArray englishText;
  QByteArray spanishText;
  QList<Cue> englishCues;
  QList<Cue> spanishCues;
  for (qsizetype i = 0; i < english_.size(); ++i) {
    const Utterance &heard = english_.at(i);
    englishText += heard.text + '\n';
    spanishText += spanish_.value(i) + '\n';
    englishCues += CuesOf(heard);
    // The Spanish has no times of its own: it is shown over its English.
    spanishCues += CuesOf({spanish_.value(i), heard.start, heard.end, {}});
  }
  QList<QPair<QString, QByteArray>> files = {{"_En.txt", englishText},
                                             {"_Es.txt", spanishText}};
  const QList<QPair<QString, QByteArray>> subtitles = {
      {"_En.srt", SubRipText(englishCues)},
      {"_Es.srt", SubRipText(spanishCues)}};
  if (timed_)
    files += subtitles;
  else
    for (const auto &[suffix, text] : subtitles)
      set.dropOlder(TextResultPath(source_, outputFolder_, suffix));
  for (const auto &[suffix, text] : files) {
    const QString staged = run_.file(QStringLiteral("text") + suffix);
    set.addFile(staged, TextResultPath(source_, outputFolder_, suffix));
    if (!WriteStaged(staged, text, reason))
      return false;
  }
  return true;
}

ConversionOutcome Conversion::convert() {
  if (auto problem = ResultPlaceProblem(source_, outputFolder_, results_))
    return finish(problem);
  // The texts go in place with the speech: each must fit as well.
  if (options_.texts)
    for (const char *suffix : {"_En.txt", "_Es.txt", "_En.srt", "_Es.srt"})
      if (auto problem = PlaceProblemAt(TextResultPath(
              source_, outputFolder_, QString::fromLatin1(suffix))))
        return finish(problem);

  // Settings that cannot work fail the file before any audio is sent.
  QString problem;
  const std::optional<ServicePlan> plan =
      PlanServices(run_.credentials(), &problem);
  if (!plan)
    return finish(ConversionProblem{
        source_, QStringLiteral("checking the service settings"), problem});

  const Staged<PreparedAudio> audio = prepareAudio();
  if (!audio.value)
    return finish(audio.problem);
  outcome_.audioConverted = true;

  const PieceRule rule = PiecesFor(plan->speech, audio.value->fileSize,
                                   audio.value->length.decodedSeconds());
  if (audio.value->fileSize <= rule.wholeFileLimit) {
    outcome_.pieces = 1;
    report_.step(81, [&] { showStatus(QStringLiteral("...")); });
    ResultSet set(run_.folder(), outPath_, 0);
    thisPieceSeconds_ = audio.value->length.decodedSeconds();
    const bool spoken =
        convertPiece(flacPath_, set.stagedPath(1), outPath_, 82, 83, 84);
    commit(set, spoken ? 1 : 0);
    return finish();
  }

  const Staged<QStringList> pieces =
      cutAudio(audio.value->length, rule.pieceSeconds);
  if (!pieces.value)
    return finish(pieces.problem);
  outcome_.pieces = int(pieces.value->size());
  ResultSet set(run_.folder(), outPath_, outcome_.pieces);
  // The numbered names are longer: the last one must fit as well.
  if (auto problem = PlaceProblemAt(set.destination(outcome_.pieces)))
    return finish(problem);
  int spoken = 0;
  pieceCount_ = outcome_.pieces;
  for (int i = 1; i <= outcome_.pieces; ++i) {
    piece_ = i;
    pieceStart_ = 0;
    for (int before = 0; before < i - 1; ++before)
      pieceStart_ += pieceSeconds_.value(before);
    thisPieceSeconds_ = pieceSeconds_.value(i - 1);
    report_.step(951, [&] { showStatus(QStringLiteral("...")); });
    // After a failed piece or a stop nothing will be saved: no more calls.
    if (spoken == i - 1 && !run_.stopRequested() &&
        convertPiece(run_.file(pieces.value->at(i - 1)), set.stagedPath(i),
                     set.destination(i), 953, 954, 955))
      ++spoken;
  }
  commit(set, spoken);
  report_.step(96, [&] { DeleteFiles(run_.file(QStringLiteral("*.flac"))); });
  return finish();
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

std::optional<ConversionProblem> ResultPlaceProblem(const QString &sourcePath,
                                                    const QString &outputFolder,
                                                    const RunResults *results) {
  const QString outPath = ResultPathFor(sourcePath, outputFolder);
  const QString saving = QStringLiteral("saving the result");
  const QString earlier = results ? results->writtenFrom(outPath) : QString();
  if (!earlier.isEmpty())
    return ConversionProblem{
        sourcePath, saving,
        QStringLiteral("not converted: this run already wrote ") +
            FileNameOf(outPath) + QStringLiteral(" in that folder from ") +
            earlier +
            QStringLiteral(", and a run never overwrites its own results; "
                           "convert it into another folder")};
  return PlaceProblemAt(outPath);
}

ConversionOutcome ConvertFile(RunContext &run, const QString &sourcePath,
                              const QString &outputFolder, RunResults *results,
                              const ConversionOptions &options) {
  return Conversion(run, sourcePath, outputFolder, results, options).convert();
}

QString TextResultPath(const QString &sourcePath, const QString &outputFolder,
                       const QString &suffix) {
  // The extension is taken from the file's own name, so a dot in a folder
  // name (v1.2/talk) stays out of it.
  return FixBackslashes(outputFolder + Sep() +
                        StripExtension(FileNameOf(sourcePath)) + suffix);
}

} // namespace parlavent
