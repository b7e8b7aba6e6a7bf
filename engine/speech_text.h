#pragma once

#include "engine/service_answer.h"
#include "engine/subtitles.h"

#include <QByteArray>
#include <QString>

namespace parlavent {

class RunContext;

// Sends one FLAC file to Speech to Text and returns the English text heard
// in it: text holds each transcript after one blank, or "Not recognized."
// (followed by "Error: " and the service's message when it answered with a
// JSON error object, or curl's reason when no answer came); ok tells
// whether a transcript came back, reason why not. An answer with an HTTP
// status outside 200 to 299, or that is not complete JSON, is a failure.
// Sets the run's serviceError; never throws. With heard, Watson is asked for
// word times as well, and heard gets the utterances with their times.
ServiceAnswer Recognized(RunContext &run, const QString &audioPath,
                         HeardText *heard = nullptr);

// A response file whole: empty when it does not exist, "empty file" when it
// has no bytes. Throws std::runtime_error when it cannot be read.
QByteArray ReadTextFile(const QString &path);

} // namespace parlavent
