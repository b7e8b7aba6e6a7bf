/*
 * Starts a program as a child process, waits for it, and returns its exit code and captured
 * output. RunParlavent builds a headless environment from the system's and hands it to RunToEnd,
 * which starts, waits and collects. A run that outlasts its timeout is killed and comes back with
 * exitCode -1 and an err that names the program.
 */
#include "tests/cli/parlavent_process.h"

#include "tests/support/test_env.h"

#include <QProcess>

namespace parlavent::test {

ProgramRun RunParlavent(const QStringList &arguments, const QString &temp,
                        const QString &configHome, int timeoutMs,
                        const QProcessEnvironment &extra,
                        const QString &program) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Removing the display and platform variables leaves the child with no window system named in
  // its environment.
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  env.insert(QStringLiteral("TEMP"), temp);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
  // The extra entries are inserted last, so they override both the system's values and the TEMP
  // and XDG_CONFIG_HOME set above.
  for (const QString &name : extra.keys())
    env.insert(name, extra.value(name));

  return RunToEnd(program.isEmpty() ? BuildDir() + QStringLiteral("/Parlavent")
                                    : program,
                  arguments, env, timeoutMs);
}

ProgramRun RunToEnd(const QString &program, const QStringList &arguments,
                    const QProcessEnvironment &env, int timeoutMs,
                    const QString &folder) {
  QProcess process;
  process.setProcessEnvironment(env);
  // Standard input is the null device, so a child that reads it gets end of file at once instead
  // of waiting.
  process.setStandardInputFile(QProcess::nullDevice());
  if (!folder.isEmpty())
    process.setWorkingDirectory(folder);
  process.start(program, arguments);
  ProgramRun run;
  // On timeout the child is killed and then reaped before returning; exitCode keeps its default of
  // -1 and out stays empty.
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    run.err = program + QStringLiteral(" timed out");
    return run;
  }
  // A crash reports -1 rather than the exit code QProcess holds for it.
  run.exitCode =
      process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

} // namespace parlavent::test
