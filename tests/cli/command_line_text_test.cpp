#include "cli/command_mode.h"
#include "common/app_state.h"

#include <gtest/gtest.h>

using namespace parlavent;

TEST(CommandLineText, KeepsTheArgumentsAndTheirText) {
  struct Case {
    QStringList argv;
    bool commandMode;
    QString text;
  };
  const Case cases[] = {
      {{}, false, ""},
      {{"   ", "\t"}, false, "     "}, // blanks and tabs only: window start
      {{"/x.mp3"}, true, R"("/x.mp3")"},
      {{"/a b.mp3", "/Out"}, true, R"("/a b.mp3" "/Out")"},
      {{"/a\tb.mp3", "/Out"}, true, R"("/a b.mp3" "/Out")"}, // tab to blank
      {{"", "/Out"}, true, R"("" "/Out")"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(IsCommandMode(c.argv), c.commandMode)
        << c.argv.join('|').toStdString();
    EXPECT_EQ(CommandLineText, c.text);
  }
}

TEST(CommandLineText, HelpAndVersionOnlyWhenAlone) {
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
