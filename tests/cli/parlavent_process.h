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
// printed and its exit status. With a program, that is started instead
// (with the same environment), for example a shell that starts Parlavent.
// Runs a program with exactly this environment, in folder when given,
// with no standard input; exitCode -1 when it crashed or outlasted
// timeoutMs (it is then killed and err says so).
ProgramRun RunToEnd(const QString &program, const QStringList &arguments,
                    const QProcessEnvironment &env, int timeoutMs,
                    const QString &folder = {});

ProgramRun RunParlavent(const QStringList &arguments, const QString &temp,
                        const QString &configHome, int timeoutMs = 300000,
                        const QProcessEnvironment &extra = {},
                        const QString &program = {});

} // namespace parlavent::test
