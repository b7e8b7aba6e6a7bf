#pragma once

#include "engine/service_answer.h"

#include <QByteArray>
#include <QString>

namespace parlavent {

// Sends one FLAC file to Speech to Text and returns the English text heard
// in it: each transcript after one blank, or "Not recognized." (followed by
// the service's error when it answered with a JSON error object). The path
// comes enclosed in double quotes. Sets ServiceError; never throws.
QByteArray Recognized(const QString &quotedAudioPath);

// Recognized for an unquoted path, telling whether a transcript came back.
// A call curl could not make, or that ended with an error, gives "Not
// recognized." with "Error: " and curl's own reason.
ServiceAnswer RecognizeAudio(const QString &audioPath);

// The message part of a ServiceError text ("Error: " CR LF CR LF removed).
QByteArray ErrorMessageOf(const QByteArray &serviceError);

// A response file whole: empty when it does not exist, "empty file" when it
// has no bytes. Throws std::runtime_error when it cannot be read.
QByteArray ReadTextFile(const QString &path);

} // namespace parlavent
