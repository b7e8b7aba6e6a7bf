/*
 * Lists this process's children by scanning /proc: ChildProcesses tries every numeric directory
 * name, ReadProcess parses that pid's stat line, and only entries whose parent field equals
 * getpid() are kept; ChildProcessIds reduces that list to its pids.
 */
#include "tests/support/child_processes.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace parlavent::test {

std::optional<ProcessEntry> ReadProcess(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly))
    return std::nullopt;
  const QByteArray line = stat.readAll();
  // pid (name) state parent ...: the name may hold blanks and parentheses.
  const qsizetype open = line.indexOf('(');
  // The last ')' is used so that a name which itself contains ')' stays whole; the remaining
  // fields start two bytes later, past the ')' and its blank.
  const qsizetype close = line.lastIndexOf(')');
  if (open < 0 || close < open)
    return std::nullopt;
  const QList<QByteArray> fields = line.mid(close + 2).split(' ');
  // Field 0 must be the one-letter state and field 1 the parent pid, so "S 1234 ..." gives state
  // 'S' and parent 1234.
  if (fields.size() < 2 || fields.at(0).size() != 1)
    return std::nullopt;
  ProcessEntry entry;
  entry.pid = pid;
  entry.parent = fields.at(1).toLongLong();
  entry.state = fields.at(0).at(0);
  entry.name = line.mid(open + 1, close - open - 1);
  return entry;
}

QList<ProcessEntry> ChildProcesses() {
  QList<ProcessEntry> children;
  const qint64 self = ::getpid();
  for (const QString &entry :
       QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const qint64 pid = entry.toLongLong(&number);
    if (!number)
      continue;
    const std::optional<ProcessEntry> process = ReadProcess(pid);
    if (process && process->parent == self)
      children.append(*process);
  }
  return children;
}

QList<qint64> ChildProcessIds() {
  QList<qint64> ids;
  for (const ProcessEntry &child : ChildProcesses())
    ids.append(child.pid);
  return ids;
}

} // namespace parlavent::test
