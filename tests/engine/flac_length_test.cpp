/*
 * Checks MeasureFlac and FlacShortfall against a 10.7 s pink-noise FLAC made by sox and against
 * truncated, foreign and empty versions of it, matching the shortfall text with a regular
 * expression.
 */
#include "engine/flac_length.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/test_env.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace parlavent;
using namespace parlavent::test;

// What sox and mp3splt wrote is measured by decoding it: a file cut short
// (a full disk) says how much of the recording it holds; a whole one passes.
TEST(FlacLength, ACutFileIsShortAndAWholeOneIsNot) {
  QTemporaryDir dir;
  const QString whole = dir.filePath("whole.flac");
  RunProgram("sox", {"-n", "-r", "16000", "-c", "1", whole, "synth", "10.7",
                     "pinknoise"});
  const QByteArray bytes = ReadFile(whole);
  // "^$" requires the whole file's shortfall text to be empty.
  const struct {
    const char *name;
    QByteArray content;
    QString shortfall; // a pattern
  } cases[] = {
      {"whole", bytes, "^$"},
      {"half", bytes.left(bytes.size() / 2),
       "^the audio written holds [0-9]\\.[0-9] s of the recording's 10\\.7 s "
       "\\(is the temporary folder full\\?\\)$"},
      {"only the header", bytes.left(8192),
       "^the audio written holds 0\\.[0-9] s of the recording's 10\\.7 s"},
      {"no FLAC", "not audio at all", "^the audio written is damaged"},
      {"empty", "", "^the audio written is damaged"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Every case overwrites the same cut.flac, so each measurement sees only that case's bytes.
    const QString path = WriteFile(dir.filePath("cut.flac"), c.content);
    const FlacLength length = MeasureFlac(path);
    const QString said = FlacShortfall(length);
    EXPECT_TRUE(QRegularExpression(c.shortfall).match(said).hasMatch())
        << said.toStdString();
    if (QByteArray(c.name) == "whole") {
      // 10.7 s at 16000 Hz is 171200 samples; the decoded count and the header's count agree only
      // for the whole file.
      EXPECT_EQ(length.decodedSamples, 171200);
      EXPECT_EQ(length.statedSamples, 171200);
      EXPECT_EQ(length.sampleRate, 16000u);
    }
  }
}
