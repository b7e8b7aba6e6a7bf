#include "engine/speech_text.h"

#include "common/error_report.h"
#include "common/file_helpers.h"
#include "engine/run_context.h"
#include "engine/service_answers.h"
#include "engine/service_call.h"
#include "engine/service_commands.h"
#include "engine/service_credentials.h"

#include <QFile>
#include <stdexcept>

namespace parlavent {

QByteArray ReadTextFile(const QString &path) {
  if (!FileExists(path))
    return {};
  if (FileSizeOrZero(path) == 0)
    return QByteArrayLiteral("empty file");
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("Cannot read " + path.toStdString() + ": " +
                             file.errorString().toStdString());
  return file.readAll();
}

ServiceAnswer Recognized(RunContext &run, const QString &audioPath) {
  ErrorReporter report =
      run.reporter(QStringLiteral("SpeechText"), QStringLiteral("Recognized"));
  ServiceRequest request;
  CallResult call;
  QByteArray response;
  AnswerReading reading;
  request.answerPath = run.file(MessageTextName);
  request.answerLimit = TextAnswerLimit;
  report.step(3, [&] {
    const ServiceCredentials &credentials = run.credentials();
    request.key = credentials.speechKey();
    request.url = RecognizeUrl(credentials.speechUrl());
    request.command = RecognizeCommand(run.folder(), audioPath);
  });
  report.step(4, [&] { call = CallService(run, request); });
  run.serviceError.clear();
  if (!call.answered) {
    if (call.failure.isEmpty())
      call.failure = "the request could not be made";
    run.serviceError = ServiceErrorText(call.failure);
    return {NotRecognizedText + "Error: " + call.failure, false, call.failure};
  }
  report.step(5, [&] { response = ReadTextFile(request.answerPath); });
  if (FileSizeOrZero(request.answerPath) == 0)
    response.clear();
  report.step(7, [&] { reading = ReadRecognition(call.status, response); });
  run.serviceError = reading.serviceError;
  return {reading.text, reading.ok, reading.reason};
}

} // namespace parlavent
