#include "engine/translation.h"

#include "common/error_report.h"
#include "common/file_helpers.h"
#include "engine/run_context.h"
#include "engine/service_answers.h"
#include "engine/service_call.h"
#include "engine/service_commands.h"
#include "engine/service_credentials.h"
#include "engine/service_kinds.h"
#include "engine/speech_text.h"
#include "engine/text_pieces.h"

#include <optional>

namespace parlavent {

namespace {

// How one kind of translator is asked and answers.
struct TranslatorApi {
  QList<QByteArray> (*pieces)(const QByteArray &english);
  QString (*url)(const QString &typed);
  ServiceAuth auth;
  QByteArray (*body)(const QByteArray &piece, const QString &key);
  AnswerReading (*read)(int status, const QByteArray &body);
};

TranslatorApi ApiOf(ServiceKind kind) {
  switch (kind) {
  case ServiceKind::LibreTranslate:
    return {[](const QByteArray &english) {
              return SentencePieces(english, LibreTranslatePieceSize,
                                    PieceMeasure::Characters);
            },
            LibreTranslateUrl, ServiceAuth::InBody, LibreTranslateBody,
            ReadLibreTranslation};
  case ServiceKind::DeepL:
    return {[](const QByteArray &english) {
              return SentencePieces(english, DeeplPieceSize,
                                    PieceMeasure::JsonBytes);
            },
            DeeplTranslateUrl, ServiceAuth::DeeplKey,
            [](const QByteArray &piece, const QString &) {
              return DeeplBody(piece);
            },
            ReadDeeplTranslation};
  default:
    return {[](const QByteArray &english) {
              return BytePieces(english, TranslationPieceSize);
            },
            TranslateUrl, ServiceAuth::Basic,
            [](const QByteArray &piece, const QString &) {
              return TranslateBody(piece);
            },
            ReadTranslation};
  }
}

ServiceAnswer NotTranslated(RunContext &run, const QByteArray &reason) {
  run.serviceError = ServiceErrorText(reason);
  return {NotTranslatedText + "Error: " + reason, false, reason};
}

} // namespace

ServiceAnswer Translated(RunContext &run, const QByteArray &english) {
  ErrorReporter report =
      run.reporter(QStringLiteral("ModConvert"), QStringLiteral("Translated"));
  QString url;
  QList<QByteArray> pieces;
  ServiceAnswer total{{}, true, {}};
  QString problem;
  const std::optional<ServicePlan> plan =
      PlanServices(run.credentials(), &problem);
  if (!plan)
    return NotTranslated(run, problem.toUtf8());
  const TranslatorApi api = ApiOf(plan->translator);
  if (api.auth == ServiceAuth::DeeplKey) {
    const QByteArray keyProblem =
        HeaderKeyProblem(run.credentials().translatorKey());
    if (!keyProblem.isEmpty())
      return NotTranslated(run, keyProblem);
  }
  report.step(1, [&] { url = api.url(run.credentials().translatorUrl()); });
  const QString answer = run.file(MessageTextName);
  report.step(2, [&] { pieces = api.pieces(english); });
  for (const QByteArray &piece : pieces) {
    ServiceRequest request{{}, url, {}, answer, TextAnswerLimit, {}, api.auth};
    CallResult call;
    QByteArray response;
    AnswerReading reading;
    report.step(21, [&] {
      request.key = run.credentials().translatorKey();
      request.command = TranslateCommand(run.folder());
      request.body = api.body(piece, request.key);
    });
    report.step(22, [&] { call = CallService(run, request); });
    run.serviceError.clear();
    if (call.answered) {
      report.step(23, [&] { response = ReadTextFile(answer); });
      if (FileSizeOrZero(answer) == 0)
        response.clear();
      report.step(24, [&] { reading = api.read(call.status, response); });
      run.serviceError = reading.serviceError;
    } else {
      reading.reason = call.failure.isEmpty()
                           ? QByteArray("the request could not be made")
                           : call.failure;
      run.serviceError = ServiceErrorText(reading.reason);
      reading.text = NotTranslatedText + "Error: " + reading.reason;
    }
    if (!reading.ok && total.ok) {
      total.ok = false;
      total.reason = reading.reason;
    }
    total.text += reading.text;
  }
  return total;
}

} // namespace parlavent
