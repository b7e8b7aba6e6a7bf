#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace parlavent {

class RunContext;
class RunResults;

// One thing that went wrong in a conversion, in words a user can act on.
struct ConversionProblem {
  QString file;   // the source, or the result file concerned
  QString step;   // "checking the service settings", "reading the source",
                  // "recognition", "translation", "speech synthesis",
                  // "splitting"
  QString reason; // the tool's or service's own words where there are any

  // "<file>: <step> failed: <reason>"
  QString text() const;
};

// What one conversion produced, so command mode can tell a script.
struct ConversionOutcome {
  int pieces = 0;       // pieces sent to the services (1 in the one-piece path)
  int resultsSaved = 0; // result files written and in place
  int piecesFailed = 0; // pieces the services did not recognize or translate
  int errorsReported = 0;
  bool audioConverted = false; // sox made the FLAC file
  bool servicesAsked = false;  // at least one service call was made
  int textFilesSaved = 0;      // the texts beside the speech (--texts)
  // With the original timing kept: utterances sped up to fit their slot,
  // and utterances that started late because the one before ran over.
  int utterancesSpedUp = 0;
  int utterancesPushed = 0;
  QList<ConversionProblem> problems;
  // What the user should know that is no failure: "<file>: <what>".
  QStringList notes;

  // Everything went through: a script may rely on the result files.
  bool complete() const {
    return audioConverted && pieces > 0 && resultsSaved == pieces &&
           piecesFailed == 0 && errorsReported == 0 && problems.isEmpty();
  }
};

// Converts one English MP3 into Spanish MP3 output in outputFolder, in
// four stages: prepare the audio, cut it, convert each piece, commit:
// "<name>_Es.mp3", or "<name>_Es_1.mp3", "<name>_Es_2.mp3" ... for a
// recording cut into pieces (7.30, or shorter where the speech service's
// upload limit asks for it: recording_pieces.h). The results of one recording
// are put in place together once every piece has its speech (ResultSet): when a
// piece is not recognized, translated or spoken, or a stop is asked for, no
// result changes. A source that is not a regular file this user may read is
// refused before any tool runs, and audio that sox or mp3splt wrote short
// (a full temporary folder) is no audio. With results, the run's record of
// what it wrote: a source whose result names this run already wrote is not
// converted, and a converted source's names are added.
// Why the result of sourcePath cannot be put in outputFolder, found before
// any service is asked: the folder takes no new file (read-only, missing),
// the result's name is longer than the file system allows, another user's
// file holds it in a shared folder, or this run already wrote it from
// another source. Nothing when it can. Makes no lasting change.
std::optional<ConversionProblem>
ResultPlaceProblem(const QString &sourcePath, const QString &outputFolder,
                   const RunResults *results = nullptr);

// What a conversion makes besides the Spanish speech; all off by default.
struct ConversionOptions {
  // "<name>_En.txt" and "<name>_Es.txt", one utterance a line, and
  // "<name>_En.srt", "<name>_Es.srt" with the recognizer's times, put in
  // place together with the speech. Without times from the speech service
  // the .srt files are not written and the outcome's notes say why.
  bool texts = false;
  // Each utterance spoken on its own and placed where its English starts,
  // silence between, so the speech is as long as the source (or each piece
  // as long as its piece). Needs times from the speech service: without
  // them the file fails and no speech is written.
  bool keepTiming = false;
};

ConversionOutcome ConvertFile(RunContext &run, const QString &sourcePath,
                              const QString &outputFolder,
                              RunResults *results = nullptr,
                              const ConversionOptions &options = {});

// The name of a text beside the result of sourcePath: suffix "_En.txt",
// "_Es.srt"...
QString TextResultPath(const QString &sourcePath, const QString &outputFolder,
                       const QString &suffix);

// Why the file at path cannot be a source at all, in words of its own (it
// is missing, this user may not read it, it is a folder, a named pipe, a
// device); empty for a regular file that can be opened for reading.
QString SourceRefusal(const QString &path);

} // namespace parlavent
