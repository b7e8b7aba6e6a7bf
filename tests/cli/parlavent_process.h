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

// Runs build/Parlavent with no display and no terminal, the given TEMP and
// settings home (and any further environment given), and returns what it
// printed and its exit status.
ProgramRun RunParlavent(const QStringList &arguments, const QString &temp,
                        const QString &configHome, int timeoutMs = 300000,
                        const QProcessEnvironment &extra = {});

} // namespace parlavent::test
