#pragma once

#include <QString>
#include <functional>

namespace parlavent::setup {

struct SetupOptions {
  bool force = false; // change an existing settings file without asking
  int port = 8080;
};

// What the set-up needs from its surroundings; tests put their own.
struct SetupSeams {
  // Asks the question on the terminal; false when there is none to ask on.
  std::function<bool(const QString &question)> askYesNo;
  // Runs systemctl --user with the arguments; its exit status, or -1 when
  // systemctl cannot be run. Error text goes to *errors.
  std::function<int(const QStringList &arguments, QString *errors)>
      systemctlUser;
  // The folder of parlavent-services (normally beside the set-up command).
  QString programFolder;
  std::function<void(const QString &)> say;   // standard output
  std::function<void(const QString &)> error; // standard error
};

// A fresh random key: 48 hexadecimal digits from the system's generator.
QString NewServiceKey();

// Where the service's environment file and the user unit live.
QString EnvironmentFilePath();
QString UserUnitPath();

// Whether systemd takes `program` as a unit's program: it refuses names
// that hold quotes, backslashes or control characters.
bool UnitCanName(const QString &program);

// The unit's text for the service program at `program`, quoted (blanks) and
// with '%' escaped; see UnitCanName.
QString UnitText(const QString &program);

// The whole set-up; returns the exit status (0 done, 1 not done).
int RunSetup(const SetupOptions &options, const SetupSeams &seams);

} // namespace parlavent::setup
