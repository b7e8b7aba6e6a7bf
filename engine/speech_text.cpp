#include "engine/speech_text.h"

#include "common/app_state.h"
#include "common/error_report.h"
#include "common/file_helpers.h"
#include "engine/response_scan.h"
#include "engine/service_commands.h"
#include "engine/service_credentials.h"
#include "engine/tool_run.h"
#include "platform/native_path.h"
#include "platform/private_folder.h"

#include <QFile>
#include <stdexcept>

namespace parlavent {

namespace {

// The caller's quotes come off here; the command line quotes the path again
// in its own safe form.
QString Unquoted(const QString &quoted) {
  if (quoted.size() >= 2 && quoted.startsWith(QLatin1Char('"')) &&
      quoted.endsWith(QLatin1Char('"')))
    return quoted.mid(1, quoted.size() - 2);
  return quoted;
}

} // namespace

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
  ErrorReporter report(QStringLiteral("SpeechText"),
                       QStringLiteral("Recognized"));
  QString workspace;
  QString commandLine;
  QByteArray response;
  ScanResult scan;
  report.step(1, [&] { workspace = WorkspaceFolder(); });
  report.step(3, [&] {
    const ServiceCredentials &credentials = Credentials();
    commandLine = RecognizeCommandLine(workspace, credentials.speechKey(),
                                       credentials.speechUrl(),
                                       Unquoted(quotedAudioPath));
  });
  report.step(4, [&] { RunTool(commandLine, true); });
  report.step(5, [&] {
    response = ReadTextFile(workspace + Sep() + QStringLiteral("message.txt"));
  });
  ServiceError.clear();
  report.step(7, [&] { scan = ScanRecognition(response); });
  ServiceError = scan.serviceError;
  return scan.text;
}

} // namespace parlavent
