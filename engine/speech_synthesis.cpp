#include "engine/speech_synthesis.h"

#include "common/app_state.h"
#include "common/error_report.h"
#include "common/file_helpers.h"
#include "engine/response_scan.h"
#include "engine/service_commands.h"
#include "engine/service_credentials.h"
#include "engine/speech_text.h"
#include "engine/tool_run.h"
#include "platform/native_path.h"
#include "platform/private_folder.h"

#include <QFile>
#include <QSaveFile>

namespace parlavent {

namespace {

bool IsBlank(const QString &text) {
  for (const QChar c : text)
    if (c != QLatin1Char(' '))
      return false;
  return true;
}

} // namespace

void CopyFileGuarded(const QString &source, const QString &destination) {
  if (IsBlank(source) || IsBlank(destination))
    return;
  const QString from = FixBackslashes(source);
  const QString to = FixBackslashes(destination);
  if (!FileOpenable(from) || !IsFolder(FolderOf(to)))
    return;
  // Written beside the destination and put in its place at the end, so a
  // failed copy leaves an older destination file as it was.
  QFile in(from);
  QSaveFile copy(to);
  if (!in.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly))
    return;
  while (!in.atEnd()) {
    const QByteArray chunk = in.read(1 << 20);
    if (chunk.isEmpty() || copy.write(chunk) != chunk.size()) {
      copy.cancelWriting();
      break;
    }
  }
  copy.commit();
}

bool SaveResult(const QByteArray &spanish, const QString &destination) {
  ErrorReporter report(QStringLiteral("ModConvert"),
                       QStringLiteral("SaveResult"));
  QString workspace;
  QString commandLine;
  bool saved = false;
  report.step(1, [&] { workspace = WorkspaceFolder(); });
  report.step(2, [&] {
    const ServiceCredentials &credentials = Credentials();
    commandLine = SynthesizeCommandLine(workspace, credentials.synthesisKey(),
                                        credentials.synthesisUrl(), spanish);
  });
  report.step(3, [&] { RunTool(commandLine, true); });
  const QString audio = workspace + Sep() + QStringLiteral("message.mp3");
  report.step(5, [&] {
    if (!FileExists(audio))
      return;
    if (FileSizeOrZero(audio) >= MinimumAudioBytes) {
      saved = true;
      CopyFileGuarded(audio, destination);
      DeleteFiles(audio);
      return;
    }
    const QByteArray response = ReadTextFile(audio);
    ServiceError.clear();
    ServiceError = ScanServiceError(response, QByteArray()).serviceError;
  });
  return saved;
}

} // namespace parlavent
