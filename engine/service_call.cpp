#include "engine/service_call.h"

#include "common/file_helpers.h"
#include "engine/run_context.h"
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

namespace {

// A call's working files, in the folder it works in.
struct CallFiles {
  QString keyConfig;
  QString requestFile;
  QString errors;
  QString statusFile;

  explicit CallFiles(const QString &folder)
      : keyConfig(folder + Sep() + KeyConfigName),
        requestFile(folder + Sep() + RequestBodyName),
        errors(folder + Sep() + CurlErrorsName),
        statusFile(folder + Sep() + StatusFileName) {}
};

// The key and body written for curl; false with the failure in result.
bool PrepareCall(const ServiceRequest &request, const CallFiles &files,
                 CallResult &result) {
  if (!Remove(request.answerPath)) {
    result.failure = "the previous answer " +
                     QFile::encodeName(request.answerPath) +
                     " cannot be removed";
    return false;
  }
  try {
    WritePrivateFile(CurlConfig(request.key, request.url, request.auth),
                     files.keyConfig, false);
    if (request.body)
      WritePrivateFile(*request.body, files.requestFile, false);
  } catch (const std::exception &error) {
    result.failure = WithoutUserinfo(QByteArray(error.what()));
    Remove(files.keyConfig);
    Remove(files.requestFile);
    return false;
  }
  return true;
}

ToolOutput OutputOf(const ServiceRequest &request, const CallFiles &files) {
  ToolOutput output;
  output.errorFile = files.errors;
  output.outputFile = files.statusFile;
  output.fileSizeLimit = request.answerLimit + 1;
  return output;
}

// What curl's exit code and files say of the call; its working files go.
void FinishCall(RunContext &run, const ServiceRequest &request,
                const CallFiles &files, int exitCode, CallResult &result) {
  const QString curlLine = ToolFailureLine(files.errors);
  result.status = ReadStatus(files.statusFile);
  Remove(files.keyConfig);
  Remove(files.requestFile);
  Remove(files.errors);
  Remove(files.statusFile);
  result.retryMayHelp = RetryMayHelp(exitCode, result.status);
  if (result.retryMayHelp)
    run.serviceRetryMayHelp = true;
  if (exitCode == -1) {
    result.failure = "curl could not be started";
    return;
  }
  // Past the bound curl can write no more and fails, or refuses an answer
  // that announces a larger size (its status 63); the reason is the bound.
  const QByteArray tooLarge = "the answer is larger than " +
                              Megabytes(request.answerLimit) +
                              ", more than this service ever sends";
  if (FileSizeOrZero(request.answerPath) > request.answerLimit) {
    Remove(request.answerPath);
    result.failure = tooLarge;
    return;
  }
  if (exitCode == CurlFileTooLarge) {
    result.failure = tooLarge + " (" + curlLine.toUtf8() + ")";
    return;
  }
  if (exitCode == CurlWriteError) {
    // The folder is likely full, and curl's own line may not have fitted.
    result.failure = "the answer could not be written in the temporary "
                     "folder " +
                     QFile::encodeName(run.folder()) + " (is it full?)";
    if (!curlLine.isEmpty())
      result.failure += " (" + WithoutUserinfo(curlLine).toUtf8() + ")";
    return;
  }
  if (exitCode != 0) {
    result.failure = curlLine.isEmpty() ? "curl ended with status " +
                                              QByteArray::number(exitCode)
                                        : WithoutUserinfo(curlLine).toUtf8();
    return;
  }
  result.answered = true;
}

} // namespace

CallResult CallService(RunContext &run, const ServiceRequest &request) {
  CallResult result;
  const CallFiles files(run.folder());
  if (!PrepareCall(request, files, result))
    return result;
  const int exitCode = RunTool(run, request.command, OutputOf(request, files));
  FinishCall(run, request, files, exitCode, result);
  return result;
}

QList<CallResult> CallServices(RunContext &run,
                               const QList<ServiceRequest> &requests,
                               const QStringList &folders, int atOnce) {
  QList<CallResult> results(requests.size());
  QList<ToolCommand> commands;
  QList<ToolOutput> outputs;
  QList<qsizetype> prepared;
  for (qsizetype i = 0; i < requests.size(); ++i) {
    const CallFiles files(folders.at(i));
    if (!PrepareCall(requests.at(i), files, results[i]))
      continue;
    prepared.append(i);
    commands.append(requests.at(i).command);
    outputs.append(OutputOf(requests.at(i), files));
  }
  const QList<int> codes = RunTools(run, commands, outputs, atOnce);
  for (qsizetype k = 0; k < prepared.size(); ++k) {
    const qsizetype i = prepared.at(k);
    FinishCall(run, requests.at(i), CallFiles(folders.at(i)), codes.at(k),
               results[i]);
  }
  return results;
}

} // namespace parlavent
