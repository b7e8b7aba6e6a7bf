#include "engine/result_set.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace parlavent;
using parlavent::test::ReadFile;
using parlavent::test::WriteFile;

namespace {

// An earlier result: MP3 audio (an ID3 tag is enough to tell) of this user.
QByteArray Mp3(const QByteArray &tag) {
  return "ID3\x04" + QByteArray(12, '\0') + tag;
}

QStringList EntriesOf(const QString &folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot,
                                QDir::Name);
}

bool IsLink(const QString &path) {
  struct stat info;
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 &&
         S_ISLNK(info.st_mode);
}

class ResultSetTest : public ::testing::Test {
protected:
  void SetUp() override {
    out = outFolder.path();
    // Earlier results of this source, and things of the same names that
    // are not: the user's notes and a link to a file elsewhere.
    for (int i = 1; i <= 3; ++i)
      WriteFile(name(QString("_Es_%1.mp3").arg(i)),
                Mp3("older " + QByteArray::number(i)));
    WriteFile(name("_Es.mp3"), Mp3("older whole"));
    WriteFile(name("_Es_4.mp3"), "the user's notes");
    ASSERT_TRUE(QFile::link(kept, name("_Es_5.mp3")));
    WriteFile(name("_Es_7.mp3"), Mp3("after a gap"));
  }
  QString name(const QString &suffix) const {
    return out + "/lesson 3" + suffix;
  }

  QTemporaryDir workspace, outFolder, elsewhere;
  QString out;
  const QString kept = WriteFile(elsewhere.filePath("kept.txt"), "kept");
};

} // namespace

// A new set of pieces replaces the older set whole; older results it does
// not replace go when they are plainly earlier results (this user's MP3),
// up to the first gap in the numbers; anything else stays.
TEST_F(ResultSetTest, ANewSetReplacesTheOlderOne) {
  const struct {
    int pieces;
    QStringList left;
  } cases[] = {
      {2,
       {"lesson 3_Es_1.mp3", "lesson 3_Es_2.mp3", "lesson 3_Es_4.mp3",
        "lesson 3_Es_5.mp3", "lesson 3_Es_7.mp3"}},
      {0,
       {"lesson 3_Es.mp3", "lesson 3_Es_4.mp3", "lesson 3_Es_5.mp3",
        "lesson 3_Es_7.mp3"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pieces);
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    SetUp();
    {
      ResultSet set(workspace.path(), name("_Es.mp3"), c.pieces);
      for (int i = 1; i <= set.count(); ++i)
        WriteFile(set.stagedPath(i), Mp3("new " + QByteArray::number(i)));
      QString reason;
      ASSERT_TRUE(set.commit(&reason)) << reason.toStdString();
      for (int i = 1; i <= set.count(); ++i)
        EXPECT_EQ(ReadFile(set.destination(i)),
                  Mp3("new " + QByteArray::number(i)));
    }
    EXPECT_EQ(EntriesOf(out), c.left);
    EXPECT_EQ(ReadFile(name("_Es_4.mp3")), "the user's notes");
    EXPECT_TRUE(IsLink(name("_Es_5.mp3")));
    EXPECT_EQ(ReadFile(kept), "kept");
    EXPECT_EQ(EntriesOf(workspace.path()), QStringList())
        << "the staged files go with the set";
  }
}

// When one piece's name cannot be taken, no result changes at all.
TEST_F(ResultSetTest, OneNameThatCannotBeTakenChangesNothing) {
  QFile::remove(name("_Es_2.mp3"));
  ASSERT_TRUE(QDir().mkdir(name("_Es_2.mp3")));
  const QStringList before = EntriesOf(out);
  ResultSet set(workspace.path(), name("_Es.mp3"), 3);
  for (int i = 1; i <= 3; ++i)
    WriteFile(set.stagedPath(i), Mp3("new"));
  QString reason;
  EXPECT_FALSE(set.commit(&reason));
  EXPECT_EQ(reason, "cannot write " + name("_Es_2.mp3") +
                        ": a folder of that name is in its place");
  EXPECT_EQ(EntriesOf(out), before);
  EXPECT_EQ(ReadFile(name("_Es_1.mp3")), Mp3("older 1"));
  EXPECT_EQ(ReadFile(name("_Es_3.mp3")), Mp3("older 3"));
  EXPECT_EQ(ReadFile(name("_Es.mp3")), Mp3("older whole"));
}
