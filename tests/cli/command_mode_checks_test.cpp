// The program in command mode with no display: argument and input checks,
// help, version, and starts with a display that cannot be reached.
#include "cli/command_mode.h"
#include "tests/cli/parlavent_process.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace parlavent;
using namespace parlavent::test;

namespace {

// Several tests compare the whole error output against this exact text, so any change to the
// program's usage line breaks them.
const QString Usage =
    R"(Usage: Parlavent "<English MP3 file>" "<output folder>")";

// Each test gets fresh temporary folders. The workspace is the child's working directory, config
// is its settings home and files holds inputs, so no run sees another run's settings or leftovers.
class CommandModeChecks : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(workspace.isValid());
    QFile::setPermissions(workspace.path(), QFileDevice::ReadOwner |
                                                QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner);
    // This is a real file that is not audio. Tests use it where a path must exist: as an output
    // "folder" that is a file, or as a source whose settings fail before it is read.
    existingFile = WriteFile(files.filePath("lesson 3.mp3"), "not audio");
  }

  ProgramRun run(const QStringList &arguments,
                 const QProcessEnvironment &extra = {}) {
    // The child runs in the workspace with config as its settings home and a limit of 60000 ms;
    // extra is passed along as added environment.
    return RunParlavent(arguments, workspace.path(), config.path(), 60000,
                        extra);
  }

  // Hidden entries are included, so even a dot-file left by a run fails the check.
  void expectWorkspaceUntouched() {
    EXPECT_TRUE(
        QDir(workspace.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
            .isEmpty());
  }

  QTemporaryDir workspace, config, files;
  QString existingFile;
};

TEST_F(CommandModeChecks, WrongNumberOfArgumentsShowsTheUsage) {
  // These are one argument, then three and three. The last list would be help or version if given
  // alone, but three arguments together are wrong arguments, not a request for help.
  for (const QStringList &arguments :
       {QStringList{"/x.mp3"}, QStringList{"/a.mp3", "/b", "/c"},
        QStringList{"--version", "--help", "-h"}}) {
    const ProgramRun r = run(arguments);
    EXPECT_EQ(r.exitCode, ExitWrongArguments);
    EXPECT_EQ(r.err, "Wrong command line arguments.\n" + Usage + "\n");
    EXPECT_EQ(r.out, "");
  }
  expectWorkspaceUntouched();
}

TEST_F(CommandModeChecks, NamesWhatIsMissing) {
  // Both missing paths are reported, source first and each on its own line, so a script sees every
  // problem from one run.
  const ProgramRun both = run({"/missing.mp3", "/missing-dir"});
  EXPECT_EQ(both.exitCode, ExitMissingInput);
  EXPECT_EQ(both.err, "Source file /missing.mp3 does not exists.\n"
                      "Output folder /missing-dir does not exists.\n");

  // A folder path that names a file: only the folder message.
  const ProgramRun folderIsFile = run({existingFile, existingFile});
  EXPECT_EQ(folderIsFile.exitCode, ExitMissingInput);
  EXPECT_EQ(folderIsFile.err, "Output folder " + existingFile +
                                  " does not exists. (it is a file)\n");

  // Names as the shell gave them: quotes, tabs and a leading dash stay.
  for (const QString &name : {QString("-n"), QString("a \"quoted\" name.mp3"),
                              QString("tab\there")}) {
    // files.path() exists, so only the source line may appear. The name must come back byte for
    // byte, without quoting or escaping.
    const ProgramRun r = run({name, files.path()});
    EXPECT_EQ(r.exitCode, ExitMissingInput);
    EXPECT_EQ(r.err, "Source file " + name + " does not exists.\n");
  }
  expectWorkspaceUntouched();
}

TEST_F(CommandModeChecks, HelpAndVersionPrintAndSucceed) {
  for (const char *option : {"--help", "-h"}) {
    const ProgramRun help = run({option});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.out.startsWith(Usage + "\n")) << help.out.toStdString();
    // The help must name exit statuses 130 and 143 and the settings path built from the config
    // home given to the child.
    for (const QString &part : {QString("Exit status:"), QString("130"),
                                QString("143"), QString("SID3 and URLID3"),
                                config.path() + "/Zentrika/Parlavent.conf"})
      EXPECT_TRUE(help.out.contains(part)) << part.toStdString();
  }
  const ProgramRun version = run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "Parlavent 1.0.0\n");
  EXPECT_EQ(version.err, "");
  expectWorkspaceUntouched();
}

