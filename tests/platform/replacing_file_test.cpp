#include "platform/native_path.h"
#include "platform/replacing_file.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace parlavent;
using parlavent::test::ReadFile;
using parlavent::test::WriteFile;

namespace {
// Called at once whenever the umask is changed, while the change holds.
std::atomic<void (*)()> onUmaskChange{nullptr};
} // namespace

// The umask calls of this program pass through here on their way to the
// kernel, so a test can make a file at the very moment the umask is changed,
// where a race would otherwise need luck to show.
extern "C" mode_t umask(mode_t mask) noexcept {
  const auto old = mode_t(::syscall(SYS_umask, mask));
  if (mask != old)
    if (const auto hook = onUmaskChange.load())
      hook();
  return old;
}

namespace {

mode_t ModeOf(const QString &path) {
  struct stat info;
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0
             ? info.st_mode & 07777
             : mode_t(-1);
}

// Another part of the program making its own files (the settings file) in
// madeIn under umask 022, as open(2) makes them; a mode other than 0644 is
// kept in wrongMode.
QByteArray madeIn;
std::atomic<int> made{0};
std::atomic<mode_t> wrongMode{0};
void MakeFileElsewhere() {
  const QByteArray path =
      madeIn + "/settings-" + QByteArray::number(made++) + ".conf";
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  struct stat info;
  const mode_t mode =
      fd >= 0 && ::fstat(fd, &info) == 0 ? info.st_mode & 07777 : mode_t(-1);
  if (fd >= 0)
    ::close(fd);
  ::unlink(path.constData());
  if (mode != 0644)
    wrongMode = mode;
}

bool IsLink(const QString &path) {
  struct stat info;
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 &&
         S_ISLNK(info.st_mode);
}

uid_t OwnerOf(const QString &path) {
  struct stat info;
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_uid
                                                                  : uid_t(-1);
}

QStringList EntriesOf(const QString &folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot,
                                QDir::Name);
}

// Runs body in a child process as the user uid (root only: setresuid to an
// id that needs no account) and returns its exit code, or -1.
int AsUser(uid_t uid, const std::function<int()> &body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
      ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ReplacingFileTest : public ::testing::Test {
protected:
  QTemporaryDir folder, outside;
};

} // namespace

// Whatever link is at the name, the link itself is replaced and what it
// points at stays exactly as it was.
TEST_F(ReplacingFileTest, ALinkAtTheNameIsReplacedNotWrittenThrough) {
  const QString precious = WriteFile(outside.filePath("precious.txt"), "mine");
  const QString result = folder.filePath("talk_Es.mp3");
  const struct {
    const char *what;
    QString target;
  } links[] = {
      {"a link to a file elsewhere", precious},
      {"a link to nothing", outside.filePath("not yet")},
      {"a link to a folder", outside.path()},
  };
  for (const auto &link : links) {
    SCOPED_TRACE(link.what);
    QFile::remove(result);
    ASSERT_TRUE(QFile::link(link.target, result));
    ReplacingFile file(result);
    ASSERT_TRUE(file.write(QByteArray("new audio")));
    ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
    EXPECT_FALSE(IsLink(result));
    EXPECT_EQ(ReadFile(result), "new audio");
    EXPECT_EQ(ReadFile(precious), "mine");
    EXPECT_EQ(EntriesOf(outside.path()), QStringList({"precious.txt"}));
    EXPECT_EQ(EntriesOf(folder.path()), QStringList({"talk_Es.mp3"}));
  }
}

// In a shared folder (mode 1777) another user's link at the result name: no
// one may replace another user's name there, root included (as the
// kernel's protected_regular has it), so the save is refused with that
// reason and the link and its target are untouched. Needs root to act as
// two other users.
TEST_F(ReplacingFileTest, AnotherUsersLinkInASharedFolder) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "acting as two other users needs root";
  const uid_t attacker = 65534, victim = 65533;
  ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 01777), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(outside.path()).constData(), 0755), 0);
  const QString precious = WriteFile(outside.filePath("precious.txt"), "mine");
  ASSERT_EQ(::chmod(QFile::encodeName(precious).constData(), 0666), 0);
  const QString result = folder.filePath("talk_Es.mp3");
  const QByteArray target = QFile::encodeName(precious);
  const QByteArray name = QFile::encodeName(result);
  ASSERT_EQ(
      AsUser(attacker, [&] { return ::symlink(target, name) == 0 ? 0 : 1; }),
      0);
  ASSERT_EQ(OwnerOf(result), attacker);

  const int refused = AsUser(victim, [&] {
    ReplacingFile file(result);
    if (!file.write(QByteArray("victim's audio")))
      return 2;
    if (file.commit())
      return 3;
    return file.errorString().contains(
               "held by a link of another user (uid 65534) in a shared "
               "folder")
               ? 0
               : 4;
  });
  EXPECT_EQ(refused, 0);
  EXPECT_TRUE(IsLink(result));
  EXPECT_EQ(ReadFile(precious), "mine");
  EXPECT_EQ(EntriesOf(folder.path()), QStringList({"talk_Es.mp3"}))
      << "the refused copy is gone";

  ReplacingFile asRoot(result);
  ASSERT_TRUE(asRoot.write(QByteArray("root's audio")));
  EXPECT_FALSE(asRoot.commit());
  EXPECT_TRUE(asRoot.errorString().contains(
      "held by a link of another user (uid 65534) in a shared folder"))
      << asRoot.errorString().toStdString();
  EXPECT_TRUE(IsLink(result));
  EXPECT_EQ(ReadFile(precious), "mine");
}

