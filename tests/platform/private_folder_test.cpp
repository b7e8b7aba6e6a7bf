#include "platform/private_folder.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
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
    fallback_ = InsideOf(systemTemp_.path());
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
  static QString InsideOf(const QString &folder) {
    return folder + "/parlavent-" + QString::number(geteuid());
  }
  static void ExpectPrivate(const QString &folder) {
    const Status s = StatusOf(folder);
    EXPECT_TRUE(s.isDir) << folder.toStdString();
    EXPECT_FALSE(s.isLink);
    EXPECT_EQ(s.owner, geteuid());
    EXPECT_EQ(s.mode, 0700u);
  }
  void ExpectPrivateFallback() {
    EXPECT_EQ(PrivateFolder(), fallback_);
    ExpectPrivate(fallback_);
  }
  static QStringList EntriesOf(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                      QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
  }

  QTemporaryDir systemTemp_;
  QString fallback_;
  QByteArray oldTemp_, oldTmpdir_;
  bool hadTemp_ = false, hadTmpdir_ = false;
};

} // namespace

TEST_F(WorkspaceFolderTest, FallsBackToTheSystemTempWhenTempIsUnusable) {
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
  // Nothing was made in any of them.
  EXPECT_EQ(EntriesOf(shared), QStringList());
  EXPECT_EQ(EntriesOf(mine), QStringList());
}

TEST_F(WorkspaceFolderTest, APrivateTempHoldsTheProgramsOwnFolder) {
  QTemporaryDir first, second;
  test::WriteFile(first.filePath("talk.flac"), "the user's");
  qputenv("TEMP", QFile::encodeName(first.path()));
  EXPECT_EQ(PrivateFolder(), InsideOf(first.path()));
  ExpectPrivate(InsideOf(first.path()));
  qputenv("TEMP", QFile::encodeName(second.path() + "//"));
  EXPECT_EQ(PrivateFolder(), InsideOf(second.path()));
  // Group-readable is fine; only writing by others matters.
  SetMode(second.path(), 0755);
  EXPECT_EQ(PrivateFolder(), InsideOf(second.path()));
  EXPECT_FALSE(StatusOf(fallback_).exists);
  EXPECT_EQ(test::ReadFile(first.filePath("talk.flac")), "the user's");
}

TEST_F(WorkspaceFolderTest, RepairsTheModeOfItsOwnFolder) {
  ASSERT_TRUE(QDir().mkdir(fallback_));
  SetMode(fallback_, 0777);
  qunsetenv("TEMP");
  ExpectPrivateFallback();
}

TEST_F(WorkspaceFolderTest, RefusesAPrivateFolderThatIsALinkOrAFile) {
  QTemporaryDir elsewhere;
  SetMode(elsewhere.path(), 0755);
  qunsetenv("TEMP");
  ASSERT_TRUE(QFile::link(elsewhere.path(), fallback_));
  EXPECT_THROW(PrivateFolder(), std::runtime_error);
  EXPECT_THROW(RunWorkspace(), std::runtime_error);
  EXPECT_EQ(StatusOf(elsewhere.path()).mode, 0755u);
  EXPECT_EQ(EntriesOf(elsewhere.path()), QStringList());
  ASSERT_TRUE(QFile::remove(fallback_));
  test::WriteFile(fallback_, "x");
  EXPECT_THROW(PrivateFolder(), std::runtime_error);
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
    PrivateFolder();
    FAIL() << "a folder of another user was accepted";
  } catch (const std::runtime_error &e) {
    EXPECT_NE(std::string(e.what()).find("belongs to another user"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(WorkspaceFolderTest, EachRunGetsItsOwnFolderRemovedAtItsEnd) {
  QTemporaryDir temp, outside;
  qputenv("TEMP", QFile::encodeName(temp.path()));
  const QString kept = test::WriteFile(outside.filePath("kept"), "outside");
  EXPECT_THROW(WorkspaceFolder(), std::runtime_error);
  QString first, second;
  {
    RunWorkspace run;
    first = run.path();
    EXPECT_EQ(WorkspaceFolder(), first);
    EXPECT_EQ(QFileInfo(first).absolutePath(), InsideOf(temp.path()));
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith("run-"));
    ExpectPrivate(first);
    test::WriteFile(first + "/message.flac", "work");
    test::WriteFile(first + "/pieces/message_01.flac", "work");
    ASSERT_TRUE(QFile::link(kept, first + "/link"));
    ASSERT_TRUE(QFile::link(outside.path(), first + "/folder link"));
    {
      RunWorkspace nested;
      second = nested.path();
      EXPECT_NE(second, first);
      EXPECT_EQ(WorkspaceFolder(), second);
      ExpectPrivate(second);
    }
    EXPECT_FALSE(StatusOf(second).exists);
    EXPECT_EQ(WorkspaceFolder(), first);
  }
  EXPECT_FALSE(StatusOf(first).exists);
  EXPECT_THROW(WorkspaceFolder(), std::runtime_error);
  // What the links pointed at is untouched, and the emptied private folder
  // is gone from the user's TEMP.
  EXPECT_EQ(test::ReadFile(kept), "outside");
  EXPECT_EQ(EntriesOf(outside.path()), QStringList({"kept"}));
  EXPECT_EQ(EntriesOf(temp.path()), QStringList());
}

TEST_F(WorkspaceFolderTest, AnotherRunKeepsThePrivateFolder) {
  qunsetenv("TEMP");
  auto first = std::make_unique<RunWorkspace>();
  auto second = std::make_unique<RunWorkspace>();
  const QString secondPath = second->path();
  first.reset(); // not the newest: ends all the same
  EXPECT_EQ(WorkspaceFolder(), secondPath);
  EXPECT_TRUE(StatusOf(secondPath).isDir);
  second.reset();
  EXPECT_FALSE(StatusOf(fallback_).exists);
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
