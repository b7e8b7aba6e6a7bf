#include "engine/translation.h"

#include "common/app_state.h"
#include "common/error_report.h"
#include "engine/response_scan.h"
#include "engine/service_call.h"
#include "engine/service_commands.h"
#include "engine/service_credentials.h"
#include "engine/speech_text.h"
#include "engine/tool_run.h"
#include "platform/native_path.h"
#include "platform/private_folder.h"

#include <algorithm>

namespace parlavent {

namespace {

const QByteArray NotTranslatedText = "Not translated.";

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

QByteArray Translated(const QByteArray &english) {
  return TranslateText(english).text;
}

ServiceAnswer TranslateText(const QByteArray &english) {
  ErrorReporter report(QStringLiteral("ModConvert"),
                       QStringLiteral("Translated"));
  QString workspace;
  QString url;
  QList<QByteArray> pieces;
  ServiceAnswer total{{}, true, {}};
  report.step(1, [&] {
    workspace = WorkspaceFolder();
    url = Credentials().translatorUrl();
  });
  const QString answer = workspace + Sep() + QStringLiteral("message.txt");
  report.step(2, [&] { pieces = TranslationPieces(english); });
  for (const QByteArray &piece : pieces) {
    QString key;
    CallResult call;
    QByteArray response;
    ScanResult scan;
    QByteArray failure;
    report.step(21, [&] { key = Credentials().translatorKey(); });
    report.step(22, [&] {
      call = CallService(workspace, key, TranslateCommandLine(workspace, url),
                         answer, TextAnswerLimit, TranslateBody(piece));
    });
    ServiceError.clear();
    if (call.answered) {
      report.step(23, [&] { response = ReadTextFile(answer); });
      report.step(24, [&] { scan = ScanTranslation(response); });
      ServiceError = scan.serviceError;
      if (!scan.found) {
        failure = ErrorMessageOf(scan.serviceError);
        if (failure.isEmpty())
          failure = "the answer held no translation";
      }
    } else {
      failure = call.failure.isEmpty()
                    ? QByteArray("the request could not be made")
                    : call.failure;
      ServiceError = ServiceErrorText(failure);
      scan.text = NotTranslatedText + "Error: " + failure;
    }
    if (!failure.isEmpty() && total.ok) {
      total.ok = false;
      total.reason = failure;
    }
    total.text += scan.text;
  }
  return total;
}

} // namespace parlavent