// Files of one recording go in together: when one name cannot be replaced,
// or one copy cannot be written whole, no name changes and nothing is left
// beside them.
TEST_F(ReplacingFileTest, FilesGoInTogetherOrNotAtAll) {
  const QString staged1 = WriteFile(outside.filePath("1.mp3"), "new 1");
  const QString staged2 = WriteFile(outside.filePath("2.mp3"), "new 2");
  const QString staged3 = WriteFile(outside.filePath("3.mp3"), "new 3");
  const QString dest1 = WriteFile(folder.filePath("talk_Es_1.mp3"), "old 1");
  const QString dest2 = WriteFile(folder.filePath("talk_Es_2.mp3"), "old 2");
  const QString dest3 = folder.filePath("talk_Es_3.mp3");
  const QList<StagedFile> files = {
      {staged1, dest1}, {staged2, dest2}, {staged3, dest3}};
  const QStringList before = EntriesOf(folder.path());

  ASSERT_TRUE(QDir().mkdir(dest3));
  QString reason;
  EXPECT_FALSE(PlaceFilesTogether(files, &reason));
  EXPECT_EQ(reason, "cannot write " + dest3 +
                        ": a folder of that name is in its place");
  ASSERT_TRUE(QDir().rmdir(dest3));
  EXPECT_FALSE(PlaceFilesTogether(
      {{staged1, dest1}, {outside.filePath("gone.mp3"), dest2}}, &reason));
  EXPECT_TRUE(reason.startsWith("cannot write " + dest2 + ": cannot read "))
      << reason.toStdString();
  // A rename that fails after others went in: the last copy's folder is
  // reached through a link that an earlier file of the set replaces, so its
  // rename finds a file where a folder was. The names already replaced get
  // their older files back and the free name is free again.
  const QString linked = outside.filePath("linked");
  ASSERT_TRUE(QDir().mkdir(linked));
  const QString through = folder.filePath("talk_Es_4.mp3");
  ASSERT_TRUE(QFile::link(linked, through));
  const QString beyond = through + "/talk_Es_5.mp3";
  EXPECT_FALSE(PlaceFilesTogether({{staged3, dest3},
                                   {staged1, dest1},
                                   {staged2, through},
                                   {staged2, beyond}},
                                  &reason));
  EXPECT_EQ(reason, "cannot write " + beyond + ": cannot put it in place: " +
                        QString::fromLocal8Bit(std::strerror(ENOTDIR)));
  EXPECT_TRUE(IsLink(through));
  EXPECT_EQ(EntriesOf(linked), QStringList());
  ASSERT_TRUE(QFile::remove(through));
  EXPECT_EQ(ReadFile(dest1), "old 1");
  EXPECT_EQ(ReadFile(dest2), "old 2");
  EXPECT_EQ(EntriesOf(folder.path()), QStringList(before));

  ASSERT_TRUE(PlaceFilesTogether(files, &reason)) << reason.toStdString();
  EXPECT_EQ(ReadFile(dest1), "new 1");
  EXPECT_EQ(ReadFile(dest2), "new 2");
  EXPECT_EQ(ReadFile(dest3), "new 3");
  EXPECT_EQ(EntriesOf(folder.path()),
            QStringList({"talk_Es_1.mp3", "talk_Es_2.mp3", "talk_Es_3.mp3"}));
}

// Where no second link to an older file can be made (here another user's
// file, with protected hard links) it is renamed aside instead, and put
// back so when a later rename fails. Needs root to act as two other users.
TEST_F(ReplacingFileTest, AnOlderFileThatCannotBeLinkedIsSetAside) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "acting as two other users needs root";
  const uid_t owner = 65534, user = 65533;
  const QString linked = outside.filePath("linked");
  ASSERT_TRUE(QDir().mkdir(linked));
  const QString older = WriteFile(folder.filePath("talk_Es_1.mp3"), "theirs");
  const QString staged = WriteFile(outside.filePath("new.mp3"), "new");
  const QString through = folder.filePath("talk_Es_2.mp3");
  ASSERT_TRUE(QFile::link(linked, through));
  for (const auto &[path, uid] :
       {std::pair{folder.path(), user}, {linked, user}, {older, owner}})
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, uid), 0);
  for (const QString &path : {folder.path(), outside.path(), staged})
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);

  const int placed = AsUser(user, [&] {
    QString reason;
    if (PlaceFilesTogether(
            {{staged, older}, {staged, through}, {staged, through + "/x"}},
            &reason))
      return 1;
    return reason.endsWith(": cannot put it in place: " +
                           QString::fromLocal8Bit(std::strerror(ENOTDIR)))
               ? 0
               : 2;
  });
  EXPECT_EQ(placed, 0);
  EXPECT_EQ(ReadFile(older), "theirs");
  EXPECT_EQ(OwnerOf(older), owner);
  EXPECT_TRUE(IsLink(through));
  EXPECT_EQ(EntriesOf(folder.path()),
            QStringList({"talk_Es_1.mp3", "talk_Es_2.mp3"}));
  EXPECT_EQ(EntriesOf(linked), QStringList());

  EXPECT_EQ(
      AsUser(user,
             [&] {
               QString reason;
               return PlaceFilesTogether({{staged, older}}, &reason) ? 0 : 1;
             }),
      0);
  EXPECT_EQ(ReadFile(older), "new");
  EXPECT_EQ(EntriesOf(folder.path()),
            QStringList({"talk_Es_1.mp3", "talk_Es_2.mp3"}));
}

