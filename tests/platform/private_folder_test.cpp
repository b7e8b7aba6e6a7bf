#include "platform/private_folder.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace parlavent;

namespace {

struct Status {
  bool exists = false;
  bool isDir = false;
  bool isLink = false;
  uid_t owner = 0;
  mode_t mode = 0;
};

Status StatusOf(const QString &path) {
  Status s;
  struct stat info;
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
    return s;
  s.exists = true;
  s.isDir = S_ISDIR(info.st_mode);
  s.isLink = S_ISLNK(info.st_mode);
  s.owner = info.st_uid;
  s.mode = info.st_mode & 07777;
  return s;
}

void SetMode(const QString &path, mode_t mode) {
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// TEMP and the system temp folder (TMPDIR) under the test's control; both
// come back afterwards.
class WorkspaceFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    oldTemp_ = qgetenv("TEMP");
    hadTemp_ = qEnvironmentVariableIsSet("TEMP");
    oldTmpdir_ = qgetenv("TMPDIR");
    hadTmpdir_ = qEnvironmentVariableIsSet("TMPDIR");
    ASSERT_TRUE(systemTemp_.isValid());
    qputenv("TMPDIR", QFile::encodeName(systemTemp_.path()));
    fallback_ = systemTemp_.path() + "/parlavent-" + QString::number(geteuid());
  }
  void TearDown() override {
    Restore("TEMP", hadTemp_, oldTemp_);
    Restore("TMPDIR", hadTmpdir_, oldTmpdir_);
  }
  static void Restore(const char *name, bool had, const QByteArray &value) {
    if (had)
      qputenv(name, value);
    else
      qunsetenv(name);
  }
  void ExpectPrivateFallback() {
    EXPECT_EQ(WorkspaceFolder(), fallback_);
    const Status s = StatusOf(fallback_);
    EXPECT_TRUE(s.isDir);
    EXPECT_EQ(s.owner, geteuid());
    EXPECT_EQ(s.mode, 0700u);
  }

  QTemporaryDir systemTemp_;
  QString fallback_;
  QByteArray oldTemp_, oldTmpdir_;
  bool hadTemp_ = false, hadTmpdir_ = false;
};

} // namespace

TEST_F(WorkspaceFolderTest, FallsBackToAPrivateFolderWhenTempIsUnusable) {
  QTemporaryDir scratch;
  const QString groupWritable = scratch.filePath("group");
  ASSERT_TRUE(QDir().mkdir(groupWritable));
  SetMode(groupWritable, 0770);
  const QString shared = scratch.filePath("shared");
  ASSERT_TRUE(QDir().mkdir(shared));
  SetMode(shared, 01777);
  const QString mine = scratch.filePath("mine");
  ASSERT_TRUE(QDir().mkdir(mine));
  SetMode(mine, 0700);
  const QString link = scratch.filePath("link");
  ASSERT_TRUE(QFile::link(mine, link));
  const QString file = test::WriteFile(scratch.filePath("file"), "x");

  qunsetenv("TEMP");
  ExpectPrivateFallback();
  const QByteArray unusable[] = {
      "",
      "/tmp",
      QFile::encodeName(shared),
      QFile::encodeName(groupWritable),
      QFile::encodeName(link),
      QFile::encodeName(link) + "/",
      QFile::encodeName(file),
      QFile::encodeName(scratch.filePath("missing")),
      "relative/folder",
  };
  for (const QByteArray &temp : unusable) {
    SCOPED_TRACE(temp.toStdString());
    qputenv("TEMP", temp);
    ExpectPrivateFallback();
  }
}

TEST_F(WorkspaceFolderTest, UsesAPrivateTempAndReadsItAfreshEachTime) {
  QTemporaryDir first, second;
  qputenv("TEMP", QFile::encodeName(first.path()));
  EXPECT_EQ(WorkspaceFolder(), first.path());
  qputenv("TEMP", QFile::encodeName(second.path() + "//"));
  EXPECT_EQ(WorkspaceFolder(), second.path());
  // Group-readable is fine; only writing by others matters.
  SetMode(second.path(), 0755);
  EXPECT_EQ(WorkspaceFolder(), second.path());
  EXPECT_FALSE(StatusOf(fallback_).exists);
}

