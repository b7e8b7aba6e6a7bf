#pragma once

#include <QString>
#include <QStringList>

namespace parlavent {

// One tool to start: the program and its arguments, handed to QProcess as
// they are (no shell, no splitting).
struct ToolCommand {
  QString program;
  QStringList arguments;
  bool isEmpty() const { return program.isEmpty(); }
  // The command as it may be shown in a message: each part that needs it
  // quoted as a POSIX shell would read it ('...' with ' written as '\''),
  // parts joined by one blank.
  QString shown() const;
};

} // namespace parlavent
