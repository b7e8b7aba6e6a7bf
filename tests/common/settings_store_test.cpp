#include "common/settings_store.h"
#include "platform/file_size_limit.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace parlavent;

namespace {

QString ConfigFolder() {
  return qEnvironmentVariable("XDG_CONFIG_HOME") + "/Zentrika";
}
QString SettingsFile() { return ConfigFolder() + "/Parlavent.conf"; }

mode_t ModeOf(const QString &path) {
  struct stat info;
  if (::stat(QFile::encodeName(path).constData(), &info) != 0)
    return 0;
  return info.st_mode & 07777;
}

void Save(const QString &key, const QString &value) {
  SaveSetting(SettingsApplication, SettingsSection, key, value);
}
QString Get(const QString &key, const QString &defaultValue) {
  return GetSetting(SettingsApplication, SettingsSection, key, defaultValue);
}

class SettingsStoreTest : public ::testing::Test {
protected:
  void SetUp() override { QDir(ConfigFolder()).removeRecursively(); }
  void TearDown() override { QDir(ConfigFolder()).removeRecursively(); }
};

} // namespace

TEST_F(SettingsStoreTest, MissingKeysGiveTheDefault) {
  EXPECT_EQ(Get("Option1", "1"), "1");
  EXPECT_EQ(Get("SID", ""), "");
  EXPECT_FALSE(QFile::exists(SettingsFile())); // reading creates nothing
  Save("Option2", "False");
  EXPECT_EQ(Get("Option1", "1"), "1");
}

TEST_F(SettingsStoreTest, StoresTextExactlyUnderOrganisationAndSection) {
  const QStringList values = {
      "/home/me/Desktop/", "a, b", "@Variant(x)", "key=\"v\";#x", " padded ",
      "ñ \u4E2D",          ""};
  for (const QString &value : values) {
    Save("Text2", value);
    EXPECT_EQ(Get("Text2", "default"), value);
  }
  // Each keystroke is stored as typed so far.
  QString typed;
  for (const QChar c : QStringLiteral("/out")) {
    typed += c;
    Save("Text2", typed);
    EXPECT_EQ(Get("Text2", ""), typed);
  }
  Save("SID", "key-1");
  QSettings direct(SettingsFile(), QSettings::IniFormat);
  EXPECT_EQ(direct.value("Parlavent/SID").toString(), "key-1");
  EXPECT_EQ(direct.value("Parlavent/Text2").toString(), "/out");
}

TEST_F(SettingsStoreTest, TheFileAndItsFolderStayOwnerOnly) {
  Save("SID", "secret");
  EXPECT_EQ(ModeOf(ConfigFolder()), 0700u);
  EXPECT_EQ(ModeOf(SettingsFile()), 0600u);
  // A file and folder left open by someone else are closed again, also after
  // the store has rewritten the file.
  ASSERT_EQ(::chmod(QFile::encodeName(ConfigFolder()).constData(), 0755), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(SettingsFile()).constData(), 0644), 0);
  for (int i = 0; i < 3; ++i) {
    Save("SID2", "secret" + QString::number(i));
    EXPECT_EQ(ModeOf(ConfigFolder()), 0700u);
    EXPECT_EQ(ModeOf(SettingsFile()), 0600u);
  }
  EXPECT_EQ(Get("SID2", ""), "secret2");
}

TEST_F(SettingsStoreTest, ThrowsWhenTheStoreCannotBeWritten) {
  // A file where the folder should be.
  test::WriteFile(ConfigFolder(), "in the way");
  EXPECT_THROW(Save("SID", "x"), SettingsWriteError);
  ASSERT_TRUE(QFile::remove(ConfigFolder()));
  // A folder where the file should be.
  ASSERT_TRUE(QDir().mkpath(SettingsFile()));
  EXPECT_THROW(Save("SID", "x"), SettingsWriteError);
}

// Each way the store can be out of reach gives a reason the user can act
// on. Root ignores file modes, so "no room" is a file size limit.
TEST_F(SettingsStoreTest, SaysWhyTheStoreCannotBeWritten) {
  LetFileSizeLimitFailWrites();
  const QString elsewhere = ConfigFolder() + "-elsewhere";
  const struct {
    const char *name;
    std::function<void()> breakIt;
    QString reason;
  } cases[] = {
      {"settings folder is a link",
       [&] {
         QDir().mkpath(elsewhere);
         QFile::link(elsewhere, ConfigFolder());
       },
       ConfigFolder() + " is a link"},
      {"settings file is a link",
       [&] {
         QDir().mkpath(ConfigFolder());
         test::WriteFile(elsewhere + "/Parlavent.conf",
                         "[Parlavent]\nSID=kept\n");
         QFile::link(elsewhere + "/Parlavent.conf", SettingsFile());
       },
       SettingsFile() + " is a link"},
      {"a file in the folder's place",
       [&] { test::WriteFile(ConfigFolder(), "in the way"); },
       "A file is in the place of the settings folder " + ConfigFolder()},
      {"a folder in the file's place", [&] { QDir().mkpath(SettingsFile()); },
       "The settings file " + SettingsFile() + " is a folder"},
      {"no room left",
       [&] {
         rlimit limit;
         ::getrlimit(RLIMIT_FSIZE, &limit);
         limit.rlim_cur = 64;
         ::setrlimit(RLIMIT_FSIZE, &limit);
       },
       "(File too large): it would pass the file size limit"},
  };
  rlimit unlimited;
  ::getrlimit(RLIMIT_FSIZE, &unlimited);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QDir(ConfigFolder()).removeRecursively();
    QFile::remove(ConfigFolder());
    QDir(elsewhere).removeRecursively();
    c.breakIt();
    std::string what;
    try {
      Save("SID", "a new key");
    } catch (const SettingsWriteError &error) {
      what = error.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    EXPECT_NE(what.find(c.reason.toStdString()), std::string::npos) << what;
    // Nothing was written through a link; reading through it still works.
    if (QFileInfo::exists(elsewhere + "/Parlavent.conf")) {
      EXPECT_EQ(test::ReadFile(elsewhere + "/Parlavent.conf"),
                "[Parlavent]\nSID=kept\n");
      EXPECT_EQ(Get("SID", ""), "kept");
    }
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden).size(),
              QFileInfo::exists(elsewhere + "/Parlavent.conf") ? 1 : 0);
  }
  QDir(ConfigFolder()).removeRecursively();
  QFile::remove(ConfigFolder());
  QDir(elsewhere).removeRecursively();
}

