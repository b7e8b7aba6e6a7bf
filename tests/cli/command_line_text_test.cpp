#include "cli/command_mode.h"
#include "common/app_state.h"

#include <gtest/gtest.h>

using namespace parlavent;

struct ParseCase {
  const char *text;
  QStringList expected; // empty: "Wrong command line arguments."
};

TEST(CommandLineText, SplitsAtQuoteBlankQuote) {
  const ParseCase cases[] = {
      {R"("/a b.mp3" "/Out")", {"/a b.mp3", "/Out"}},
      {R"("/a.mp3"  "/Out")", {}}, // two blanks: one part
      {R"(/a.mp3 /Out)", {}},      // no quotes
      {R"("/a.mp3" "/Out" "/x")", {}},
      {R"("/a""b.mp3" "/Out")", {"/ab.mp3", "/Out"}},   // inner quotes removed
      {R"("/a.mp3" " " "/Out")", {"/a.mp3", "/Out"}},   // blank parts dropped
      {R"( "/a.mp3" "/Out " )", {" /a.mp3", "/Out  "}}, // nothing trimmed
      {R"("/a.mp3")", {}},
      {R"("" "")", {"", ""}}, // two empty arguments
  };
  for (const ParseCase &c : cases)
    EXPECT_EQ(ParseCommandLineText(QString::fromUtf8(c.text)), c.expected)
        << c.text;
}

TEST(CommandLineText, RebuildsTheArgumentTextFromArgv) {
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
  };
  for (const Case &c : cases) {
    EXPECT_EQ(IsCommandMode(c.argv), c.commandMode)
        << c.argv.join('|').toStdString();
    EXPECT_EQ(CommandLineText, c.text);
  }
}

TEST(CommandLineText, TabsBetweenTheArgumentsCountAsBlanks) {
  // A raw argument text as another shell might hand it over.
  QString text = QStringLiteral("\"/a.mp3\"\t\"/Out\"");
  text.replace(QLatin1Char('\t'), QLatin1Char(' '));
  EXPECT_EQ(ParseCommandLineText(text), QStringList({"/a.mp3", "/Out"}));
}
