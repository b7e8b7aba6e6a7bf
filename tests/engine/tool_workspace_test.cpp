#include "engine/tool_workspace.h"
#include "platform/private_folder.h"
#include "platform/resource_store.h"
#include "tests/support/scripted_messages.h"
#include "tests/support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace parlavent;

namespace {

mode_t ModeOf(const QString &path) {
  struct stat info;
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
    return 0;
  return info.st_mode & 07777;
}

void SetMode(const QString &path, mode_t mode) {
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

QStringList EntriesOf(const QString &folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot,
                                QDir::Name);
}

// Output of a program, both streams.
QByteArray OutputOf(const QString &program, const QStringList &arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  process.closeWriteChannel();
  if (!process.waitForFinished(30000))
    return "(did not finish)";
  return process.readAll();
}

// Every entry under a folder with its bytes, mode and change time, links
// not followed.
QMap<QString, QString> Snapshot(const QString &folder) {
  QMap<QString, QString> entries;
  QDirIterator it(folder,
                  QDir::AllEntries | QDir::Hidden | QDir::System |
                      QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info(path);
    QString state = QString::number(ModeOf(path), 8) + " " +
                    QString::number(info.lastModified().toMSecsSinceEpoch());
    if (info.isSymLink())
      state += " -> " + info.symLinkTarget();
    else if (info.isFile())
      state += " " + QString::fromLatin1(test::ReadFile(path).toHex());
    entries.insert(path, state);
  }
  return entries;
}

// PATH set for the life of the object.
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

TEST_F(ToolWorkspaceTest, PrepareCurlWritesCurlAndItsCertificates) {
  PrepareCurl();
  EXPECT_TRUE(messages.shown().isEmpty())
      << messages.texts().join('\n').toStdString();
  const QString curl = workspace.file("curl.exe");
  const QString bundle = workspace.file("curl-ca-bundle.crt");
  EXPECT_EQ(test::ReadFile(curl), ReadResource(ResCurl));
  EXPECT_EQ(test::ReadFile(bundle),
            test::ReadFile("/etc/ssl/certs/ca-certificates.crt"));
  EXPECT_EQ(ModeOf(curl), 0700u);
  EXPECT_EQ(ModeOf(bundle), 0600u);
  EXPECT_TRUE(OutputOf(curl, {"--version"}).startsWith("curl "));
  EXPECT_EQ(EntriesOf(workspace.path()),
            QStringList({"curl-ca-bundle.crt", "curl.exe"}));
}

TEST_F(ToolWorkspaceTest, AnExistingCurlStaysButTheBundleIsAlwaysReplaced) {
  const QString curl = test::WriteFile(workspace.file("curl.exe"), "old curl");
  const QString bundle = test::WriteFile(workspace.file("curl-ca-bundle.crt"),
                                         QByteArray(1 << 20, 's'));
  SetMode(bundle, 0644);
  PrepareCurl();
  PrepareCurl();
  EXPECT_TRUE(messages.shown().isEmpty());
  EXPECT_EQ(test::ReadFile(curl), "old curl");
  EXPECT_EQ(test::ReadFile(bundle), ReadResource(ResCaBundle));
  EXPECT_EQ(ModeOf(bundle), 0600u);
}

TEST_F(ToolWorkspaceTest, PrepareEnvWritesWorkingAudioTools) {
  const QByteArray sox = ReadResource(ResSox);
  // A larger file of the same name ends up holding exactly the new bytes.
  test::WriteFile(workspace.file("sox.exe"), QByteArray(sox.size() * 3, 'x'));
  PrepareEnv();
  EXPECT_TRUE(messages.shown().isEmpty())
      << messages.texts().join('\n').toStdString();
  EXPECT_EQ(test::ReadFile(workspace.file("sox.exe")), sox);
  EXPECT_EQ(test::ReadFile(workspace.file("mp3splt.exe")),
            ReadResource(ResMp3splt));
  EXPECT_EQ(ModeOf(workspace.file("sox.exe")), 0700u);
  EXPECT_EQ(ModeOf(workspace.file("mp3splt.exe")), 0700u);
  EXPECT_TRUE(
      OutputOf(workspace.file("sox.exe"), {"--version"}).contains("SoX v"));
  EXPECT_TRUE(
      OutputOf(workspace.file("mp3splt.exe"), {"-v"}).contains("mp3splt"));
  EXPECT_EQ(EntriesOf(workspace.path()),
            QStringList({"mp3splt.exe", "sox.exe"}));
}

TEST_F(ToolWorkspaceTest, CleanUpsDeleteTheirFilesOnlyAndSilently) {
  CleanEnv();
  CleanCurl();
  EXPECT_TRUE(messages.shown().isEmpty());

  PrepareCurl();
  PrepareEnv();
  for (const char *name : {"message.txt", "message.flac", "message.mp3",
                           "message_00m_00s__07m_30s.flac", "test.mp3"})
    test::WriteFile(workspace.file(name), "work");
  CleanEnv();
  EXPECT_EQ(EntriesOf(workspace.path()),
            QStringList({"curl-ca-bundle.crt", "curl.exe", "message.flac",
                         "message.mp3", "message.txt",
                         "message_00m_00s__07m_30s.flac", "test.mp3"}));
  CleanCurl();
  EXPECT_EQ(EntriesOf(workspace.path()),
            QStringList({"message.flac", "message.mp3",
                         "message_00m_00s__07m_30s.flac", "test.mp3"}));
  EXPECT_TRUE(messages.shown().isEmpty());
}

TEST_F(ToolWorkspaceTest, AMissingToolIsReportedWithItsDebianPackage) {
  QTemporaryDir emptyPath;
  const QString oldSox = test::WriteFile(workspace.file("sox.exe"), "old");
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
  // The failing steps were skipped, the others ran.
  EXPECT_EQ(test::ReadFile(oldSox), "old");
  EXPECT_EQ(EntriesOf(workspace.path()),
            QStringList({"curl-ca-bundle.crt", "sox.exe"}));
}

TEST(ToolWorkspaceSafety, NothingOutsideTheWorkspaceIsTouched) {
  test::ScriptedMessages messages;
  QTemporaryDir outer;
  const QString ws = outer.filePath("ws");
  ASSERT_TRUE(QDir().mkdir(ws));
  SetMode(ws, 0700);
  // Files of the workspace's names beside it, and a link out of it.
  for (const char *name : {"curl.exe", "curl-ca-bundle.crt", "sox.exe",
                           "mp3splt.exe", "message.txt"})
    test::WriteFile(outer.filePath(name), name);
  test::WriteFile(outer.filePath("ws2/message.txt"), "other");
  ASSERT_TRUE(QFile::link(outer.filePath("message.txt"), ws + "/message.txt"));
  ASSERT_TRUE(QFile::link(outer.filePath("curl-ca-bundle.crt"),
                          ws + "/curl-ca-bundle.crt"));
  ASSERT_TRUE(QFile::link(outer.filePath("sox.exe"), ws + "/sox.exe"));
  QMap<QString, QString> before = Snapshot(outer.path());
  for (auto it = before.begin(); it != before.end();)
    it = it.key().startsWith(ws + "/") ? before.erase(it) : std::next(it);

  ScopedEnv temp("TEMP", QFile::encodeName(ws));
  PrepareCurl();
  PrepareEnv();
  EXPECT_EQ(test::ReadFile(ws + "/curl-ca-bundle.crt"),
            ReadResource(ResCaBundle));
  CleanEnv();
  CleanCurl();
  EXPECT_TRUE(messages.shown().isEmpty());
  EXPECT_EQ(EntriesOf(ws), QStringList());
  QMap<QString, QString> after = Snapshot(outer.path());
  after.remove(ws);
  before.remove(ws);
  EXPECT_EQ(after, before);
}

TEST(ToolWorkspaceSafety, ASharedTempIsNeverUsed) {
  test::ScriptedMessages messages;
  QTemporaryDir systemTemp, scratch;
  ScopedEnv tmpdir("TMPDIR", QFile::encodeName(systemTemp.path()));
  const QString fallback =
      systemTemp.path() + "/parlavent-" + QString::number(geteuid());

  // A world-writable folder like /tmp, where another user planted a curl.exe.
  const QString shared = scratch.filePath("shared");
  ASSERT_TRUE(QDir().mkdir(shared));
  SetMode(shared, 01777);
  const QString planted = test::WriteFile(shared + "/curl.exe", "#!/bin/sh\n");
  SetMode(planted, 0777);
  {
    ScopedEnv temp("TEMP", QFile::encodeName(shared));
    PrepareCurl();
  }
  EXPECT_TRUE(messages.shown().isEmpty());
  EXPECT_EQ(EntriesOf(shared), QStringList({"curl.exe"}));
  EXPECT_EQ(test::ReadFile(planted), "#!/bin/sh\n");
  EXPECT_EQ(test::ReadFile(fallback + "/curl.exe"), ReadResource(ResCurl));
  EXPECT_EQ(ModeOf(fallback), 0700u);

  for (const QByteArray &value : {QByteArray("/tmp"), QByteArray()}) {
    ScopedEnv temp("TEMP", value);
    EXPECT_EQ(WorkspaceFolder(), fallback);
    CleanCurl();
  }
  EXPECT_EQ(EntriesOf(fallback), QStringList());
  EXPECT_TRUE(messages.shown().isEmpty());
}

TEST(WriteResourceFile, HoldsExactlyTheBytesOwnerOnly) {
  test::ScopedWorkspace workspace;
  const QString path = workspace.file("data.bin");
  QByteArray bytes;
  for (int i = 0; i < 70000; ++i)
    bytes.append(char(i * 7));
  test::WriteFile(path, QByteArray(200000, '\0'));
  WriteResourceFile(bytes, path, false);
  EXPECT_EQ(test::ReadFile(path), bytes);
  EXPECT_EQ(ModeOf(path), 0600u);
  WriteResourceFile("", path, true);
  EXPECT_EQ(QFileInfo(path).size(), 0);
  EXPECT_EQ(ModeOf(path), 0700u);
  EXPECT_THROW(WriteResourceFile("x", workspace.file("no/such/x"), false),
               std::runtime_error);
}
