#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace parlavent::test {

// A process as /proc/<pid>/stat shows it.
struct ProcessEntry {
  qint64 pid = 0;
  qint64 parent = 0;
  char state = 0; // 'R', 'S', 'Z' ...
  QByteArray name;
};

// Nothing once the process is gone (a zombie is still there).
std::optional<ProcessEntry> ReadProcess(qint64 pid);

// The processes whose parent is this one, zombies among them, in the order
// /proc lists them: the tools a run has started and not yet reaped.
QList<ProcessEntry> ChildProcesses();
QList<qint64> ChildProcessIds();

} // namespace parlavent::test
