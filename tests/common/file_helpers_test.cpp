/*
 * Exercises the file helpers: path-text functions are checked case by case through ExpectAll, and
 * functions that touch the disk run against QTemporaryDir folders filled with test::WriteFile,
 * links and subfolders. EntriesOf lists a folder after DeleteFiles so that every survivor, hidden
 * ones too, is compared by name.
 */
#include "common/file_helpers.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace parlavent;

namespace {

struct TextCase {
  const char *input;
  const char *expected;
};

// Feeds each input through function and prints the input on a mismatch, so one failing case does
// not hide the rest.
void ExpectAll(QString (*function)(const QString &),
               std::initializer_list<TextCase> cases) {
  for (const TextCase &c : cases)
    EXPECT_EQ(function(QString::fromUtf8(c.input)),
              QString::fromUtf8(c.expected))
        << "input: " << c.input;
}

QStringList EntriesOf(const QString &folder) {
  // Hidden and System are needed so a hidden survivor, or a link whose target is missing, still
  // shows up in the list.
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot,
                                QDir::Name);
}

} // namespace

TEST(PathTexts, FileNameAndFolder) {
  // FileNameOf keeps the text after the last slash, so a path ending in a slash gives an empty
  // name; FolderOf keeps everything up to and including that slash, and a bare name gives an empty
  // folder.
  ExpectAll(FileNameOf, {{"/Talks/lesson 3.mp3", "lesson 3.mp3"},
                         {"/A/b.mp3", "b.mp3"},
                         {"lesson.mp3", "lesson.mp3"},
                         {"/Out/", ""},
                         {"", ""}});
  ExpectAll(FolderOf, {{"/Talks/lesson 3.mp3", "/Talks/"},
                       {"/A/b.mp3", "/A/"},
                       {"lesson.mp3", ""},
                       {"/", "/"},
                       {"//srv/share/x", "//srv/share/"}});
}

TEST(PathTexts, ExtensionRules) {
  // StripExtension cuts at the last dot anywhere in the text, even one in a folder name, so
  // "/My.Folder/talk" becomes "/My"; a dot at the very start is kept.
  ExpectAll(StripExtension, {{"/A/b.mp3", "/A/b"},
                             {"/My.Folder/talk", "/My"},
                             {".mp3", ".mp3"},
                             {"a.b.c", "a.b"},
                             {"/A/b", "/A/b"},
                             {"x.", "x"},
                             {"", ""}});
  ExpectAll(
      ExtensionOf,
      {{"/A/b.mp3", "mp3"}, {"/A/b", "/A/b"}, {"x.", ""}, {"a.tar.gz", "gz"}});
}

TEST(PathTexts, FixBackslashesHalvesPairsAndKeepsNetworkPaths) {
  // Each pair of slashes becomes one, left to right: in "Out///A" the first pair is halved and the
  // third slash is kept, giving "Out//A". A leading pair stays, so "//srv" keeps its network form;
  // backslashes are never touched.
  ExpectAll(FixBackslashes, {{"/Out//x_Es.mp3", "/Out/x_Es.mp3"},
                             {"//srv/share//a", "//srv/share/a"},
                             {"Out////A", "Out//A"},
                             {"Out///A", "Out//A"},
                             {"/Out/x", "/Out/x"},
                             {"/Out////A", "/Out//A"},
                             {"////srv//a", "//srv/a"},
                             {"///", "//"},
                             {"a\\\\b", "a\\\\b"},
                             {"", ""}});
}

TEST(PathTexts, SecondsToMinSec) {
  // Minutes and seconds are joined by a dot with no padding: 425 is 7 min 5 s and gives "7.5",
  // while 3600 gives "60.0" with no hours.
  ExpectAll(SecondsToMinSec, {{"450", "7.30"},
                              {"425", "7.5"},
                              {"60", "1.0"},
                              {"0", "0.0"},
                              {"59", "0.59"},
                              {"3600", "60.0"}});
}

