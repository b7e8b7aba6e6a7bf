#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace parlavent::test {

struct ProgramRun {
  int exitCode = -1;
  QString out;
  QString err;
};

// Runs build/Parlavent with no display, the given TEMP and settings home,
// and returns what it printed and its exit status.
ProgramRun RunParlavent(const QStringList &arguments, const QString &temp,
                        const QString &configHome, int timeoutMs = 300000);

} // namespace parlavent::test
