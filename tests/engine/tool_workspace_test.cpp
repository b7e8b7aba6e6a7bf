/*
 * Tests how a run prepares and cleans up its external tools: PrepareEnv and PrepareCurl look for
 * sox, mp3splt and curl on PATH, the command builders then name those installed programs, and
 * CleanEnv and CleanCurl tidy the run's folder afterwards. The fixture ties a ScopedWorkspace's
 * run to a RunRecorder that collects what the run tells, while ScriptedMessages catches any dialog
 * that is actually shown. The tests expect every report to go through the run, never shown
 * directly, and expect prepare to come before the commands and clean-up after them.
 */
#include "engine/run_context.h"
#include "engine/service_commands.h"
#include "engine/service_credentials.h"
#include "engine/tool_run.h"
#include "engine/tool_workspace.h"
#include "platform/resource_store.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/scripted_messages.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace parlavent;
using parlavent::test::RunRecorder;
using parlavent::test::ScopedEnv;

namespace {

// Hidden and system entries are listed too, so an empty result means the folder really is empty,
// not just free of visible files.
QStringList EntriesOf(const QString &folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot,
                                QDir::Name);
}

// The run's reports are told through it; none is ever shown.
class ToolWorkspaceTest : public ::testing::Test {
protected:
  // Every test in the fixture fails here if a report was shown directly rather than told through
  // the run.
  void TearDown() override { EXPECT_TRUE(messages.shown().isEmpty()); }

  RunContext &run() { return workspace.run(); }

  // Declared before told, because members are built in declaration order and the recorder needs
  // the run to exist already.
  test::ScopedWorkspace workspace;
  RunRecorder told{workspace.run()};
  test::ScriptedMessages messages;
};

} // namespace

TEST_F(ToolWorkspaceTest, ToolsRunFromWhereTheSystemInstalledThem) {
  PrepareCurl(run());
  PrepareEnv(run());
  EXPECT_TRUE(told.messages().isEmpty())
      << told.messageTexts().join('\n').toStdString();
  // Nothing is copied into the run's folder.
  EXPECT_EQ(EntriesOf(workspace.path()), QStringList());

  // The builders are expected to give the absolute path that PATH resolves, not a copy inside the
  // run's folder.
  const QString ws = workspace.path();
  const QString sox = QStandardPaths::findExecutable("sox");
  const QString mp3splt = QStandardPaths::findExecutable("mp3splt");
  const QString curl = QStandardPaths::findExecutable("curl");
  ASSERT_FALSE(sox.isEmpty());
  EXPECT_EQ(SoxCommand(ws, "/a.mp3").program, sox);
  EXPECT_EQ(Mp3spltCommand(ws, "7.30").program, mp3splt);
  for (const ToolCommand &command :
       {RecognizeCommand(ws, ws + "/message.flac"), TranslateCommand(ws),
        SynthesizeCommand(ws)})
    EXPECT_EQ(command.program, curl);
  EXPECT_EQ(ResourcePath(ResCaBundle), "/etc/ssl/certs/ca-certificates.crt");

  CleanEnv(run());
  CleanCurl(run());
  EXPECT_TRUE(told.events().isEmpty());
}

TEST_F(ToolWorkspaceTest, CleanCurlDeletesTheReplyOnlyAndSilently) {
  for (const char *name : {"message.txt", "message.flac", "message.mp3",
                           "message_00m_00s__07m_30s.flac", "test.mp3"})
    test::WriteFile(workspace.file(name), "work");
  CleanEnv(run());
  // CleanEnv leaves all five files in place; only CleanCurl removes anything, and only
  // message.txt.
  EXPECT_EQ(EntriesOf(workspace.path()).size(), 5);
  CleanCurl(run());
  EXPECT_EQ(EntriesOf(workspace.path()),
            QStringList({"message.flac", "message.mp3",
                         "message_00m_00s__07m_30s.flac", "test.mp3"}));
  // A second clean-up, with the reply already gone, must still tell nothing.
  CleanCurl(run());
  EXPECT_TRUE(told.events().isEmpty());
}

