// The folder walk on real folder trees in a private temporary folder.
#include "common/folder_walk.h"
#include "platform/native_path.h"

#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace parlavent;
using parlavent::test::WriteFile;

namespace {

// Each test gets its own QTemporaryDir, removed together with the fixture. file and folder create
// paths relative to it, and file also makes missing parent folders, as the sub/deeper cases need.
class FolderWalkTest : public ::testing::Test {
protected:
  QString root() const { return dir_.path(); }
  QString at(const QString &relative) const {
    return dir_.path() + QLatin1Char('/') + relative;
  }
  void file(const QString &relative) { WriteFile(at(relative), {}); }
  void folder(const QString &relative) { QDir().mkpath(at(relative)); }

  // Strips the root and the separator after it, so results read "sub/b.mp3", kept in exactly the
  // order WalkMp3Files reported them.
  QStringList walk(const EventPump &pump = {}) const {
    QStringList added;
    WalkMp3Files(
        root(), [&added](const QString &path) { added.append(path); }, pump);
    for (QString &path : added)
      path = path.mid(root().size() + 1);
    return added;
  }
  // Strips only the root, so each folder keeps its leading slash and the root itself shows as "/".
  QStringList tree(const EventPump &pump = {}) const {
    QStringList folders = FolderTree(root(), pump);
    for (QString &path : folders)
      path = path.mid(root().size());
    return folders;
  }

