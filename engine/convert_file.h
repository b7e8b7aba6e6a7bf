#pragma once

#include <QList>
#include <QString>

namespace parlavent {

// One thing that went wrong in a conversion, in words a user can act on.
struct ConversionProblem {
  QString file;   // the source, or the result file concerned
  QString step;   // "reading the source", "recognition", "translation",
                  // "speech synthesis", "splitting"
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
  QList<ConversionProblem> problems;

  // Everything went through: a script may rely on the result files.
  bool complete() const {
    return audioConverted && pieces > 0 && resultsSaved == pieces &&
           piecesFailed == 0 && errorsReported == 0 && problems.isEmpty();
  }
};

// Converts one English MP3 into Spanish MP3 output in outputFolder:
// "<name>_Es.mp3", or "<name>_Es_1.mp3", "<name>_Es_2.mp3" ... for a
// recording cut into 7.30 pieces. A piece that was not recognized,
// translated or spoken gets no result file (an older one stays as it was);
// a source that is not a regular file is refused before any tool runs.
ConversionOutcome ConvertFile(const QString &sourcePath,
                              const QString &outputFolder, bool showProgress);

} // namespace parlavent
