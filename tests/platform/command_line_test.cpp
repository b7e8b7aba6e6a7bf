/*
 * Checks SplitCommandLine against the Windows rules for splitting a command line, and
 * QuoteArgument against the quoting those rules need. The first test runs a table of lines and the
 * argument lists they must split into. The quoting tests pin exact outputs. The last test builds
 * random values, quotes each one, joins them with blanks and requires SplitCommandLine to give
 * back the same list, so the two functions are checked as a pair.
 */
#include "platform/command_line.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace parlavent;

namespace {

// One row of the splitting table: the raw line as UTF-8 and the arguments it must split into,
// where an empty list means no arguments at all.
struct SplitCase {
  const char *line;
  QStringList arguments;
};

} // namespace

TEST(SplitCommandLine, FollowsTheWindowsArgumentRules) {
  const SplitCase cases[] = {
      // The table of the C runtime's documentation.
      {R"("a b c" d e)", {"a b c", "d", "e"}},
      {R"("ab\"c" "\\" d)", {R"(ab"c)", R"(\)", "d"}},
      {R"(a\\\b d"e f"g h)", {R"(a\\\b)", "de fg", "h"}},
      {R"(a\\\"b c d)", {R"(a\"b)", "c", "d"}},
      {R"(a\\\\"b c" d e)", {R"(a\\b c)", "d", "e"}},
      {R"(a"b"" c d)", {R"(ab" c d)"}},
      // Backslashes away from quotes are literal, also in the program path.
      {R"(C:\tools\sox.exe in\a.mp3)", {R"(C:\tools\sox.exe)", R"(in\a.mp3)"}},
      {R"("C:\tools\" x)", {R"(C:\tools" x)"}},
      {R"("C:\tools\\" x)", {R"(C:\tools\)", "x"}},
      {R"(a\\)", {R"(a\\)"}},
      // Quotes inside arguments join the parts.
      {R"(-H"Content-Type: a b"x)", {"-HContent-Type: a bx"}},
      {R"(""")", {R"(")"}},
      {R"(""""")", {R"("")"}},
      // Empty arguments, blanks and tabs.
      {R"("" x "")", {"", "x", ""}},
      {"\"\"", {""}},
      {"  a \t\tb\t", {"a", "b"}},
      {"\"a\tb\" c", {"a\tb", "c"}},
      {"", {}},
      {" \t ", {}},
      {"\"unterminated x", {"unterminated x"}},
  };
  // Each row is decoded from UTF-8 before splitting, and the raw line is printed with any mismatch
  // so the failing row can be found.
  for (const SplitCase &c : cases)
    EXPECT_EQ(SplitCommandLine(QString::fromUtf8(c.line)), c.arguments)
        << "line: " << c.line;
}

TEST(QuoteArgument, WrapsPlainValuesInQuotesOnly) {
  EXPECT_EQ(QuoteArgument("/tmp/x/sox.exe"), "\"/tmp/x/sox.exe\"");
  EXPECT_EQ(QuoteArgument("/Talks/lesson 3.mp3"), "\"/Talks/lesson 3.mp3\"");
  EXPECT_EQ(QuoteArgument(""), "\"\"");
  EXPECT_EQ(QuoteArgument(R"(a\b)"), R"("a\b")");
}

TEST(QuoteArgument, EscapesQuotesAndTrailingBackslashes) {
  EXPECT_EQ(QuoteArgument(R"(say "hi")"), R"("say \"hi\"")");
  EXPECT_EQ(QuoteArgument(R"(a\"b)"), R"("a\\\"b")");
  EXPECT_EQ(QuoteArgument(R"(folder\)"), R"("folder\\")");
  EXPECT_EQ(QuoteArgument(R"(\\srv\share\\)"), R"("\\srv\share\\\\")");
}

TEST(QuoteArgument, IsTheExactInverseOfSplit) {
  // Characters that matter to the rules, many times over, plus UTF-8.
  const QStringList alphabet = {
      "\"", "\\", " ",      "\t",         "a", "Z", "0", "$(", ")",
      "'",  ";",  "&",      "|",          "*", "?", "%", "\n", "\r",
      "é",  "ñ",  "\u4E2D", "\U0001F600", "=", "-", "/"};
  // A fixed seed makes every run draw the same 2000 rounds, so a failure found once can be
  // repeated.
  QRandomGenerator random(20210831);
  for (int round = 0; round < 2000; ++round) {
    QStringList values;
    // Each round has 1 to 5 values of 0 to 11 picks from the alphabet. A pick like "$(" or the
    // emoji is more than one UTF-16 unit, and a length of 0 checks that empty values survive.
    const int count = 1 + random.bounded(5);
    for (int v = 0; v < count; ++v) {
      QString value;
      const int length = random.bounded(12);
      for (int i = 0; i < length; ++i)
        value += alphabet.at(random.bounded(alphabet.size()));
      values.append(value);
    }
    QStringList quoted;
    for (const QString &value : values)
      quoted.append(QuoteArgument(value));
    const QString line = quoted.join(' ');
    // ASSERT stops at the first failing round, and the joined line is printed to show which
    // quoting went wrong.
    ASSERT_EQ(SplitCommandLine(line), values) << line.toStdString();
  }
}
