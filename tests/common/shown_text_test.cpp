/*
 * Each case feeds outside bytes and a limit to ShownText and expects screen text: control bytes
 * become "?", bad UTF-8 becomes U+FFFD, binary data becomes a size note, and text past the limit
 * is cut with its full length.
 */
#include "common/shown_text.h"

#include <gtest/gtest.h>

using namespace parlavent;

TEST(ShownText, NoControlCodeOrBinaryReachesTheScreen) {
  const struct {
    QByteArray outside;
    qsizetype limit;
    QString shown;
  } cases[] = {
      {"plain words", 300, "plain words"},
      {"\x1b]0;title\x07 \x1b[2K\rgone", 300, "?]0;title? ?[2K?gone"},
      {"C1 \xc2\x9b"
       "31m",
       300, "C1 ?31m"},
      {"se\xc3\xb1or \xff", 300,
       QString::fromUtf8("se\xc3\xb1or \xef\xbf\xbd")},
      {QByteArray("ID3\x04\x00\x00", 6) + QByteArray(500, '\xfb'), 300,
       "(506 bytes of binary data, not shown)"},
      {QByteArray(400, 'a'), 10, "aaaaaaaaaa... (cut; 400 characters in all)"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ShownText(c.outside, c.limit), c.shown)
        << c.outside.toStdString();
  // ShownLines keeps CR LF and tabs, but the escape byte still becomes "?".
  EXPECT_EQ(ShownLines("line one\r\nline\ttwo\x1b[K"),
            "line one\r\nline\ttwo?[K");
}