  QTemporaryDir dir_;
};

TEST_F(FolderWalkTest, AddsFilesLevelByLevelInFileManagerOrder) {
  file("a.mp3");
  file("~tmp.mp3");
  file("notes.txt");
  file("LOUD.MP3");
  file("track10.mp3");
  file("track9.mp3");
  file("sub/b.mp3");
  file("sub/deeper/c.mp3");
  file("Sub10/d.mp3");
  file("sub2/e.mp3");
  file("sub2/~lock.mp3");
  file("sub2/deep/f.mp3");
  // Folders come level by level: every first-level folder, sorted with case ignored and numbers by
  // value (sub, sub2, Sub10), comes before any second-level folder.
  EXPECT_EQ(tree(), (QStringList{"/", "/sub/", "/sub2/", "/Sub10/",
                                 "/sub/deeper/", "/sub2/deep/"}));
  // The files of each folder come before the next folder's, in natural order; ".MP3" counts, while
  // .txt files and names starting with "~" are left out.
  EXPECT_EQ(walk(),
            (QStringList{"a.mp3", "LOUD.MP3", "track9.mp3", "track10.mp3",
                         "sub/b.mp3", "sub2/e.mp3", "Sub10/d.mp3",
                         "sub/deeper/c.mp3", "sub2/deep/f.mp3"}));
}

TEST_F(FolderWalkTest, SkipsUnsafeFolderNamesAndEverythingBelowThem) {
  file("ok/a.mp3");
  file("música/b.mp3"); // a letter outside ASCII is a safe name
  file(QStringLiteral("what?/c.mp3"));
  file(QStringLiteral("tab\there/d.mp3"));
  file(QStringLiteral("tab\there/below/e.mp3"));
  file(QString::fromUtf8("c1\xc2\x85/f.mp3")); // U+0085, a C1 control
  // A folder with "?" or a control character in its name is dropped along with everything below
  // it.
  EXPECT_EQ(walk(), (QStringList{"música/b.mp3", "ok/a.mp3"}));
}

// Names are bytes: folders and files whose names are no UTF-8 are found,
// and their paths give back exactly those bytes.
TEST_F(FolderWalkTest, FindsNamesThatAreNoUtf8) {
  file("ok/a.mp3");
  // EncodeName gives the path's bytes, so the folder is made with a raw byte that is not valid
  // UTF-8.
  const QByteArray folder = EncodeName(root()) + "/bad\xff";
  ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
  for (const QByteArray &name :
       {QByteArray("/g.mp3"), QByteArray("/h\xe9.mp3")}) {
    FILE *f = std::fopen((folder + name).constData(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  QStringList found;
  WalkMp3Files(root(), [&](const QString &path) { found.append(path); });
  QList<QByteArray> bytes;
  for (const QString &path : found)
    bytes.append(EncodeName(path));
  // Each reported path encodes back to the bytes on disk, and the odd-named folder sorts before
  // "ok".
  EXPECT_EQ(bytes, (QList<QByteArray>{folder + "/g.mp3", folder + "/h\xe9.mp3",
                                      EncodeName(root()) + "/ok/a.mp3"}));
}

TEST_F(FolderWalkTest, NeverDescendsLinkedFoldersSoALoopEnds) {
  file("real/a.mp3");
  // Both links point at "real", one of them from inside it; neither is listed or entered, so the
  // walk cannot loop.
  ASSERT_TRUE(QFile::link(at("real"), at("real/loop")));
  ASSERT_TRUE(QFile::link(at("real"), at("alias")));
  EXPECT_EQ(tree(), (QStringList{"/", "/real/"}));
  EXPECT_EQ(walk(), (QStringList{"real/a.mp3"}));
}

TEST_F(FolderWalkTest, DropsAFolderThatVanishesBeforeItsTurnSilently) {
  file("a/one.mp3");
  file("b/two.mp3");
  file("b/below/three.mp3");
  file("c/four.mp3");
  // Root never ignores a missing folder: b is gone once the walk has
  // listed the top level and lets events run before reading b.
  int pumps = 0;
  const QStringList added = walk([&] {
    if (++pumps == 5)
      QDir(at("b")).removeRecursively();
    return true;
  });
  // "b" and everything below it are skipped without any report, and "c" is still walked.
  EXPECT_EQ(added, (QStringList{"a/one.mp3", "c/four.mp3"}));
}

TEST_F(FolderWalkTest, DropsUnreadableFoldersWhenNotRoot) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root reads every folder; see the vanishing-folder case";
  file("open/a.mp3");
  file("closed/b.mp3");
  file("closed/below/c.mp3");
  // With no permissions at all, "closed" cannot be listed; restoring them at the end lets
  // QTemporaryDir remove it.
  QFile::setPermissions(at("closed"), QFileDevice::Permissions());
  EXPECT_EQ(walk(), (QStringList{"open/a.mp3"}));
  QFile::setPermissions(at("closed"), QFileDevice::ReadOwner |
                                          QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
}

TEST_F(FolderWalkTest, AMissingStartFolderGivesNothing) {
  EXPECT_TRUE(FolderTree(at("nowhere")).isEmpty());
  QStringList added;
  // A missing start folder still counts as a finished walk, so the result is true.
  EXPECT_TRUE(
      WalkMp3Files(at("nowhere"), [&](const QString &p) { added.append(p); }));
  EXPECT_TRUE(added.isEmpty());
}

TEST_F(FolderWalkTest, APumpThatSaysStopEndsTheWalk) {
  for (int i = 0; i < 20; ++i)
    file(QStringLiteral("f%1/a.mp3").arg(i));
  int pumps = 0;
  QStringList added;
  const bool finished = WalkMp3Files(
      root(), [&](const QString &p) { added.append(p); },
      [&] { return ++pumps < 10; });
  // The tenth pump says stop, and the count staying at 10 shows the walk asks no more after that;
  // no file was reported before it.
  EXPECT_FALSE(finished);
  EXPECT_TRUE(added.isEmpty());
  EXPECT_EQ(pumps, 10);
}

// Code points 127 and 159 are unsafe and 160 is not, so the control ranges end exactly at 159; a
// replacement character also counts as unsafe.
TEST(HasUnsafeChars, ControlCharactersAndQuestionMarks) {
  const struct {
    QString name;
    bool unsafe;
  } cases[] = {
      {QStringLiteral("Talks 2024"), false},
      {QString::fromUtf8("Canción ñ"), false},
      {QString::fromUtf8("日本語"), false},
      {QStringLiteral("a?b"), true},
      {QStringLiteral("a\nb"), true},
      {QString(QChar(31)), true},
      {QString(QChar(127)), true},
      {QString(QChar(159)), true},
      {QString(QChar(160)), false},
      {QString(QChar::ReplacementCharacter), true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(HasUnsafeChars(c.name), c.unsafe) << c.name.toStdString();
}

} // namespace