// The run's folder removed under it (a cleaner of the temporary folder):
// the clean-ups have nothing to do and say nothing.
TEST_F(ToolWorkspaceTest, CleanUpsWithoutTheRunsFolderSayNothing) {
  test::WriteFile(workspace.file("message.txt"), "work");
  // Simulates a cleaner that deletes the run's folder while the run is still alive.
  ASSERT_TRUE(QDir(workspace.path()).removeRecursively());
  CleanEnv(run());
  CleanCurl(run());
  EXPECT_TRUE(told.events().isEmpty())
      << told.messageTexts().join('\n').toStdString();
  EXPECT_FALSE(QFileInfo::exists(workspace.path()));
}

TEST_F(ToolWorkspaceTest, AMissingToolIsReportedWithItsDebianPackage) {
  QTemporaryDir emptyPath;
  {
    // PATH points at an empty folder so no tool can be found; the scope restores PATH before the
    // reports are checked.
    ScopedEnv path("PATH", QFile::encodeName(emptyPath.path()));
    PrepareEnv(run());
    PrepareCurl(run());
  }
  const QStringList texts = told.messageTexts();
  ASSERT_EQ(texts.size(), 3) << texts.join('\n').toStdString();
  EXPECT_TRUE(texts[0].contains("Install the Debian package sox."));
  EXPECT_TRUE(texts[0].contains(
      "\r\nin Parlavent2021/08/31.ModConvert.PrepareEnv at line 1\r\r"));
  EXPECT_TRUE(texts[1].contains("Install the Debian package mp3splt."));
  EXPECT_TRUE(texts[1].contains("ModConvert.PrepareEnv at line 2"));
  EXPECT_TRUE(texts[2].contains("Install the Debian package curl."));
  EXPECT_TRUE(texts[2].contains("ModConvert.PrepareCurl at line 1"));
  EXPECT_EQ(told.messages().first().title, "Application Error");
  EXPECT_EQ(EntriesOf(workspace.path()), QStringList());
}

// A temporary folder mounted noexec still works, since nothing is run from
// it. Mounting needs root (CI runs as root); skipped otherwise.
TEST(ToolWorkspaceNoexec, AConversionStepRunsInANoexecTemp) {
  QTemporaryDir mountPoint;
  // Skips unless the test runs as root and the tmpfs mount succeeds.
  if (geteuid() != 0 ||
      ::mount("tmpfs", QFile::encodeName(mountPoint.path()).constData(),
              "tmpfs", MS_NOEXEC | MS_NOSUID | MS_NODEV, "mode=0700") != 0)
    GTEST_SKIP() << "mounting a noexec tmpfs needs root";
  test::ScriptedMessages messages;
  {
    ScopedEnv temp("TEMP", QFile::encodeName(mountPoint.path()));
    RunContext run(StoredCredentials(), {});
    RunRecorder told(run);
    ASSERT_TRUE(run.folder().startsWith(mountPoint.path() + "/"));
    const QString tone = run.file("tone.wav");
    // sox generates one second of a 440 Hz sine at 8000 Hz as input for the conversion.
    QProcess::execute("sox",
                      {"-n", "-r", "8000", tone, "synth", "1", "sine", "440"});
    PrepareCurl(run);
    PrepareEnv(run);
    EXPECT_EQ(RunTool(run, SoxCommand(run.folder(), tone)), 0);
    EXPECT_GT(QFileInfo(run.file("message.flac")).size(), 100);
    CleanEnv(run);
    CleanCurl(run);
    EXPECT_TRUE(told.messages().isEmpty())
        << told.messageTexts().join('\n').toStdString();
  }
  EXPECT_TRUE(messages.shown().isEmpty())
      << messages.texts().join('\n').toStdString();
  // Once the run is destroyed, its folder is expected to be gone from the mount.
  EXPECT_EQ(EntriesOf(mountPoint.path()), QStringList());
  ::umount(QFile::encodeName(mountPoint.path()).constData());
}
