/*
 * Tests PrivateFolder, RunWorkspace and WritePrivateFile on real folders under a temporary TMPDIR.
 * PrivateFolder is expected to use a per-user folder named after the effective uid inside TEMP
 * when TEMP is an absolute folder of this user that others cannot write; otherwise it uses the
 * system temp. It creates that folder with mode 0700 and throws when the place is a link, a file
 * or another user's folder. Each RunWorkspace makes its own run- folder there and removes it, and
 * the emptied per-user folder, when destroyed. It moves to a fresh suffixed folder when the usual
 * one is taken, and clears the folders of killed runs on the next start.
 */
#include "platform/private_folder.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace parlavent;

namespace {

// What lstat reports about a path, without following a final link. A path that lstat cannot read
// leaves every field false or zero.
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
  // The permission bits plus setuid, setgid and sticky, so 01777 and 0777 compare as different.
  s.mode = info.st_mode & 07777;
  return s;
}

void SetMode(const QString &path, mode_t mode) {
  // An ASSERT inside a void helper only returns from the helper, which is why callers of
  // MakeFolder wrap it in ASSERT_NO_FATAL_FAILURE to stop the test.
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// A new folder with exactly that mode, whatever the umask.
void MakeFolder(const QString &path, mode_t mode) {
  ASSERT_TRUE(QDir().mkdir(path)) << path.toStdString();
  SetMode(path, mode);
}

// TEMP and the system temp folder (TMPDIR) under the test's control; both
// come back afterwards.
class WorkspaceFolderTest : public ::testing::Test {
protected:
  // Whether each variable was set is saved apart from its value, so TearDown can unset one that
  // was absent instead of leaving it set to empty.
  void SetUp() override {
    oldTemp_ = qgetenv("TEMP");
    hadTemp_ = qEnvironmentVariableIsSet("TEMP");
    oldTmpdir_ = qgetenv("TMPDIR");
    hadTmpdir_ = qEnvironmentVariableIsSet("TMPDIR");
    ASSERT_TRUE(systemTemp_.isValid());
    // Every test gets a new, empty system temp, so the fallback folder starts absent and no test
    // sees another's leftovers.
    qputenv("TMPDIR", QFile::encodeName(systemTemp_.path()));
    // The folder PrivateFolder is expected to return whenever TEMP is refused.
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
    // The per-user name uses the effective uid, the same id ExpectPrivate checks as owner.
    return folder + "/parlavent-" + QString::number(geteuid());
  }
  static void ExpectPrivate(const QString &folder) {
    const Status s = StatusOf(folder);
    EXPECT_TRUE(s.isDir) << folder.toStdString();
    EXPECT_FALSE(s.isLink);
    EXPECT_EQ(s.owner, geteuid());
    // Exactly 0700: no group or other bits, and no sticky or setid bits.
    EXPECT_EQ(s.mode, 0700u);
  }
  void ExpectPrivateFallback() {
    EXPECT_EQ(PrivateFolder(), fallback_);
    ExpectPrivate(fallback_);
  }
  // The fresh private folders runs made when theirs was taken.
  QStringList fallbacksLeft() const {
    // The pattern needs the dash after the uid, so the usual per-user folder itself does not
    // match.
    return QDir(systemTemp_.path())
        .entryList({"parlavent-" + QString::number(geteuid()) + "-*"},
                   QDir::AllEntries | QDir::Hidden);
  }
  static QStringList EntriesOf(const QString &folder) {
    // Hidden and system entries are listed too and dot entries left out, so an empty list means
    // nothing at all is in the folder.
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
  // 0770 lets the group write, which alone is enough to refuse it.
  ASSERT_NO_FATAL_FAILURE(MakeFolder(groupWritable, 0770));
  const QString shared = scratch.filePath("shared");
  ASSERT_NO_FATAL_FAILURE(MakeFolder(shared, 01777));
  const QString mine = scratch.filePath("mine");
  ASSERT_NO_FATAL_FAILURE(MakeFolder(mine, 0700));
  const QString link = scratch.filePath("link");
  // The link points at a folder that would be accepted by itself, so only the link is why it is
  // refused.
  ASSERT_TRUE(QFile::link(mine, link));
  const QString file = test::WriteFile(scratch.filePath("file"), "x");

  qunsetenv("TEMP");
  ExpectPrivateFallback();
  // Each entry is refused for its own reason. They are: empty, /tmp and a sticky folder open to
  // all writers, group-writable, a link with or without a trailing slash, a file, a missing path
  // and a relative path. A sticky shared folder is refused as TEMP even though it is accepted as
  // TMPDIR further down.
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
  // Only the per-user folder is made inside TEMP, and the user's file beside it keeps its bytes.
  EXPECT_EQ(PrivateFolder(), InsideOf(first.path()));
  ExpectPrivate(InsideOf(first.path()));
  qputenv("TEMP", QFile::encodeName(second.path() + "//"));
  // The trailing slashes of TEMP do not appear in the returned path.
  EXPECT_EQ(PrivateFolder(), InsideOf(second.path()));
  // Group-readable is fine; only writing by others matters.
  SetMode(second.path(), 0755);
  EXPECT_EQ(PrivateFolder(), InsideOf(second.path()));
  // The fallback in the system temp was never needed, so it was never created.
  EXPECT_FALSE(StatusOf(fallback_).exists);
  EXPECT_EQ(test::ReadFile(first.filePath("talk.flac")), "the user's");
}

TEST_F(WorkspaceFolderTest, RepairsTheModeOfItsOwnFolder) {
  // A per-user folder left open to all gets its mode set back to 0700 instead of being refused.
  ASSERT_NO_FATAL_FAILURE(MakeFolder(fallback_, 0777));
  qunsetenv("TEMP");
  ExpectPrivateFallback();
}

TEST_F(WorkspaceFolderTest, RefusesAPrivateFolderThatIsALinkOrAFile) {
  QTemporaryDir elsewhere;
  SetMode(elsewhere.path(), 0755);
  qunsetenv("TEMP");
  // The per-user place in the system temp is now a link to a 0755 folder of this same user.
  ASSERT_TRUE(QFile::link(elsewhere.path(), fallback_));
  EXPECT_THROW(PrivateFolder(), std::runtime_error);
  {
    // A run still gets a fresh private folder of its own beside it.
    RunWorkspace run;
    // The run folder's parent must be a fresh per-user folder with a suffix after the uid, not the
    // link.
    const QString folder = QFileInfo(run.path()).absolutePath();
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(
        "parlavent-" + QString::number(geteuid()) + "-"));
    ExpectPrivate(folder);
    ExpectPrivate(run.path());
  }
  // Ending the run removed that fresh folder as well.
  EXPECT_EQ(fallbacksLeft(), QStringList());
  // The link, its target's mode and its target's contents stay exactly as they were.
  EXPECT_TRUE(StatusOf(fallback_).isLink);
  EXPECT_EQ(StatusOf(elsewhere.path()).mode, 0755u);
  EXPECT_EQ(EntriesOf(elsewhere.path()), QStringList());
  ASSERT_TRUE(QFile::remove(fallback_));
  // A regular file in the same place is refused too.
  test::WriteFile(fallback_, "x");
  EXPECT_THROW(PrivateFolder(), std::runtime_error);
}

TEST_F(WorkspaceFolderTest, RefusesFoldersOfAnotherUser) {
  if (geteuid() != 0)
    GTEST_SKIP() << "handing a folder to another user needs root";
  // The id the folders below are handed to. It differs from 0, the test user's id here, so they
  // belong to someone else.
  const uid_t nobody = 65534;
  QTemporaryDir scratch;
  const QString theirs = scratch.filePath("theirs");
  ASSERT_NO_FATAL_FAILURE(MakeFolder(theirs, 0700));
  ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), nobody, nobody), 0);
  // A TEMP of another user is passed over for the fallback without an error, even at mode 0700.
  qputenv("TEMP", QFile::encodeName(theirs));
  ExpectPrivateFallback();

  // The fallback just made is replaced by an empty folder of the other user, which PrivateFolder
  // must refuse by throwing with that reason.
  ASSERT_TRUE(QDir().rmdir(fallback_));
  ASSERT_TRUE(QDir().mkdir(fallback_));
  ASSERT_EQ(::chown(QFile::encodeName(fallback_).constData(), nobody, nobody),
            0);
  try {
    PrivateFolder();
    ADD_FAILURE() << "a folder of another user was accepted";
  } catch (const std::runtime_error &e) {
    EXPECT_NE(std::string(e.what()).find("belongs to another user"),
              std::string::npos)
        << e.what();
  }
}