TEST(SettingToBool, WordsAndNumbers) {
  const std::pair<const char *, bool> cases[] = {
      {"True", true},   {"true", true}, {"TRUE", true},  {"False", false},
      {"false", false}, {"1", true},    {"0", false},    {"-1", true},
      {"2.5", true},    {"0.0", false}, {" True ", true}};
  for (const auto &[text, value] : cases)
    EXPECT_EQ(SettingToBool(text), value) << text;
  for (const char *text : {"", "yes", "Truth", "1x", "on"})
    EXPECT_THROW(SettingToBool(text), std::runtime_error) << text;
  try {
    SettingToBool("maybe");
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "Type mismatch");
  }
}

TEST_F(SettingsStoreTest, ThePathIsWhereQSettingsKeepsTheFile) {
  EXPECT_EQ(SettingsFilePath(SettingsApplication), SettingsFile());
  EXPECT_EQ(
      SettingsFilePath(SettingsApplication),
      QSettings(QSettings::UserScope, "Zentrika", "Parlavent").fileName());
}

// Anything but a file at the settings path is refused at once with words of
// its own: a folder is not "repaired" with chmod, and a named pipe, which
// QSettings would wait on forever, is never opened.
TEST_F(SettingsStoreTest, AFolderOrAPipeAtThePathIsRefusedAtOnce) {
  const struct {
    const char *what;
    std::function<void()> make;
  } cases[] = {
      {"is a folder", [] { ASSERT_TRUE(QDir().mkpath(SettingsFile())); }},
      {"is a named pipe",
       [] {
         ASSERT_TRUE(QDir().mkpath(ConfigFolder()));
         ASSERT_EQ(
             ::mkfifo(QFile::encodeName(SettingsFile()).constData(), 0644), 0);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    QDir(ConfigFolder()).removeRecursively();
    c.make();
    const mode_t before = ModeOf(SettingsFile());
    const std::function<void()> calls[] = {
        [] { RestrictSettingsFile(); },
        [] { Get("SID", ""); },
        [] { Save("SID", "x"); },
    };
    for (const auto &call : calls) {
      try {
        call();
        ADD_FAILURE() << "accepted";
      } catch (const SettingsPathError &e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(SettingsFile().toStdString() + " " + c.what),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Move it out of the way"), std::string::npos);
      }
    }
    EXPECT_EQ(ModeOf(SettingsFile()), before) << "nothing was changed";
  }
}

// A settings file reached through a link (as a dotfile manager keeps it) is
// closed to others when it is the user's own, and left alone, with the
// reason, when it is somebody else's.
TEST_F(SettingsStoreTest, ALinkedFileIsClosedOnlyWhenItIsTheUsers) {
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  const QString target = elsewhere.filePath("Parlavent.conf");
  test::WriteFile(target, "[Parlavent]\nSID=key\n");
  ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
  ASSERT_TRUE(QDir().mkpath(ConfigFolder()));
  ASSERT_TRUE(QFile::link(target, SettingsFile()));

  EXPECT_TRUE(RestrictSettingsFile());
  EXPECT_EQ(ModeOf(target), 0600u);
  EXPECT_TRUE(QFileInfo(SettingsFile()).isSymLink());
  EXPECT_FALSE(RestrictSettingsFile()) << "nothing left to change";

  if (::geteuid() != 0)
    return; // only root can give the file to another user
  ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
  ASSERT_EQ(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
  try {
    RestrictSettingsFile();
    ADD_FAILURE() << "another user's file was accepted";
  } catch (const std::runtime_error &e) {
    EXPECT_NE(std::string(e.what()).find("belongs to another user"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(ModeOf(target), 0644u);
}

// A hand-edited value QSettings cannot decode is named, not read as empty
// (a URL that is there would be called missing).
TEST_F(SettingsStoreTest, AValueThatCannotBeDecodedIsNamed) {
  ASSERT_TRUE(QDir().mkpath(ConfigFolder()));
  QFile file(SettingsFile());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[Parlavent]\nURLID=@Invalid()\nSID=key-1\n");
  file.close();
  EXPECT_EQ(Get("SID", ""), "key-1");
  try {
    Get("URLID", "");
    FAIL() << "read as a value";
  } catch (const std::runtime_error &error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot read the settings file " + SettingsFile().toStdString() +
                  " (the value of URLID is malformed)");
  }
}
