#pragma once

#include <QString>

namespace parlavent {

// What one conversion produced, so command mode can tell a script.
struct ConversionOutcome {
  int pieces = 0;       // pieces sent to the services (1 in the one-piece path)
  int resultsSaved = 0; // pieces for which SaveResult returned true
  int errorsReported = 0;
};

// Converts one English MP3 into Spanish MP3 output in outputFolder:
// "<name>_Es.mp3", or "<name>_Es_1.mp3", "<name>_Es_2.mp3" ... for a
// recording cut into 7.30 pieces.
ConversionOutcome ConvertFile(const QString &sourcePath,
                              const QString &outputFolder, bool showProgress);

} // namespace parlavent
