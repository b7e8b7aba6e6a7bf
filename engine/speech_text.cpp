#include "engine/speech_text.h"

#include "common/app_state.h"
#include "common/error_report.h"
#include "common/file_helpers.h"
#include "engine/response_scan.h"
#include "engine/service_call.h"
#include "engine/service_commands.h"
#include "engine/service_credentials.h"
#include "engine/tool_run.h"
#include "platform/native_path.h"
#include "platform/private_folder.h"

#include <QFile>
#include <stdexcept>

namespace parlavent {

namespace {

const QByteArray NotRecognizedText = "Not recognized.";

// The caller's quotes come off here; the command line quotes the path again
// in its own safe form.
QString Unquoted(const QString &quoted) {
  if (quoted.size() >= 2 && quoted.startsWith(QLatin1Char('"')) &&
      quoted.endsWith(QLatin1Char('"')))
    return quoted.mid(1, quoted.size() - 2);
  return quoted;
}

} // namespace

QByteArray ErrorMessageOf(const QByteArray &serviceError) {
  const QByteArray prefix = ServiceErrorText({});
  return serviceError.startsWith(prefix) ? serviceError.mid(prefix.size())
                                         : serviceError;
}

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

QByteArray Recognized(const QString &quotedAudioPath) {
  return RecognizeAudio(Unquoted(quotedAudioPath)).text;
}

ServiceAnswer RecognizeAudio(const QString &audioPath) {
  ErrorReporter report(QStringLiteral("SpeechText"),
                       QStringLiteral("Recognized"));
  QString workspace;
  QString commandLine;
  QString key;
  CallResult call;
  QByteArray response;
  ScanResult scan;
  report.step(1, [&] { workspace = WorkspaceFolder(); });
  const QString answer = workspace + Sep() + QStringLiteral("message.txt");
  report.step(3, [&] {
    const ServiceCredentials &credentials = Credentials();
    key = credentials.speechKey();
    commandLine =
        RecognizeCommandLine(workspace, credentials.speechUrl(), audioPath);
  });
  report.step(4, [&] {
    call = CallService(workspace, key, commandLine, answer, TextAnswerLimit,
                       std::nullopt);
  });
  ServiceError.clear();
  if (!call.answered) {
    if (call.failure.isEmpty())
      call.failure = "the request could not be made";
    ServiceError = ServiceErrorText(call.failure);
    return {NotRecognizedText + "Error: " + call.failure, false, call.failure};
  }
  report.step(5, [&] { response = ReadTextFile(answer); });
  report.step(7, [&] { scan = ScanRecognition(response); });
  ServiceError = scan.serviceError;
  if (scan.found)
    return {scan.text, true, {}};
  QByteArray reason = ErrorMessageOf(scan.serviceError);
  if (reason.isEmpty())
    reason = IndexOfIgnoringCase(response, "\"results\"") >= 0
                 ? QByteArray("the service heard no speech in it")
                 : QByteArray("the answer held no transcript");
  return {scan.text, false, reason};
}

} // namespace parlavent
