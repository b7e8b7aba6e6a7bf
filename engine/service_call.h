#pragma once

#include "common/tool_command.h"
#include "engine/service_commands.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace parlavent {

class RunContext;

// One request to a service through curl.
struct ServiceRequest {
  QString key;         // the API key exactly as typed
  QString url;         // the whole request URL
  ToolCommand command; // curl and its arguments (service_commands.h)
  QString answerPath;  // where curl writes the answer
  qint64 answerLimit = 0;
  std::optional<QByteArray> body; // the JSON body, if the call has one
  ServiceAuth auth = ServiceAuth::Basic;
};

// How one service call through curl went.
struct CallResult {
  // curl ran, ended with status 0, and its answer file is within bounds.
  bool answered = false;
  // The answer's HTTP status; 0 when curl did not say.
  int status = 0;
  // Why not: curl's own error line, or what else went wrong.
  QByteArray failure;
  // The service was not reached, did not answer in time, or answered that
  // it is busy or failing (429, 5xx): the same call may go through later.
  bool retryMayHelp = false;
};

// Whether a call that ended with curl's exit status and the answer's HTTP
// status (0 for none) may go through when made again: the connection was
// refused, reset or timed out, or the service answered 429 or 5xx. A wrong
// key, a refused request or an unusable answer stays as it is.
bool RetryMayHelp(int curlExit, int httpStatus);

// Runs one service call in the run's folder. The answer file is deleted first,
// so whatever is read afterwards is this call's answer; the key and URL go into
// the workspace's curl config and the body (when given) into its request file,
// both mode 0600 and removed again when curl has ended. curl cannot write
// more than answerLimit + 1 bytes into the answer file; a larger answer is
// deleted and fails the call. Every text it gives has the user name and
// password of any address masked. A failure that RetryMayHelp() calls passing
// is also marked on the run (RunContext::serviceRetryMayHelp).
CallResult CallService(RunContext &run, const ServiceRequest &request);

// The calls as CallService makes them, at most atOnce at a time, each with
// its working files in its own folder of folders (one for each request, in
// the run's folder), so they never meet. The results are in the requests'
// order; a stop ends every call still running.
QList<CallResult> CallServices(RunContext &run,
                               const QList<ServiceRequest> &requests,
                               const QStringList &folders, int atOnce);

} // namespace parlavent
