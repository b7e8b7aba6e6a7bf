// Recognition accuracy on the delivered samples: each Samples/ MP3 is made
// into FLAC by the real sox the way the program does it, recognized by the
// real service, and scored against the script it was spoken from.
#include "tests/localservices/service_process.h"
#include "tests/support/test_env.h"
#include "tests/support/word_errors.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <iostream>

using namespace parlavent::test;

namespace {

using parlavent::word_errors::Words;

// The word error rate is the edit distance between the two word lists divided by the reference's
// length; an empty reference scores 0.0 whatever was heard.
double WordErrorRate(const std::vector<std::string> &reference,
                     const std::vector<std::string> &hypothesis) {
  return reference.empty()
             ? 0.0
             : static_cast<double>(parlavent::word_errors::EditDistance(
                   reference, hypothesis)) /
                   reference.size();
}

TEST(WordErrorRate, CountsSubstitutionsInsertionsAndDeletions) {
  const auto ref = Words("Good morning, it is cold.");
  EXPECT_DOUBLE_EQ(WordErrorRate(ref, Words("good morning it is cold")), 0.0);
  // Words drops case and punctuation, as the first check shows, leaving five reference words, so
  // one substituted word scores 1/5 = 0.2; the next two checks are one deletion and one insertion.
  EXPECT_DOUBLE_EQ(WordErrorRate(ref, Words("good evening it is cold")), 0.2);
  EXPECT_DOUBLE_EQ(WordErrorRate(ref, Words("good morning is cold")), 0.2);
  EXPECT_DOUBLE_EQ(WordErrorRate(ref, Words("good morning it is so cold")),
                   0.2);
  // An empty hypothesis needs all five reference words deleted: 5/5 = 1.0.
  EXPECT_DOUBLE_EQ(WordErrorRate(ref, {}), 1.0);
}

TEST(SampleRecognition, EverySampleIsRecognizedWithFewErrors) {
  const QDir samples(BuildDir() + "/Samples");
  const QStringList mp3s = samples.entryList({"*.mp3"}, QDir::Files);
  ASSERT_GE(mp3s.size(), 3);
  ServiceProcess service;
  ASSERT_TRUE(service.ready()) << service.firstLine().toStdString();
  auto client = service.client();
  ScopedWorkspace ws;
  for (const QString &name : mp3s) {
    // Each MP3's name without extensions picks its spoken script in the fixtures folder.
    const QString stem = QFileInfo(name).completeBaseName();
    const QString script =
        SourceDir() + "/tests/localservices/fixtures/" + stem + ".txt";
    ASSERT_TRUE(QFileInfo::exists(script)) << stem.toStdString();
    const QString flac = ws.file(stem + ".flac");
    QProcess sox;
    // Resampled to 16 kHz and written as FLAC, the body posted below.
    sox.start("sox", {samples.filePath(name), flac, "rate", "16k"});
    // A 60 s limit, so a stuck sox fails the test instead of holding it.
    ASSERT_TRUE(sox.waitForFinished(60000));
    ASSERT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();

    auto res = client->Post("/v1/recognize", ReadFile(flac).toStdString(),
                            "audio/flac");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const auto json = nlohmann::json::parse(res->body);
    std::string heard;
    // What was heard is each result's first alternative, joined in order.
    for (const auto &r : json["results"])
      heard += r["alternatives"][0]["transcript"].get<std::string>();
    // The sample's pauses must split it into at least two utterances.
    EXPECT_GE(json["results"].size(), 2u) << "pauses split the utterances";
    const double wer =
        WordErrorRate(Words(ReadFile(script).toStdString()), Words(heard));
    std::cout << "[ WER      ] " << stem.toStdString() << ": " << wer
              << std::endl;
    // Under 15%: a 100-word script may have at most 14 word errors.
    EXPECT_LT(wer, 0.15) << stem.toStdString() << " heard: " << heard;
  }
  EXPECT_TRUE(service.stop());
}

} // namespace
