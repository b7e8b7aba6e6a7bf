/*
 * Asks the speech to text service, Watson or OpenAI-compatible as the plan says, for the words in
 * one audio file and reads its answer. Recognized checks the plan and, for a header key, the key
 * before any call. It then calls the service once, reads the answer file through ReadTextFile and
 * parses it with the kind's own reader. With heard it also reads the word times.
 */
#include "engine/speech_text.h"

#include "common/error_report.h"
#include "common/file_helpers.h"
#include "engine/run_context.h"
#include "engine/service_answers.h"
#include "engine/service_call.h"
#include "engine/service_commands.h"
#include "engine/service_credentials.h"
#include "engine/service_kinds.h"

#include <QFile>
#include <optional>
#include <stdexcept>

namespace parlavent {

QByteArray ReadTextFile(const QString &path) {
  if (!FileExists(path))
    return {};
  // Tells a zero-byte file ("empty file") apart from a missing one (empty).
  if (FileSizeOrZero(path) == 0)
    return QByteArrayLiteral("empty file");
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("Cannot read " + path.toStdString() + ": " +
                             file.errorString().toStdString());
  return file.readAll();
}

ServiceAnswer Recognized(RunContext &run, const QString &audioPath,
                         HeardText *heard) {
  ErrorReporter report =
      run.reporter(QStringLiteral("SpeechText"), QStringLiteral("Recognized"));
  ServiceRequest request;
  CallResult call;
  QByteArray response;
  AnswerReading reading;
  request.answerPath = run.file(MessageTextName);
  request.answerLimit = TextAnswerLimit;
  // Every early failure gives NotRecognizedText followed by "Error: " and the reason, returns the
  // same reason, and sets the run's service error.
  const auto notRecognized = [&](const QByteArray &reason) {
    run.serviceError = ServiceErrorText(reason);
    return ServiceAnswer{NotRecognizedText + "Error: " + reason, false, reason};
  };
  QString problem;
  const std::optional<ServicePlan> plan =
      PlanServices(run.credentials(), &problem);
  if (!plan)
    return notRecognized(problem.toUtf8());
  const bool openAi = plan->speech == ServiceKind::OpenAi;
  report.step(3, [&] {
    const ServiceCredentials &credentials = run.credentials();
    request.key = credentials.speechKey();
    if (openAi) {
      request.auth = ServiceAuth::Bearer;
      request.url = TranscriptionsUrl(credentials.speechUrl());
      request.command =
          TranscriptionCommand(run.folder(), audioPath, plan->speechModel);
    } else {
      // Word times are asked for only when the caller wants heard filled.
      request.url = RecognizeUrl(credentials.speechUrl(), heard != nullptr);
      request.command = RecognizeCommand(run.folder(), audioPath);
    }
  });
  if (openAi) {
    // Checked after the request is built, since only the bearer key goes into a header.
    const QByteArray keyProblem = HeaderKeyProblem(request.key);
    if (!keyProblem.isEmpty())
      return notRecognized(keyProblem);
  }
  report.step(4, [&] { call = CallService(run, request); });
  // The call is made; each path below sets the service error anew.
  run.serviceError.clear();
  if (!call.answered)
    return notRecognized(call.failure.isEmpty()
                             ? QByteArray("the request could not be made")
                             : call.failure);
  report.step(5, [&] { response = ReadTextFile(request.answerPath); });
  // A zero-byte answer is parsed as empty, not as the words "empty file".
  if (FileSizeOrZero(request.answerPath) == 0)
    response.clear();
  report.step(7, [&] {
    reading = openAi ? ReadTranscription(call.status, response)
                     : ReadRecognition(call.status, response);
  });
  run.serviceError = reading.serviceError;
  // Times are read only from an answer that parsed as a success.
  if (heard && reading.ok)
    *heard = openAi ? ReadTranscriptionTimes(response)
                    : ReadRecognitionTimes(response);
  return {reading.text, reading.ok, reading.reason};
}

} // namespace parlavent