TEST(Files, ExistenceKindAndSize) {
  QTemporaryDir dir;
  const QString file = test::WriteFile(dir.filePath("a b.mp3"), "12345");
  const QString hidden = test::WriteFile(dir.filePath(".hidden"), "");
  const QString folder = dir.filePath("sub");
  ASSERT_TRUE(QDir().mkdir(folder));
  const QString broken = dir.filePath("broken");
  ASSERT_TRUE(QFile::link(dir.filePath("nothing"), broken));
  const QString missing = dir.filePath("missing");

  EXPECT_TRUE(FileExists(file));
  EXPECT_TRUE(FileExists(hidden));
  EXPECT_TRUE(FileExists(folder));
  EXPECT_FALSE(FileExists(missing));
  // A link whose target is missing counts as not existing.
  EXPECT_FALSE(FileExists(broken));
  EXPECT_FALSE(FileExists(""));

  EXPECT_TRUE(FileOpenable(file));
  EXPECT_TRUE(FileOpenable(hidden));
  // Unlike FileExists, FileOpenable is false for a folder.
  EXPECT_FALSE(FileOpenable(folder));
  EXPECT_FALSE(FileOpenable(missing));
  EXPECT_FALSE(FileOpenable(""));

  EXPECT_TRUE(IsFolder(folder));
  EXPECT_TRUE(IsFolder(folder + "/"));
  EXPECT_FALSE(IsFolder(file));
  EXPECT_FALSE(IsFolder(missing));

  EXPECT_EQ(FileSizeOrZero(file), 5);
  EXPECT_EQ(FileSizeOrZero(hidden), 0);
  EXPECT_EQ(FileSizeOrZero(missing), 0);
}

TEST(Files, SizeBeyondTwoGigabytesDoesNotOverflow) {
  QTemporaryDir dir;
  QFile sparse(dir.filePath("big.flac"));
  ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
  // Five billion bytes is past what a 32-bit size can hold.
  const qint64 size = 5'000'000'000;
  ASSERT_TRUE(sparse.resize(size)); // sparse: no real disk space used
  sparse.close();
  EXPECT_EQ(FileSizeOrZero(sparse.fileName()), size);
}

TEST(DeleteFiles, DeletesMatchesInTheLastPartOnly) {
  QTemporaryDir dir;
  const QString d = dir.path() + "/";
  for (const char *name : {"message.flac", "message_1.flac", ".hidden.flac",
                           "keep.mp3", "a[1].flac", "FLAC.FLAC", "one", "two"})
    test::WriteFile(d + name, "x");
  ASSERT_TRUE(QDir().mkdir(d + "folder.flac"));
  test::WriteFile(d + "folder.flac/inner.flac", "x");
  // A folder whose name holds wildcards is taken literally.
  ASSERT_TRUE(QDir().mkdir(d + "st*r"));
  test::WriteFile(d + "st*r/x.flac", "x");
  test::WriteFile(d + "star/x.flac", "x");

  // The pattern matches only in the last part, only files, and case-sensitively: FLAC.FLAC, the
  // folder folder.flac and the file inside it all stay, while .hidden.flac and a[1].flac go.
  DeleteFiles(d + "*.flac");
  EXPECT_EQ(EntriesOf(dir.path()),
            QStringList({"FLAC.FLAC", "folder.flac", "keep.mp3", "one", "st*r",
                         "star", "two"}));
  EXPECT_EQ(EntriesOf(d + "folder.flac"), QStringList({"inner.flac"}));

  // The folder "st*r" is reached literally, so only its own x.flac goes and the file of the same
  // name under "star" stays.
  DeleteFiles(d + "st*r/*.flac");
  EXPECT_EQ(EntriesOf(d + "st*r"), QStringList());
  EXPECT_EQ(EntriesOf(d + "star"), QStringList({"x.flac"}));

  // "?" stands for one character, so "t?o" removes "two"; the calls after it match nothing they
  // may delete and leave the folder as it was.
  DeleteFiles(d + "t?o");
  DeleteFiles(d + "one");
  DeleteFiles(d + "folder.flac"); // a folder by name stays
  DeleteFiles(d + "*.nothing");
  DeleteFiles(d + "missing");
  DeleteFiles(d + "no/such/folder/*");
  DeleteFiles("");
  EXPECT_EQ(EntriesOf(dir.path()), QStringList({"FLAC.FLAC", "folder.flac",
                                                "keep.mp3", "st*r", "star"}));
}

