#include "engine/service_commands.h"
#include "engine/tool_run.h"
#include "engine/tool_workspace.h"
#include "platform/command_line.h"
#include "platform/private_folder.h"
#include "platform/resource_store.h"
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

namespace {

QStringList EntriesOf(const QString &folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot,
                                QDir::Name);
}

// An environment variable set for the life of the object.
class ScopedEnv {
public:
  ScopedEnv(const char *name, const QByteArray &value)
      : name_(name), old_(qgetenv(name)),
        had_(qEnvironmentVariableIsSet(name)) {
    qputenv(name, value);
  }
  ~ScopedEnv() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }

private:
  const char *name_;
  QByteArray old_;
  bool had_;
};

class ToolWorkspaceTest : public ::testing::Test {
protected:
  test::ScopedWorkspace workspace;
  test::ScriptedMessages messages;
};

} // namespace

TEST_F(ToolWorkspaceTest, ToolsRunFromWhereTheSystemInstalledThem) {
  PrepareCurl();
  PrepareEnv();
  EXPECT_TRUE(messages.shown().isEmpty())
      << messages.texts().join('\n').toStdString();
  // Nothing is copied into the run's folder.
  EXPECT_EQ(EntriesOf(workspace.path()), QStringList());

  const QString ws = workspace.path();
  const QString sox = QStandardPaths::findExecutable("sox");
  const QString mp3splt = QStandardPaths::findExecutable("mp3splt");
  const QString curl = QStandardPaths::findExecutable("curl");
  ASSERT_FALSE(sox.isEmpty());
  EXPECT_EQ(SplitCommandLine(SoxCommandLine(ws, "/a.mp3")).first(), sox);
  EXPECT_EQ(SplitCommandLine(Mp3spltCommandLine(ws, "7.30")).first(), mp3splt);
  for (const QString &line :
       {RecognizeCommandLine(ws, ws + "/message.flac"),
        TranslateCommandLine(ws), SynthesizeCommandLine(ws)})
    EXPECT_EQ(SplitCommandLine(line).first(), curl);
  EXPECT_EQ(ResourcePath(ResCaBundle), "/etc/ssl/certs/ca-certificates.crt");

  CleanEnv();
  CleanCurl();
  EXPECT_TRUE(messages.shown().isEmpty());
}

TEST_F(ToolWorkspaceTest, CleanCurlDeletesTheReplyOnlyAndSilently) {
  for (const char *name : {"message.txt", "message.flac", "message.mp3",
                           "message_00m_00s__07m_30s.flac", "test.mp3"})
    test::WriteFile(workspace.file(name), "work");
  CleanEnv();
  EXPECT_EQ(EntriesOf(workspace.path()).size(), 5);
  CleanCurl();
  EXPECT_EQ(EntriesOf(workspace.path()),
            QStringList({"message.flac", "message.mp3",
                         "message_00m_00s__07m_30s.flac", "test.mp3"}));
  CleanCurl();
  EXPECT_TRUE(messages.shown().isEmpty());
}

TEST(ToolWorkspaceNoRun, CleanUpsWithoutARunSayNothing) {
  test::ScriptedMessages messages;
  CleanEnv();
  CleanCurl();
  EXPECT_TRUE(messages.shown().isEmpty())
      << messages.texts().join('\n').toStdString();
}

TEST_F(ToolWorkspaceTest, AMissingToolIsReportedWithItsDebianPackage) {
  QTemporaryDir emptyPath;
  {
    ScopedEnv path("PATH", QFile::encodeName(emptyPath.path()));
    PrepareEnv();
    PrepareCurl();
  }
  const QStringList texts = messages.texts();
  ASSERT_EQ(texts.size(), 3) << texts.join('\n').toStdString();
  EXPECT_TRUE(texts[0].contains("Install the Debian package sox."));
  EXPECT_TRUE(texts[0].contains(
      "\r\nin Parlavent2021/08/31.ModConvert.PrepareEnv at line 1\r\r"));
  EXPECT_TRUE(texts[1].contains("Install the Debian package mp3splt."));
  EXPECT_TRUE(texts[1].contains("ModConvert.PrepareEnv at line 2"));
  EXPECT_TRUE(texts[2].contains("Install the Debian package curl."));
  EXPECT_TRUE(texts[2].contains("ModConvert.PrepareCurl at line 1"));
  EXPECT_EQ(messages.shown().first().title, "Application Error");
  EXPECT_EQ(EntriesOf(workspace.path()), QStringList());
}

// A temporary folder mounted noexec still works, since nothing is run from
// it. Mounting needs root (CI runs as root); skipped otherwise.
TEST(ToolWorkspaceNoexec, AConversionStepRunsInANoexecTemp) {
  QTemporaryDir mountPoint;
  if (geteuid() != 0 ||
      ::mount("tmpfs", QFile::encodeName(mountPoint.path()).constData(),
              "tmpfs", MS_NOEXEC | MS_NOSUID | MS_NODEV, "mode=0700") != 0)
    GTEST_SKIP() << "mounting a noexec tmpfs needs root";
  test::ScriptedMessages messages;
  {
    ScopedEnv temp("TEMP", QFile::encodeName(mountPoint.path()));
    RunWorkspace run;
    ASSERT_TRUE(run.path().startsWith(mountPoint.path() + "/"));
    const QString tone = run.path() + "/tone.wav";
    QProcess::execute("sox",
                      {"-n", "-r", "8000", tone, "synth", "1", "sine", "440"});
    PrepareCurl();
    PrepareEnv();
    RunTool(SoxCommandLine(run.path(), tone), false);
    EXPECT_GT(QFileInfo(run.path() + "/message.flac").size(), 100);
    CleanEnv();
    CleanCurl();
  }
  EXPECT_TRUE(messages.shown().isEmpty())
      << messages.texts().join('\n').toStdString();
  EXPECT_EQ(EntriesOf(mountPoint.path()), QStringList());
  ::umount(QFile::encodeName(mountPoint.path()).constData());
}
