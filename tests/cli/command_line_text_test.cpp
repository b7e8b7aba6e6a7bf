/*
 * Checks three pure functions of the command line. IsCommandMode decides between command mode and
 * a window start, and fills CommandLineText, which each case reads right after that call.
 * InfoRequested spots help and version. HelpText is checked for its content and its width.
 */
#include "cli/command_mode.h"
#include "cli/command_usage.h"
#include "common/app_state.h"
#include "common/settings_store.h"

#include <gtest/gtest.h>

using namespace parlavent;

TEST(CommandLineText, KeepsTheArgumentsAndTheirText) {
  struct Case {
    QStringList argv;
    bool commandMode;
    QString text;
  };
  // Any argument that is not just blanks gives command mode. Each argument is quoted and the
  // quoted arguments are joined by one blank. The blank-only case gives five blanks: three, then
  // the joining blank, then the tab turned into a blank. An empty argument still counts and shows
  // as "".
  const Case cases[] = {
      {{}, false, ""},
      {{"   ", "\t"}, false, "     "}, // blanks and tabs only: window start
      {{"/x.mp3"}, true, R"("/x.mp3")"},
      {{"/a b.mp3", "/Out"}, true, R"("/a b.mp3" "/Out")"},
      {{"/a\tb.mp3", "/Out"}, true, R"("/a b.mp3" "/Out")"}, // tab to blank
      {{"", "/Out"}, true, R"("" "/Out")"},
  };
  for (const Case &c : cases) {
    // Joining argv with '|' names the failing case in the message, since blank and empty arguments
    // would print as nothing.
    EXPECT_EQ(IsCommandMode(c.argv), c.commandMode)
        << c.argv.join('|').toStdString();
    EXPECT_EQ(CommandLineText, c.text);
  }
}

TEST(CommandLineText, HelpAndVersionOnlyWhenAlone) {
  // A request counts only when it is the sole argument and matches exactly. Case and the number of
  // dashes matter, and a second argument turns it into a file name.
  const std::pair<QStringList, InfoRequest> cases[] = {
      {{"--help"}, InfoRequest::Help},
      {{"-h"}, InfoRequest::Help},
      {{"--version"}, InfoRequest::Version},
      {{"--help", "/Out"}, InfoRequest::None}, // a file named --help
      {{"--Help"}, InfoRequest::None},
      {{"-help"}, InfoRequest::None},
      {{}, InfoRequest::None},
  };
  for (const auto &[argv, expected] : cases)
    EXPECT_EQ(InfoRequested(argv), expected) << argv.join('|').toStdString();
}

// A headless user learns every kind and the settings that choose them.
TEST(CommandLineText, HelpNamesTheKindsAndTheirSettings) {
  const QString help = HelpText();
  for (const QString &part :
       {QString("SpeechKind     watson or openai"),
        QString("TranslatorKind watson, libretranslate or deepl"),
        QString("SynthesisKind  watson or openai"),
        QString("SpeechModel (empty: whisper-1)"),
        QString("SynthesisModel (empty: tts-1)"),
        QString("SynthesisVoice (empty: alloy)"), QString("batch.sh"),
        QString("refused before any audio is sent"),
        SettingsFilePath(SettingsApplication)})
    EXPECT_TRUE(help.contains(part)) << part.toStdString();
  // Every line still fits a terminal (but the one with the file's path).
  for (const QString &line : help.split('\n'))
    if (!line.startsWith("Settings: ")) {
      // The Settings line is exempt because its length depends on this machine's settings path.
      EXPECT_LE(line.size(), 80) << line.toStdString();
    }
}
