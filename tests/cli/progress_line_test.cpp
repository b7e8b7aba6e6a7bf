/*
 * Checks the bytes TerminalProgressLine writes to a stream. Each new text redraws the same line
 * with a carriage return and an erase-to-end-of-line sequence, and no newline. An over-long text
 * is shortened to fit 80 columns, keeping its start and its end. The line is erased when the
 * object is destroyed, but only if something was shown.
 */
#include "cli/progress_line.h"

#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

using namespace parlavent;

namespace {

// The writes go to an anonymous temporary file, and the inner scope destroys the line before the
// flush, so the bytes include what its destructor writes.
QByteArray Written(const std::function<void(TerminalProgressLine &)> &use) {
  std::FILE *file = std::tmpfile();
  {
    TerminalProgressLine line(file);
    use(line);
  }
  std::fflush(file);
  std::rewind(file);
  QByteArray bytes;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes.append(buffer, qsizetype(n));
  std::fclose(file);
  return bytes;
}

} // namespace

TEST(TerminalProgressLine, RewritesOneLineInPlaceAndTakesItAwayAtTheEnd) {
  const QByteArray bytes = Written([](TerminalProgressLine &line) {
    line.setText("Translating file a.mp3...");
    line.setText("Translating file a.mp3..., Please wait.. 7");
  });
  EXPECT_EQ(bytes, "\rTranslating file a.mp3...\x1b[K"
                   "\rTranslating file a.mp3..., Please wait.. 7\x1b[K"
                   "\r\x1b[K");
  EXPECT_FALSE(bytes.contains('\n'));
}

TEST(TerminalProgressLine, ALongLineKeepsItsStartAndTheCount) {
  // Two hundred x's make the text far wider than 80 columns, so it must be cut somewhere in its
  // middle.
  const QString text =
      "Translating file " + QString(200, 'x') + ".mp3..., Please wait.. 123";
  const QByteArray bytes =
      Written([&](TerminalProgressLine &line) { line.setText(text); });
  // The shown text is what lies between the leading carriage return and the first erase sequence.
  const QByteArray shown = bytes.mid(1, bytes.indexOf("\x1b[K") - 1);
  EXPECT_EQ(shown.size(), 79); // 80 columns when the width is unknown
  EXPECT_TRUE(shown.startsWith("Translating file xxx"));
  EXPECT_TRUE(shown.endsWith("Please wait.. 123"));
  EXPECT_TRUE(shown.contains("..."));
}

TEST(TerminalProgressLine, NothingShownNothingCleared) {
  EXPECT_EQ(Written([](TerminalProgressLine &) {}), "");
}