TEST_F(WorkspaceFolderTest, RepairsTheModeOfItsOwnFallback) {
  ASSERT_TRUE(QDir().mkdir(fallback_));
  SetMode(fallback_, 0777);
  qunsetenv("TEMP");
  ExpectPrivateFallback();
}

TEST_F(WorkspaceFolderTest, RefusesAFallbackThatIsALinkOrAFile) {
  QTemporaryDir elsewhere;
  SetMode(elsewhere.path(), 0755);
  qunsetenv("TEMP");
  ASSERT_TRUE(QFile::link(elsewhere.path(), fallback_));
  EXPECT_THROW(WorkspaceFolder(), std::runtime_error);
  EXPECT_EQ(StatusOf(elsewhere.path()).mode, 0755u);
  ASSERT_TRUE(QFile::remove(fallback_));
  test::WriteFile(fallback_, "x");
  EXPECT_THROW(WorkspaceFolder(), std::runtime_error);
}

TEST_F(WorkspaceFolderTest, RefusesFoldersOfAnotherUser) {
  if (geteuid() != 0)
    GTEST_SKIP() << "handing a folder to another user needs root";
  const uid_t nobody = 65534;
  QTemporaryDir scratch;
  const QString theirs = scratch.filePath("theirs");
  ASSERT_TRUE(QDir().mkdir(theirs));
  SetMode(theirs, 0700);
  ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), nobody, nobody), 0);
  qputenv("TEMP", QFile::encodeName(theirs));
  ExpectPrivateFallback();

  ASSERT_TRUE(QDir().rmdir(fallback_));
  ASSERT_TRUE(QDir().mkdir(fallback_));
  ASSERT_EQ(::chown(QFile::encodeName(fallback_).constData(), nobody, nobody),
            0);
  try {
    WorkspaceFolder();
    FAIL() << "a folder of another user was accepted";
  } catch (const std::runtime_error &e) {
    EXPECT_NE(std::string(e.what()).find("belongs to another user"),
              std::string::npos)
        << e.what();
  }
}

TEST(WritePrivateFile, ReplacesAFileOrALinkWithExactlyTheBytes) {
  QTemporaryDir dir, outside;
  const QString target = test::WriteFile(outside.filePath("keep"), "outside");
  const QString linked = dir.filePath("linked");
  ASSERT_TRUE(QFile::link(target, linked));
  WritePrivateFile("new", linked, false);
  EXPECT_FALSE(StatusOf(linked).isLink);
  EXPECT_EQ(test::ReadFile(linked), "new");
  EXPECT_EQ(test::ReadFile(target), "outside");

  const QString tool =
      test::WriteFile(dir.filePath("tool"), QByteArray(10000, 'x'));
  SetMode(tool, 0666);
  WritePrivateFile("#!/bin/sh\n", tool, true);
  EXPECT_EQ(test::ReadFile(tool), "#!/bin/sh\n");
  EXPECT_EQ(StatusOf(tool).mode, 0700u);
  EXPECT_EQ(StatusOf(linked).mode, 0600u);
  // Nothing but the two files is left behind.
  EXPECT_EQ(
      QDir(dir.path())
          .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
      QStringList({"linked", "tool"}));
}

TEST(WritePrivateFile, ThrowsWhenThePathIsAFolderOrMissing) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir().mkdir(dir.filePath("folder")));
  EXPECT_THROW(WritePrivateFile("x", dir.filePath("folder"), false),
               std::runtime_error);
  EXPECT_THROW(WritePrivateFile("x", dir.filePath("no/such/file"), false),
               std::runtime_error);
  EXPECT_EQ(
      QDir(dir.path())
          .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
      QStringList({"folder"}));
}
