#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace parlavent {

// How one service call through curl went.
struct CallResult {
  // curl ran, ended with status 0, and its answer file is within bounds.
  bool answered = false;
  // Why not: curl's own error line, or what else went wrong.
  QByteArray failure;
};

// Runs one service call. The answer file is deleted first, so whatever is
// read afterwards is this call's answer; the key goes into the workspace's
// key config and body (when given) into its request file, both mode 0600
// and removed again when curl has ended. An answer larger than answerLimit
// bytes is deleted and fails the call.
CallResult CallService(const QString &workspace, const QString &key,
                       const QString &commandLine, const QString &answerPath,
                       qint64 answerLimit,
                       const std::optional<QByteArray> &body);

// The text a failed call leaves in ServiceError: "Error: " CR LF CR LF and
// the reason, as for a service's own error message.
QByteArray ServiceErrorText(const QByteArray &reason);

} // namespace parlavent
