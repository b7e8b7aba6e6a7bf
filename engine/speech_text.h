#pragma once

#include <QByteArray>
#include <QString>

namespace parlavent {

// Sends one FLAC file to Speech to Text and returns the English text heard
// in it: each transcript after one blank, or "Not recognized." (followed by
// the service's error when it answered with a JSON error object). The path
// comes enclosed in double quotes. Sets ServiceError; never throws.
QByteArray Recognized(const QString &quotedAudioPath);

// A response file whole: empty when it does not exist, "empty file" when it
// has no bytes. Throws std::runtime_error when it cannot be read.
QByteArray ReadTextFile(const QString &path);

} // namespace parlavent