// A DISPLAY or WAYLAND_DISPLAY that names no server (a cron job, an ssh
// session whose forwarding went away): command mode uses the console, and
// a start without arguments says why it has no window; neither aborts.
TEST_F(CommandModeChecks, ADeadDisplayFallsBackToTheConsole) {
  QTcpServer silent; // accepts connections, but is no X server
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  ASSERT_GT(silent.serverPort(), 6000);
  const QString deadX =
      "127.0.0.1:" + QString::number(silent.serverPort() - 6000);
  // The server closes when the lambda returns, so this display names a port that no longer
  // listens.
  const QString closedPort = [] {
    QTcpServer closing;
    closing.listen(QHostAddress::LocalHost, 0);
    return "127.0.0.1:" + QString::number(closing.serverPort() - 6000);
  }();
  // These are an unused display number, a closed port, a port that answers but speaks no X, a
  // value that does not parse and a Wayland name with no socket.
  const std::pair<const char *, QString> displays[] = {
      {"DISPLAY", ":4242"},
      {"DISPLAY", closedPort},
      {"DISPLAY", deadX},
      {"DISPLAY", "garbage"},
      {"WAYLAND_DISPLAY", "no-such-wayland"},
  };
  for (const auto &[name, value] : displays) {
    SCOPED_TRACE(std::string(name) + "=" + value.toStdString());
    QProcessEnvironment env;
    env.insert(name, value);
    // Wayland sockets are looked up in XDG_RUNTIME_DIR. Pointing it at the empty workspace makes
    // the name find nothing.
    env.insert("XDG_RUNTIME_DIR", workspace.path());
    const ProgramRun missing = run({"/missing.mp3", files.path()}, env);
    EXPECT_EQ(missing.exitCode, ExitMissingInput);
    EXPECT_EQ(missing.err, "Source file /missing.mp3 does not exists.\n");

    // With no arguments the program would open a window. Here it must say which variable failed,
    // end with the usage and exit without aborting.
    const ProgramRun window = run({}, env);
    EXPECT_EQ(window.exitCode, ExitWrongArguments);
    EXPECT_TRUE(window.err.contains("cannot open the window: no display "
                                    "server answers at " +
                                    QString(name) + "=\"" + value + "\""))
        << window.err.toStdString();
    EXPECT_TRUE(window.err.endsWith(Usage + "\n"));
  }
  // Blank-only arguments count as a window start. The run adds no display variable, so the child's
  // environment holds neither.
  const ProgramRun blanks = run({" \t ", " "});
  EXPECT_EQ(blanks.exitCode, ExitWrongArguments);
  EXPECT_TRUE(blanks.err.contains("DISPLAY and WAYLAND_DISPLAY are not set"));
}

// Settings that others can read are closed at start, with a warning. Modes
// are shown by stat, which holds for root too.
TEST_F(CommandModeChecks, SettingsReadableByOthersAreClosedWithAWarning) {
  const QString settings = config.path() + "/Zentrika/Parlavent.conf";
  WriteFile(settings, "[Parlavent]\nSID=secret\n");
  // The mode becomes 0644, readable by group and others.
  ASSERT_TRUE(QFile::setPermissions(
      settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                    QFileDevice::ReadGroup | QFileDevice::ReadOther));
  const ProgramRun r = run({"/missing.mp3", files.path()});
  EXPECT_EQ(r.exitCode, ExitMissingInput);
  EXPECT_EQ(r.err, "Warning: the settings file " + settings +
                       " could be read by other users; it is now readable "
                       "by its owner only.\n"
                       "Source file /missing.mp3 does not exists.\n");
  struct stat info;
  ASSERT_EQ(::stat(QFile::encodeName(settings).constData(), &info), 0);
  // Masking with 07777 keeps the permission and special bits, so any bit beyond owner read and
  // write fails the check.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(settings), "[Parlavent]\nSID=secret\n");

  // Once closed, nothing more is said.
  const ProgramRun again = run({"/missing.mp3", files.path()});
  EXPECT_EQ(again.err, "Source file /missing.mp3 does not exists.\n");
}

// Settings that cannot be read stop the run with their own reason, first
// and alone, not with a tool's failure or a library's warning before it.
TEST_F(CommandModeChecks, SettingsThatCannotBeReadAreNamedFirst) {
  const QString settings = config.path() + "/Zentrika/Parlavent.conf";
  // The settings path is made a folder, which settings cannot be kept in.
  ASSERT_TRUE(QDir().mkpath(settings));
  ProgramRun r = run({existingFile, files.path()});
  EXPECT_EQ(r.exitCode, ExitConversionFailed);
  // The message is the whole of standard error, so nothing may be printed before it.
  EXPECT_EQ(r.err, "Parlavent: The settings file " + settings +
                       " is a folder, so no settings can be read or kept. "
                       "Move it out of the way (mv \"" +
                       settings + "\" \"" + settings +
                       ".old\") and start Parlavent again.\n");

  ASSERT_TRUE(QDir().rmdir(settings));
  // A named pipe in the settings path must be refused by name rather than opened.
  ASSERT_EQ(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
  r = run({existingFile, files.path()});
  EXPECT_EQ(r.exitCode, ExitConversionFailed);
  EXPECT_TRUE(r.err.startsWith("Parlavent: The settings file " + settings +
                               " is a named pipe,"))
      << r.err.toStdString();

  ASSERT_TRUE(QFile::remove(settings));
  // The group header lacks its closing bracket. URLID points at port 1, so any service call would
  // fail through curl. No curl text in the output shows the settings were rejected before any
  // request.
  WriteFile(settings, "[Parlavent\nURLID=http://127.0.0.1:1\n");
  r = run({existingFile, files.path()});
  EXPECT_EQ(r.exitCode, ExitConversionFailed);
  EXPECT_TRUE(r.err.contains("\nParlavent: " + existingFile +
                             ": preparing: Cannot read the settings file " +
                             settings + " (it is malformed)\n"))
      << r.err.toStdString();
  EXPECT_FALSE(r.err.contains("curl")) << r.err.toStdString();
  expectWorkspaceUntouched();
}

} // namespace
