#pragma once

#include <QByteArray>
#include <QString>

namespace parlavent {

// The program's resources of type CUSTOM, by number. Here the tools are the
// system's own: 101 sox, 108 mp3splt and 106 curl are found on PATH, 107 is
// the system's CA bundle. The library resources belong to a Windows build.
enum ResourceId {
  ResSox = 101,
  ResCurl = 106,
  ResCaBundle = 107,
  ResMp3splt = 108,
};

// The resource's bytes, read whole. Throws std::runtime_error naming the
// Debian package to install when the resource cannot be read.
QByteArray ReadResource(int id);

} // namespace parlavent
