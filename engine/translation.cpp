/*
 * Sends English text to the translator that PlanServices picks from the run's credentials, and
 * gathers the replies. ApiOf turns the service kind into a table of functions for cutting text,
 * building the URL and request bodies, and reading answers; both public functions work only
 * through that table. TranslatedLines packs many lines into list requests, each sized to the
 * kind's listLimit, and maps every returned item back to its line, stopping at the first failed
 * request. Translated sends one text piece by piece and keeps going past failures, marking the
 * whole answer not ok. Every request's reply lands in the run's message file, which CleanCurl
 * deletes.
 */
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
  // Cuts one English text into pieces that a single request can carry.
  QList<QByteArray> (*pieces)(const QByteArray &english);
  QString (*url)(const QString &typed);
  ServiceAuth auth;
  // Body for one piece; the key is passed for kinds that carry it inside the body.
  QByteArray (*body)(const QByteArray &piece, const QString &key);
  // Reads one piece's reply from the call's status and the reply's body.
  AnswerReading (*read)(int status, const QByteArray &body);
  // A list of texts in one request: its body, its reader, and how much one
  // request carries, measured as the kind measures it.
  QByteArray (*listBody)(const QList<QByteArray> &texts, const QString &key);
  // count is the number of texts sent in the request.
  AnswerReading (*readList)(int status, const QByteArray &body,
                            qsizetype count);
  // ApiOf sets this to the same size the pieces are cut to, so it is also the length above which
  // TranslatedLines cuts a line into pieces.
  qsizetype listLimit;
  PieceMeasure measure;
};

// Any kind not named in the switch falls to the default case, with byte pieces and Basic
// authorization.
TranslatorApi ApiOf(ServiceKind kind) {
  switch (kind) {
  case ServiceKind::LibreTranslate:
    return {[](const QByteArray &english) {
              return SentencePieces(english, LibreTranslatePieceSize,
                                    PieceMeasure::Characters);
            },
            LibreTranslateUrl,
            ServiceAuth::InBody,
            LibreTranslateBody,
            ReadLibreTranslation,
            LibreTranslateListBody,
            ReadLibreTranslationList,
            LibreTranslatePieceSize,
            PieceMeasure::Characters};
  // DeepL takes its key through ServiceAuth::DeeplKey, so its body lambdas ignore the key
  // argument.
  case ServiceKind::DeepL:
    return {[](const QByteArray &english) {
              return SentencePieces(english, DeeplPieceSize,
                                    PieceMeasure::JsonBytes);
            },
            DeeplTranslateUrl,
            ServiceAuth::DeeplKey,
            [](const QByteArray &piece, const QString &) {
              return DeeplBody(piece);
            },
            ReadDeeplTranslation,
            [](const QList<QByteArray> &texts, const QString &) {
              return DeeplListBody(texts);
            },
            ReadDeeplTranslationList,
            DeeplPieceSize,
            PieceMeasure::JsonBytes};
  default:
    return {[](const QByteArray &english) {
              return BytePieces(english, TranslationPieceSize);
            },
            TranslateUrl,
            ServiceAuth::Basic,
            [](const QByteArray &piece, const QString &) {
              return TranslateBody(piece);
            },
            ReadTranslation,
            [](const QList<QByteArray> &texts, const QString &) {
              return TranslateListBody(texts);
            },
            ReadTranslationList,
            TranslationPieceSize,
            PieceMeasure::JsonBytes};
  }
}

// Records the reason as the run's service error and returns the not-translated marker text with ok
// false, keeping the reason for the caller.
ServiceAnswer NotTranslated(RunContext &run, const QByteArray &reason) {
  run.serviceError = ServiceErrorText(reason);
  return {NotTranslatedText + "Error: " + reason, false, reason};
}

// The length a kind's limit is checked against: for Characters, the QString length of the decoded
// text; for JsonBytes, the JSON-escaped byte count.
qsizetype Measured(const QByteArray &text, PieceMeasure measure) {
  return measure == PieceMeasure::Characters ? QString::fromUtf8(text).size()
                                             : JsonEscaped(text).size();
}