// Another user's folder in the program's place must not stop every run: a
// run works in a fresh private folder instead, and theirs stays as it is.
TEST_F(WorkspaceFolderTest, AFolderOfAnotherUserInItsPlaceDoesNotBlockRuns) {
  if (geteuid() != 0)
    GTEST_SKIP() << "handing a folder to another user needs root";
  qunsetenv("TEMP");
  ASSERT_NO_FATAL_FAILURE(MakeFolder(fallback_, 0700));
  ASSERT_EQ(::chown(QFile::encodeName(fallback_).constData(), 65534, 65534), 0);
  {
    // The run must land in a fresh folder and leave the other user's folder as it is.
    RunWorkspace run;
    EXPECT_NE(QFileInfo(run.path()).absolutePath(), fallback_);
    ExpectPrivate(QFileInfo(run.path()).absolutePath());
  }
  EXPECT_EQ(StatusOf(fallback_).owner, 65534u);
  // The other user's folder keeps its owner, and the fresh folder is gone once the run ends.
  EXPECT_EQ(fallbacksLeft(), QStringList());
}

// A temporary folder that another user could change (or whose parent they
// could) is refused with a fix that works; a sticky shared one is fine.
TEST_F(WorkspaceFolderTest, UnsafeTemporaryFoldersAreRefusedWithAFix) {
  QTemporaryDir scratch;
  const QString open = scratch.filePath("open");
  ASSERT_NO_FATAL_FAILURE(MakeFolder(open, 0777));
  const QString inner = open + "/inner";
  ASSERT_NO_FATAL_FAILURE(MakeFolder(inner, 0700));
  const QString group = scratch.filePath("group");
  ASSERT_NO_FATAL_FAILURE(MakeFolder(group, 0770));
  const QString sticky = scratch.filePath("sticky");
  ASSERT_NO_FATAL_FAILURE(MakeFolder(sticky, 01777));
  qunsetenv("TEMP");

  const struct {
    QString tmpdir;
    QString named; // the folder the message blames
  } unsafe[] = {{open, open}, {inner, open}, {group, group}};
  for (const auto &c : unsafe) {
    SCOPED_TRACE(c.tmpdir.toStdString());
    // Only TMPDIR changes here; TEMP stays unset so the system temp is what gets checked.
    qputenv("TMPDIR", QFile::encodeName(c.tmpdir));
    try {
      RunWorkspace run;
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error &e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(c.named.toStdString() +
                          " may be written by other users and has no sticky "
                          "bit"),
                std::string::npos)
          << text;
      EXPECT_NE(text.find("Set TMPDIR to a folder of your own"),
                std::string::npos)
          << text;
    }
    // Checked after the try block, so it runs whether or not the constructor threw.
    EXPECT_FALSE(StatusOf(InsideOf(c.tmpdir)).exists) << "nothing was made";
  }
  // A private TEMP below such a folder is passed over for TMPDIR.
  qputenv("TEMP", QFile::encodeName(inner));
  qputenv("TMPDIR", QFile::encodeName(sticky));
  {
    RunWorkspace run;
    EXPECT_EQ(QFileInfo(run.path()).absolutePath(), InsideOf(sticky));
  }
  EXPECT_EQ(EntriesOf(inner), QStringList());

  if (geteuid() == 0) { // only root can hand a folder to another user
    const QString theirs = scratch.filePath("theirs");
    ASSERT_NO_FATAL_FAILURE(MakeFolder(theirs, 0755));
    // theirs is 0755, so only its owner makes it unacceptable as TMPDIR.
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    qunsetenv("TEMP");
    qputenv("TMPDIR", QFile::encodeName(theirs));
    try {
      RunWorkspace run;
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error &e) {
      EXPECT_NE(std::string(e.what()).find(theirs.toStdString() +
                                           " belongs to another user"),
                std::string::npos)
          << e.what();
    }
  }
}

