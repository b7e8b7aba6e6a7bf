#include "engine/service_call.h"

#include "common/file_helpers.h"
#include "engine/run_context.h"
#include "engine/service_commands.h"
#include "engine/tool_run.h"
#include "platform/private_folder.h"

#include <QFile>
#include <QFileInfo>
#include <exception>

namespace parlavent {

namespace {

const QString CurlErrorsName = QStringLiteral("curl-errors.txt");
// curl's exit status for an answer over --max-filesize.
constexpr int CurlFileTooLarge = 63;
// curl's exit status when it cannot write what it received.
constexpr int CurlWriteError = 23;

QByteArray Megabytes(qint64 bytes) {
  return QByteArray::number(bytes / (1024 * 1024)) + " MB";
}

// Removes a working file; true when nothing is left at path.
bool Remove(const QString &path) {
  QFile::remove(path);
  return !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
}

// What curl's write-out put in the status file: three digits, "000" when
// no answer came.
int ReadStatus(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return 0;
  bool number = false;
  const int status = file.read(16).trimmed().toInt(&number);
  return number ? status : 0;
}

// curl's exit statuses for a service that was not there or went away:
// host not found, connection refused, timeout, empty answer, send or
// receive failed.
constexpr int CurlTransient[] = {6, 7, 28, 52, 55, 56};

} // namespace

bool RetryMayHelp(int curlExit, int httpStatus) {
  if (httpStatus == 429 || (httpStatus >= 500 && httpStatus <= 599))
    return true;
  for (const int code : CurlTransient)
    if (curlExit == code)
      return true;
  return false;
}

CallResult CallService(RunContext &run, const ServiceRequest &request) {
  CallResult result;
  const QString keyConfig = run.file(KeyConfigName);
  const QString requestFile = run.file(RequestBodyName);
  const QString errors = run.file(CurlErrorsName);
  const QString statusFile = run.file(StatusFileName);
  if (!Remove(request.answerPath)) {
    result.failure = "the previous answer " +
                     QFile::encodeName(request.answerPath) +
                     " cannot be removed";
    return result;
  }
  int exitCode = -1;
  try {
    WritePrivateFile(CurlConfig(request.key, request.url, request.auth),
                     keyConfig, false);
    if (request.body)
      WritePrivateFile(*request.body, requestFile, false);
    ToolOutput output;
    output.errorFile = errors;
    output.outputFile = statusFile;
    output.fileSizeLimit = request.answerLimit + 1;
    exitCode = RunTool(run, request.command, output);
  } catch (const std::exception &error) {
    result.failure = WithoutUserinfo(QByteArray(error.what()));
  }
  const QString curlLine = ToolFailureLine(errors);
  result.status = ReadStatus(statusFile);
  Remove(keyConfig);
  Remove(requestFile);
  Remove(errors);
  Remove(statusFile);
  result.retryMayHelp = RetryMayHelp(exitCode, result.status);
  if (result.retryMayHelp)
    run.serviceRetryMayHelp = true;
  if (!result.failure.isEmpty())
    return result;

  if (exitCode == -1) {
    result.failure = "curl could not be started";
    return result;
  }
  // Past the bound curl can write no more and fails, or refuses an answer
  // that announces a larger size (its status 63); the reason is the bound.
  const QByteArray tooLarge = "the answer is larger than " +
                              Megabytes(request.answerLimit) +
                              ", more than this service ever sends";
  if (FileSizeOrZero(request.answerPath) > request.answerLimit) {
    Remove(request.answerPath);
    result.failure = tooLarge;
    return result;
  }
  if (exitCode == CurlFileTooLarge) {
    result.failure = tooLarge + " (" + curlLine.toUtf8() + ")";
    return result;
  }
  if (exitCode == CurlWriteError) {
    // The folder is likely full, and curl's own line may not have fitted.
    result.failure = "the answer could not be written in the temporary "
                     "folder " +
                     QFile::encodeName(run.folder()) + " (is it full?)";
    if (!curlLine.isEmpty())
      result.failure += " (" + WithoutUserinfo(curlLine).toUtf8() + ")";
    return result;
  }
  if (exitCode != 0) {
    result.failure = curlLine.isEmpty() ? "curl ended with status " +
                                              QByteArray::number(exitCode)
                                        : WithoutUserinfo(curlLine).toUtf8();
    return result;
  }
  result.answered = true;
  return result;
}

} // namespace parlavent