// A write that fails (here a file size limit, as a full disk would) is no
// file: the copy says why and the older file stays. Run in a child, so the
// limit holds for it alone.
TEST_F(ReplacingFileTest, AFailedWriteLeavesTheOlderFile) {
  const QString dest = WriteFile(folder.filePath("talk_Es.mp3"), "older");
  const QString big =
      WriteFile(outside.filePath("big.mp3"), QByteArray(200000, 'a'));
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {50000, 50000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int code = 0;
    {
      ReplacingFile file(dest);
      if (file.copyFrom(big) || file.commit())
        code = 1;
      else if (file.errorString() != "cannot write it: File too large")
        code = 2;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(dest), "older");
  EXPECT_EQ(EntriesOf(folder.path()), QStringList({"talk_Es.mp3"}));
}

// A new file has the mode open(2) would give it under the umask.
TEST_F(ReplacingFileTest, ANewFileHonoursTheUmask) {
  const QString result = folder.filePath("talk_Es.mp3");
  for (const mode_t mask : {022, 027, 077, 002, 0}) {
    SCOPED_TRACE(QByteArray::number(mask, 8).toStdString());
    const mode_t old = ::umask(mask);
    ReplacingFile file(result);
    const bool committed = file.write(QByteArray("audio")) && file.commit();
    ::umask(old);
    ASSERT_TRUE(committed) << file.errorString().toStdString();
    EXPECT_EQ(ModeOf(result), 0666 & ~mask);
  }
}

// Files are put in place on the engine's thread while others make files
// too (the settings file): finding the mode for a new file never changes
// the umask, not even for a moment, so no file elsewhere is born without
// its restrictions.
TEST_F(ReplacingFileTest, FindingTheModeLeavesTheUmaskAlone) {
  const mode_t old = ::umask(022);
  madeIn = QFile::encodeName(outside.path());
  // A file made by another thread the moment the umask changes.
  onUmaskChange = [] { std::thread(MakeFileElsewhere).join(); };
  std::atomic<bool> done{false};
  std::thread engine([&] {
    for (int i = 0; i < 20; ++i) {
      ReplacingFile file(folder.filePath("talk_Es.mp3"));
      if (!file.write(QByteArray("audio")) || !file.commit())
        ADD_FAILURE() << file.errorString().toStdString();
    }
    done = true;
  });
  do
    MakeFileElsewhere();
  while (!done);
  engine.join();
  onUmaskChange = nullptr;
  ::umask(old);
  EXPECT_EQ(wrongMode.load(), 0u) << "a file was born with mode " << std::oct
                                  << wrongMode.load() << " under umask 022";
  EXPECT_EQ(ModeOf(folder.filePath("talk_Es.mp3")), 0644u);
  EXPECT_GT(made.load(), 0);
}

// Names are bytes: a name that is no UTF-8 survives the way through QString
// and back, and its file is written under exactly those bytes.
TEST(NativeNames, BytesThatAreNoUtf8RoundTrip) {
  const QByteArray names[] = {
      "plain.mp3", "\xff\xfe.mp3", "caf\xc3\xa9.mp3",  "caf\xe9.mp3",
      "\xc3(.mp3", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82",
      "\xc0\xaf",  "x\xdc\x80y", // the last is U+0700, valid
  };
  for (const QByteArray &name : names) {
    SCOPED_TRACE(name.toHex().toStdString());
    EXPECT_EQ(EncodeName(DecodeName(name)), name);
    EXPECT_EQ(QtReachesName(DecodeName(name)), name == "plain.mp3" ||
                                                   name == "caf\xc3\xa9.mp3" ||
                                                   name == "x\xdc\x80y");
  }
  EXPECT_EQ(DecodeName("caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9"));

  QTemporaryDir folder;
  const QString path = folder.path() + "/" + DecodeName("lesson\xff.mp3");
  ReplacingFile file(path);
  ASSERT_TRUE(file.write(QByteArray("audio")));
  ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
  struct stat info;
  EXPECT_EQ(
      ::stat((QFile::encodeName(folder.path()) + "/lesson\xff.mp3").constData(),
             &info),
      0);
}