namespace {

// A child process that opens a run, writes a key file into it, tells the
// parent the run's folder and then either dies at once by SIGKILL or waits
// for the parent and ends as a run should.
struct RunInChild {
  pid_t pid = -1;
  int toParent[2] = {-1, -1};
  int toChild[2] = {-1, -1};
  QString folder;

  // Also tells finish whether the child is waiting for a byte.
  bool killed;

  explicit RunInChild(bool killedAtOnce) : killed(killedAtOnce) {
    // If a pipe cannot be made, no child starts and folder stays empty, which the tests assert
    // against.
    if (::pipe(toParent) != 0 || ::pipe(toChild) != 0)
      return;
    pid = ::fork();
    // The child keeps only its write end toward the parent and its read end from it.
    if (pid == 0) {
      ::close(toParent[0]);
      ::close(toChild[1]);
      {
        RunWorkspace run;
        // A file that must be gone once the run's folder is cleared.
        test::WriteFile(run.path() + "/apikey.conf", "user = \"apikey:k\"");
        const QByteArray path = QFile::encodeName(run.path()) + "\n";
        if (::write(toParent[1], path.constData(), size_t(path.size())) < 0)
          ::_exit(2);
        if (killed)
          ::kill(::getpid(), SIGKILL);
        char byte;
        // Blocks until finish writes a byte, which keeps the run alive while the parent checks its
        // folder.
        if (::read(toChild[0], &byte, 1) < 0)
          ::_exit(2);
      }
      ::_exit(0);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    char buffer[4096];
    // One read is expected to bring the whole line. The newline is dropped, and a read of one byte
    // or less leaves folder empty.
    const ssize_t got = ::read(toParent[0], buffer, sizeof buffer);
    if (got > 1)
      folder = QFile::decodeName(QByteArray(buffer, int(got - 1)));
  }
  // Lets a waiting child end its run; returns its exit status.
  int finish() {
    // A killed child reads nothing, and writing to it would raise SIGPIPE.
    if (!killed && ::write(toChild[1], "x", 1) < 0)
      ADD_FAILURE() << "the child is gone";
    // waitpid reaps the child so its status can tell a SIGKILL from a normal exit.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(toChild[1]);
    ::close(toParent[0]);
    return status;
  }
};

} // namespace

// A killed run leaves its folder (and the key in it) behind; the next start
// removes it, but never the folder of a run that is still alive.
TEST_F(WorkspaceFolderTest, TheNextStartRemovesTheFoldersOfKilledRuns) {
  qunsetenv("TEMP");
  RunInChild killed(true);
  ASSERT_FALSE(killed.folder.isEmpty());
  const int status = killed.finish();
  // The child really died by SIGKILL rather than exiting.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_TRUE(QFile::exists(killed.folder + "/apikey.conf"));

  RunInChild alive(false);
  ASSERT_FALSE(alive.folder.isEmpty());
  {
    // Starting a run is what clears the killed run's folder, while the living child's folder and
    // key stay.
    RunWorkspace next;
    EXPECT_FALSE(StatusOf(killed.folder).exists);
    EXPECT_TRUE(QFile::exists(alive.folder + "/apikey.conf"));
    EXPECT_NE(next.path(), alive.folder);
  }
  EXPECT_TRUE(QFile::exists(alive.folder + "/apikey.conf"));
  // The child ended normally, so its own cleanup removed its folder. With no run left, the
  // per-user folder is gone too.
  EXPECT_EQ(alive.finish(), 0);
  EXPECT_FALSE(StatusOf(alive.folder).exists);
  EXPECT_FALSE(StatusOf(fallback_).exists);
}

TEST_F(WorkspaceFolderTest, EachRunGetsItsOwnFolderRemovedAtItsEnd) {
  QTemporaryDir temp, outside;
  qputenv("TEMP", QFile::encodeName(temp.path()));
  const QString kept = test::WriteFile(outside.filePath("kept"), "outside");
  QString first, second;
  {
    RunWorkspace run;
    first = run.path();
    // Run folders sit in the per-user folder inside TEMP, and their names start with run-.
    EXPECT_EQ(QFileInfo(first).absolutePath(), InsideOf(temp.path()));
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith("run-"));
    ExpectPrivate(first);
    test::WriteFile(first + "/message.flac", "work");
    // A subfolder, a link to a file and a link to a folder outside make removal walk into
    // subfolders and delete the links themselves, not what they point to.
    test::WriteFile(first + "/pieces/message_01.flac", "work");
    ASSERT_TRUE(QFile::link(kept, first + "/link"));
    ASSERT_TRUE(QFile::link(outside.path(), first + "/folder link"));
    {
      // A second run alive at the same time gets its own folder, and ending it leaves the first
      // run's files alone.
      RunWorkspace nested;
      second = nested.path();
      EXPECT_NE(second, first);
      EXPECT_EQ(QFileInfo(second).absolutePath(), InsideOf(temp.path()));
      ExpectPrivate(second);
    }
    EXPECT_FALSE(StatusOf(second).exists);
    EXPECT_EQ(test::ReadFile(first + "/message.flac"), "work");
  }
  EXPECT_FALSE(StatusOf(first).exists);
  // What the links pointed at is untouched, and the emptied private folder
  // is gone from the user's TEMP.
  EXPECT_EQ(test::ReadFile(kept), "outside");
  EXPECT_EQ(EntriesOf(outside.path()), QStringList({"kept"}));
  // With no run left, TEMP holds nothing, not even the per-user folder.
  EXPECT_EQ(EntriesOf(temp.path()), QStringList());
}