TEST(DeleteFiles, RemovesLinksButNeverWhatTheyPointTo) {
  QTemporaryDir dir, outside;
  const QString target = test::WriteFile(outside.filePath("target.txt"), "x");
  ASSERT_TRUE(QFile::link(target, dir.filePath("message.txt")));
  ASSERT_TRUE(QFile::link(outside.path(), dir.filePath("folderlink")));
  DeleteFiles(dir.filePath("message.txt"));
  // The link itself is removed, not its target, and "*" leaves a link to a folder in place just as
  // it leaves a folder.
  DeleteFiles(dir.filePath("*"));
  EXPECT_EQ(EntriesOf(dir.path()), QStringList({"folderlink"}));
  EXPECT_EQ(test::ReadFile(target), "x");
}

TEST(ListFiles, SortsNumberedPiecesInTimeOrder) {
  QTemporaryDir dir;
  const QStringList pieces = {
      "message_00m_00s__07m_30s.flac",   "message_07m_30s__15m_00s.flac",
      "message_15m_00s__22m_30s.flac",   "message_97m_30s__105m_00s.flac",
      "message_105m_00s__112m_30s.flac", "message_112m_30s__115m_03s_12h.flac"};
  for (const QString &name : pieces)
    test::WriteFile(dir.filePath(name), "x");
  // Numbers are compared by value, so 97m comes before 105m and 112m.
  EXPECT_EQ(ListFiles(dir.path(), "*.flac"), pieces);

  QTemporaryDir other;
  for (const char *name : {"b10.mp3", "b2.mp3", "B1.mp3", "a.mp3", "b02.mp3"})
    test::WriteFile(other.filePath(name), "x");
  // Case is ignored, a trailing slash on the folder is accepted, and "b02" sorts before "b2",
  // which has the same value.
  EXPECT_EQ(ListFiles(other.path() + "/", "*.mp3"),
            QStringList({"a.mp3", "B1.mp3", "b02.mp3", "b2.mp3", "b10.mp3"}));
}

TEST(ListFiles, TakesHiddenFilesAndLeavesFoldersOut) {
  QTemporaryDir dir;
  test::WriteFile(dir.filePath(".hidden.mp3"), "x");
  test::WriteFile(dir.filePath("talk.mp3"), "x");
  test::WriteFile(dir.filePath("talk.MP3.txt"), "x");
  test::WriteFile(dir.filePath("README"), "x");
  ASSERT_TRUE(QDir().mkdir(dir.filePath("folder.mp3")));
  ASSERT_TRUE(QFile::link(dir.filePath("gone"), dir.filePath("broken.mp3")));

  EXPECT_EQ(ListFiles(dir.path(), "*.mp3"),
            QStringList({".hidden.mp3", "talk.mp3"}));
  // "*.*" also takes README, which has no dot; the folder and the broken link are still left out.
  EXPECT_EQ(ListFiles(dir.path(), "*.*"),
            QStringList({".hidden.mp3", "README", "talk.mp3", "talk.MP3.txt"}));
  EXPECT_EQ(ListFiles(dir.path(), "*.wav"), QStringList());
  // A missing folder gives an empty list rather than an error.
  EXPECT_EQ(ListFiles(dir.filePath("missing"), "*.*"), QStringList());
}

TEST(SpecialFolderPath, DesktopAndUserData) {
  EXPECT_EQ(SpecialFolderPath(0),
            QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
  EXPECT_EQ(SpecialFolderPath(35), qEnvironmentVariable("XDG_DATA_HOME"));
  EXPECT_EQ(SpecialFolderPath(5), "");
}

