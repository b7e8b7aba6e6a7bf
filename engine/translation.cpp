#include "engine/translation.h"

#include "common/error_report.h"
#include "common/file_helpers.h"
#include "engine/run_context.h"
#include "engine/service_answers.h"
#include "engine/service_call.h"
#include "engine/service_commands.h"
#include "engine/service_credentials.h"
#include "engine/speech_text.h"

#include <algorithm>

namespace parlavent {

namespace {

bool IsUtf8Continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

QList<QByteArray> TranslationPieces(const QByteArray &text,
                                    qsizetype pieceSize) {
  QList<QByteArray> pieces;
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = std::min(start + pieceSize, text.size());
    // Move the cut back to the start of a character split by it; a run of
    // continuation bytes as long as a whole piece is no UTF-8 and is cut
    // where it falls.
    qsizetype cut = end;
    while (cut < text.size() && cut > start && IsUtf8Continuation(text.at(cut)))
      --cut;
    if (cut > start)
      end = cut;
    pieces.append(text.mid(start, end - start));
    start = end;
  }
  if (pieces.isEmpty())
    pieces.append(QByteArray());
  return pieces;
}

ServiceAnswer Translated(RunContext &run, const QByteArray &english) {
  ErrorReporter report =
      run.reporter(QStringLiteral("ModConvert"), QStringLiteral("Translated"));
  QString url;
  QList<QByteArray> pieces;
  ServiceAnswer total{{}, true, {}};
  report.step(1,
              [&] { url = TranslateUrl(run.credentials().translatorUrl()); });
  const QString answer = run.file(MessageTextName);
  report.step(2, [&] { pieces = TranslationPieces(english); });
  for (const QByteArray &piece : pieces) {
    ServiceRequest request{{}, url, {}, answer, TextAnswerLimit, {}};
    CallResult call;
    QByteArray response;
    AnswerReading reading;
    report.step(21, [&] {
      request.key = run.credentials().translatorKey();
      request.command = TranslateCommand(run.folder());
      request.body = TranslateBody(piece);
    });
    report.step(22, [&] { call = CallService(run, request); });
    run.serviceError.clear();
    if (call.answered) {
      report.step(23, [&] { response = ReadTextFile(answer); });
      if (FileSizeOrZero(answer) == 0)
        response.clear();
      report.step(24,
                  [&] { reading = ReadTranslation(call.status, response); });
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