TEST_F(WorkspaceFolderTest, AnotherRunKeepsThePrivateFolder) {
  qunsetenv("TEMP");
  auto first = std::make_unique<RunWorkspace>();
  auto second = std::make_unique<RunWorkspace>();
  const QString secondPath = second->path();
  first.reset(); // not the newest: ends all the same
  // The per-user folder stays while the second run lives and goes only when the last run ends.
  ExpectPrivate(secondPath);
  second.reset();
  EXPECT_FALSE(StatusOf(fallback_).exists);
}

TEST(WritePrivateFile, ReplacesAFileOrALinkWithExactlyTheBytes) {
  QTemporaryDir dir, outside;
  const QString target = test::WriteFile(outside.filePath("keep"), "outside");
  const QString linked = dir.filePath("linked");
  ASSERT_TRUE(QFile::link(target, linked));
  // The third argument picks the mode: false gives 0600 and true gives 0700, as checked below.
  WritePrivateFile("new", linked, false);
  // The link is replaced by a regular file rather than written through, so its target keeps its
  // content.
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
  // A folder at the path throws and is left in place.
  EXPECT_THROW(WritePrivateFile("x", dir.filePath("folder"), false),
               std::runtime_error);
  // A missing parent folder throws, and nothing is created, as the listing below shows.
  EXPECT_THROW(WritePrivateFile("x", dir.filePath("no/such/file"), false),
               std::runtime_error);
  EXPECT_EQ(
      QDir(dir.path())
          .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
      QStringList({"folder"}));
}
