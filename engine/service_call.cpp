#include "engine/service_call.h"

#include "common/file_helpers.h"
#include "engine/service_commands.h"
#include "engine/tool_run.h"
#include "platform/native_path.h"
#include "platform/private_folder.h"

#include <QFile>
#include <QFileInfo>
#include <exception>

namespace parlavent {

namespace {

const QString CurlErrorsName = QStringLiteral("curl-errors.txt");

QByteArray Megabytes(qint64 bytes) {
  return QByteArray::number(bytes / (1024 * 1024)) + " MB";
}

// Removes a working file; true when nothing is left at path.
bool Remove(const QString &path) {
  QFile::remove(path);
  return !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
}

} // namespace

QByteArray ServiceErrorText(const QByteArray &reason) {
  return "Error: \r\n\r\n" + reason;
}

CallResult CallService(const QString &workspace, const QString &key,
                       const QString &commandLine, const QString &answerPath,
                       qint64 answerLimit,
                       const std::optional<QByteArray> &body) {
  CallResult result;
  const QString keyConfig = workspace + Sep() + KeyConfigName;
  const QString request = workspace + Sep() + RequestBodyName;
  const QString errors = workspace + Sep() + CurlErrorsName;
  if (!Remove(answerPath)) {
    result.failure = "the previous answer " + QFile::encodeName(answerPath) +
                     " cannot be removed";
    return result;
  }
  int exitCode = -1;
  try {
    WritePrivateFile(CurlKeyConfig(key), keyConfig, false);
    if (body)
      WritePrivateFile(*body, request, false);
    exitCode = RunTool(commandLine, true, errors);
  } catch (const std::exception &error) {
    result.failure = error.what();
  }
  const QString curlLine = ToolFailureLine(errors);
  Remove(keyConfig);
  Remove(request);
  Remove(errors);
  if (!result.failure.isEmpty())
    return result;

  if (exitCode == -1) {
    result.failure = "curl could not be started";
    return result;
  }
  if (exitCode != 0) {
    result.failure = curlLine.isEmpty() ? "curl ended with status " +
                                              QByteArray::number(exitCode)
                                        : curlLine.toUtf8();
    return result;
  }
  if (FileSizeOrZero(answerPath) > answerLimit) {
    Remove(answerPath);
    result.failure = "the answer is larger than " + Megabytes(answerLimit);
    return result;
  }
  result.answered = true;
  return result;
}

} // namespace parlavent