// One request's answer, read; a call that did not come back is its reason.
AnswerReading Asked(RunContext &run, ErrorReporter &report,
                    const TranslatorApi &api, const QString &url,
                    const QByteArray &body, qsizetype count) {
  // Every request reuses the same answer file, so each reply is read before the next call
  // overwrites it.
  const QString answer = run.file(MessageTextName);
  ServiceRequest request{{}, url, {}, answer, TextAnswerLimit, {}, api.auth};
  CallResult call;
  QByteArray response;
  AnswerReading reading;
  // Steps 21 to 24 are the same numbers Translated reports for each piece, so both paths report
  // building, calling, reading and parsing under one numbering.
  report.step(21, [&] {
    request.key = run.credentials().translatorKey();
    request.command = TranslateCommand(run.folder());
    request.body = body;
  });
  report.step(22, [&] { call = CallService(run, request); });
  // Cleared before the outcome is known, so that a success leaves no error from an earlier
  // request.
  run.serviceError.clear();
  if (!call.answered) {
    reading.reason = call.failure.isEmpty()
                         ? QByteArray("the request could not be made")
                         : call.failure;
    run.serviceError = ServiceErrorText(reading.reason);
    return reading;
  }
  report.step(23, [&] { response = ReadTextFile(answer); });
  // A zero-size answer file gives the reader an empty body, whatever ReadTextFile returned.
  if (FileSizeOrZero(answer) == 0)
    response.clear();
  report.step(24,
              [&] { reading = api.readList(call.status, response, count); });
  run.serviceError = reading.serviceError;
  return reading;
}

} // namespace

TranslatedList TranslatedLines(RunContext &run,
                               const QList<QByteArray> &english) {
  ErrorReporter report = run.reporter(QStringLiteral("ModConvert"),
                                      QStringLiteral("TranslatedLines"));
  TranslatedList result;
  // Sets the run's service error and returns result with ok false; its lines are never filled on
  // this path.
  const auto failed = [&](const QByteArray &reason) {
    run.serviceError = ServiceErrorText(reason);
    result.ok = false;
    result.reason = reason;
    return result;
  };
  QString problem;
  const std::optional<ServicePlan> plan =
      PlanServices(run.credentials(), &problem);
  if (!plan)
    return failed(problem.toUtf8());
  const TranslatorApi api = ApiOf(plan->translator);
  // A key that HeaderKeyProblem objects to fails the call before any text is sent.
  if (api.auth == ServiceAuth::DeeplKey) {
    const QByteArray keyProblem =
        HeaderKeyProblem(run.credentials().translatorKey());
    if (!keyProblem.isEmpty())
      return failed(keyProblem);
  }
  const QString url = api.url(run.credentials().translatorUrl());
  // A line longer than one request takes goes in parts, joined again.
  QList<QByteArray> parts;
  // Holds, for each part, the index of the line it came from; a line within the limit is a single
  // part, and so is an empty line.
  QList<qsizetype> lineOf;
  for (qsizetype line = 0; line < english.size(); ++line) {
    const QList<QByteArray> cut =
        Measured(english.at(line), api.measure) > api.listLimit
            ? api.pieces(english.at(line))
            : QList<QByteArray>{english.at(line)};
    for (const QByteArray &part : cut) {
      parts.append(part);
      lineOf.append(line);
    }
  }
  QList<QByteArray> spanish(english.size());
  qsizetype first = 0;
  // Greedy batching: each request starts with the next part, whatever its size, and adds parts
  // while the sum stays within listLimit. With a limit of 5000 and parts measuring 3000, 1500 and
  // 800, the first request carries 4500 and the 800 goes alone in the second.
  while (first < parts.size()) {
    qsizetype last = first;
    qsizetype size = Measured(parts.at(first), api.measure);
    while (last + 1 < parts.size() &&
           size + Measured(parts.at(last + 1), api.measure) <= api.listLimit)
      size += Measured(parts.at(++last), api.measure);
    const QList<QByteArray> asked = parts.mid(first, last - first + 1);
    const AnswerReading reading = Asked(
        run, report, api, url,
        api.listBody(asked, run.credentials().translatorKey()), asked.size());
    // One failed request abandons the whole list, including lines that were already translated.
    if (!reading.ok)
      return failed(reading.reason);
    for (qsizetype i = 0; i < asked.size(); ++i) {
      // The parts of a cut line arrive in order, across requests if need be, and are joined with
      // single spaces.
      QByteArray &line = spanish[lineOf.at(first + i)];
      line += (line.isEmpty() ? QByteArray() : QByteArray(" ")) +
              reading.items.at(i);
    }
    first = last + 1;
  }
  result.lines = spanish;
  result.ok = true;
  return result;
}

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
  // Unlike TranslatedLines, a failed piece does not stop the loop. Its text becomes the
  // not-translated marker with the reason, total.ok turns false with the first failure's reason,
  // and the pieces' texts are joined with nothing between them.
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
