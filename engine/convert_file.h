#pragma once

#include <QString>

namespace parlavent {

// What one conversion produced, so command mode can tell a script.
struct ConversionOutcome {
  int pieces = 0;       // pieces sent to the services (1 in the one-piece path)
  int resultsSaved = 0; // pieces for which SaveResult returned true
  int piecesFailed = 0; // pieces the services did not recognize or translate
  int errorsReported = 0;
  bool audioConverted = false; // sox made the FLAC file

  // Everything went through: a script may rely on the result files.
  bool complete() const {
    return audioConverted && pieces > 0 && resultsSaved == pieces &&
           piecesFailed == 0 && errorsReported == 0;
  }
};

// Converts one English MP3 into Spanish MP3 output in outputFolder:
// "<name>_Es.mp3", or "<name>_Es_1.mp3", "<name>_Es_2.mp3" ... for a
// recording cut into 7.30 pieces.
ConversionOutcome ConvertFile(const QString &sourcePath,
                              const QString &outputFolder, bool showProgress);

} // namespace parlavent
