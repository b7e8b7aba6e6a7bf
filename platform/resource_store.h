#pragma once

#include <QByteArray>
#include <QString>

namespace parlavent {

// The program's resources of type CUSTOM, by number. Here the tools are the
// system's own, run from where the system installed them: 101 sox, 108
// mp3splt and 106 curl are found on PATH, 107 is the system's CA bundle.
// Nothing is copied. The library resources belong to a Windows build.
enum ResourceId {
  ResSox = 101,
  ResCurl = 106,
  ResCaBundle = 107,
  ResMp3splt = 108,
};

// Where the resource lies: the installed tool's full path (runnable), or the
// readable file. Throws std::runtime_error naming the Debian package to
// install when it is missing.
QString ResourcePath(int id);

// Tests put a stand-in tool in place of a resource; an empty path restores
// the installed one.
void SetResourcePathForTesting(int id, const QString &path);

} // namespace parlavent
