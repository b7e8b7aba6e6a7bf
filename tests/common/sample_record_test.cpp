// Scrambling and the sample record, through the real settings store pointed
// at a private folder.
#include "common/sample_record.h"

#include "common/file_helpers.h"

#include "common/setting_names.h"
#include "common/settings_store.h"
#include "platform/program_folder.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace parlavent;
using parlavent::test::WriteFile;

namespace {

TEST(ScrambleText, FollowsTheKeyArithmetic) {
  // Key character 100 ('d'): 200 scrambles to 45 (200 + 100 - 255) and
  // back; 100 scrambles to 200.
  EXPECT_EQ(ScrambleText("\xc8", "d"), QByteArray("\x2d"));
  EXPECT_EQ(UnscrambleText("\x2d", "d"), QByteArray("\xc8"));
  EXPECT_EQ(ScrambleText("d", "d"), QByteArray("\xc8"));
  EXPECT_EQ(UnscrambleText("\xc8", "d"), QByteArray("d"));
  // The key repeats: 'a'+'q', '|'+'u', 'b'+'o'.
  EXPECT_EQ(ScrambleText("a|b", SampleRecordKey), QByteArray("\xd2\xf1\xd1"));
  EXPECT_EQ(
      UnscrambleText(ScrambleText("a|b", SampleRecordKey), SampleRecordKey),
      QByteArray("a|b"));
}

// Codes 1 to 255 come back unchanged for keys with extreme bytes, and no scrambled byte is ever
// zero.
TEST(ScrambleText, EveryCodeFromOneTo255ComesBack) {
  QByteArray all;
  for (int code = 1; code <= 255; ++code)
    all.append(static_cast<char>(code));
  for (const QByteArray &key :
       {QByteArray("quorlake"), QByteArray("\xff"), QByteArray("\x01\x80")}) {
    const QByteArray scrambled = ScrambleText(all, key);
    EXPECT_FALSE(scrambled.contains('\0'));
    EXPECT_EQ(UnscrambleText(scrambled, key), all);
  }
}

TEST(ScrambleText, LetsEventsRunOncePerCharacter) {
  int pumps = 0;
  // The pump always says go on, so all four characters are scrambled and it runs once for each.
  ScrambleText("abcd", SampleRecordKey, [&] { return ++pumps > 0; });
  EXPECT_EQ(pumps, 4);
}

// Points the program folder at a private folder so Samples lives there, and empties the stored
// record first so an earlier test cannot leak in; TearDown clears the program folder setting
// again.
class SampleRecordTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetProgramFolderForTesting(program_.path());
    SaveSetting(SettingsApplication, SettingsSection,
                setting_names::SampleRecord, QString());
  }
  void TearDown() override { SetProgramFolderForTesting(QString()); }

  QString sample(const QString &name) {
    // Makes a one-byte sample file, creating Samples as needed, and returns its full path.
    return WriteFile(program_.path() + QStringLiteral("/Samples/") + name, "x");
  }

  QTemporaryDir program_;
};

TEST_F(SampleRecordTest, NamesWithBlanksAndLettersOutsideAsciiSurviveTheFile) {
  const QStringList paths{
      sample(QString::fromUtf8(" leading blank.mp3")),
      sample(QString::fromUtf8("canción de año.mp3")),
      sample(QString::fromUtf8("trailing blank .mp3")),
      sample(QString::fromUtf8("quote \" comma, semi; eq= back\\slash.mp3")),
      sample(QString::fromUtf8("日本語 #2.mp3")),
  };
  RecordSamples();

  // Read the settings file anew, as a fresh start would.
  QSettings store(QSettings::UserScope, SettingsApplication,
                  QStringLiteral("Parlavent"));
  const QString file = store.fileName();
  QTemporaryDir copyDir;
  const QString copy = copyDir.filePath(QStringLiteral("copy.conf"));
  // The copy is read by a new QSettings from its own path, so the value comes from the file's text
  // rather than from the store already open.
  ASSERT_TRUE(QFile::copy(file, copy));
  QSettings fresh(copy, QSettings::IniFormat);
  const QString stored = fresh
                             .value(SettingsSection + QLatin1Char('/') +
                                    setting_names::SampleRecord)
                             .toString();
  ASSERT_FALSE(stored.isEmpty());

  QStringList expected = paths;
  std::sort(expected.begin(), expected.end(),
            [](const QString &a, const QString &b) {
              return NaturalCompare(a, b) < 0;
            });
  // The record keeps full paths joined by "|" and sorted with NaturalCompare, and RecordedSamples
  // gives back the same list.
  EXPECT_EQ(UnscrambleRecord(stored).split(QLatin1Char('|')), expected);
  EXPECT_EQ(RecordedSamples(), expected);
}

TEST_F(SampleRecordTest, AnEmptyOrMissingSamplesFolderIsStoredEmpty) {
  RecordSamples();
  // The stored value is the empty text, not the "unset" default, so the key is present.
  EXPECT_EQ(GetSetting(SettingsApplication, SettingsSection,
                       setting_names::SampleRecord, QStringLiteral("unset")),
            QString());
  // An empty stored text yields an empty list, not a list holding a single empty path.
  EXPECT_TRUE(RecordedSamples().isEmpty());
}

} // namespace
