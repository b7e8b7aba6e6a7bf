// Keeping the original timing (--keep-timing): each Spanish utterance
// spoken on its own and laid out where its English starts, through the real
// sox and curl and a loopback server that sets the times exactly and
// answers each utterance with a tone of a known length.
#include "common/file_helpers.h"
#include "engine/convert_file.h"
#include "engine/run_context.h"
#include "engine/service_credentials.h"
#include "engine/speech_synthesis.h"
#include "engine/timeline.h"
#include "engine/tool_workspace.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>

using namespace parlavent;
using namespace parlavent::test;

namespace {

constexpr const char *Recognize = LoopbackServices::RecognizePath;
constexpr const char *Synthesize = LoopbackServices::SynthesizePath;

// An utterance heard at `at`, whose Spanish is a tone `seconds` long.
struct Heard {
  double at;
  double seconds;
};

// The words say how long the tone is: "tone 1.5 #2".
QByteArray WordsOf(const Heard &heard, int i) {
  return "tone " + QByteArray::number(heard.seconds) + " #" +
         QByteArray::number(i);
}

// A Watson answer with one result for each utterance, each word 0.1 s.
QByteArray WatsonAnswer(const QList<Heard> &heard, bool timed = true) {
  QJsonArray results;
  for (qsizetype i = 0; i < heard.size(); ++i) {
    const QByteArray text = WordsOf(heard.at(i), int(i));
    QJsonObject best{{"confidence", 0.9},
                     {"transcript", QString::fromUtf8(text) + " "}};
    if (timed) {
      QJsonArray words;
      double at = heard.at(i).at;
      for (const QByteArray &word : text.split(' ')) {
        words.append(QJsonArray{QString::fromUtf8(word), at, at + 0.1});
        at += 0.1;
      }
      best.insert("timestamps", words);
    }
    results.append(
        QJsonObject{{"alternatives", QJsonArray{best}}, {"final", true}});
  }
  return QJsonDocument(QJsonObject{{"results", results}, {"result_index", 0}})
      .toJson();
}

class KeepTimingTest : public ::testing::Test {
protected:
  void SetUp() override {
    StoreServiceSettings(server.url(), QStringLiteral("test-key"));
    StoreServiceSetting("TranslatorKind", "");
    StoreServiceSetting("SpeechKind", "");
    run().setCredentials(StoredCredentials());
    PrepareCurl(run());
    PrepareEnv(run());
    out = files.path() + "/out";
    QDir().mkpath(out);
    // Ten seconds of a low hum: the recognizer is scripted, the length is
    // what counts.
    lesson = files.path() + "/lesson.mp3";
    RunProgram("sox", {"-n", "-r", "16000", "-c", "1", lesson, "synth", "10",
                       "sine", "200", "vol", "0.1"});
    // Synthesis answers "es: tone <seconds> #<n>" with a tone that long.
    server.answerWith(Synthesize, [this](const RecordedRequest &request) {
      const QByteArrayList words = request.jsonText().split(' ');
      return ServiceReply{200, tone(words.value(2).toDouble()), "audio/mpeg"};
    });
  }

  RunContext &run() { return workspace.run(); }

  // An MP3 tone of that many seconds, made once.
  QByteArray tone(double seconds) {
    QMutexLocker lock(&toneMutex);
    if (!tones.contains(seconds)) {
      const QString path = files.path() + "/tone.mp3";
      RunProgram("sox", {"-n", "-r", "22050", "-c", "1", path, "synth",
                         QString::number(seconds), "sine", "440"});
      tones.insert(seconds, ReadFile(path));
    }
    return tones.value(seconds);
  }

  ScopedWorkspace workspace;
  QTemporaryDir files;
  QString out;
  QString lesson;
  QMutex toneMutex;
  QMap<double, QByteArray> tones;
  // Last: it goes first, so no answer is made while the rest goes.
  LoopbackServices server;
};

TEST_F(KeepTimingTest, EachUtteranceStartsWhereItsEnglishStarts) {
  const struct {
    const char *name;
    QList<Heard> heard;
    QList<Sound> sounds; // expected in the result
    int spedUp;
    int pushed;
    double seconds; // the result's length; 0: the source's
  } cases[] = {
      {"each fits its slot",
       {{1.0, 1.0}, {4.0, 1.5}, {8.0, 0.5}},
       {{1.0, 2.0}, {4.0, 5.5}, {8.0, 8.5}},
       0,
       0,
       0},
      // 2.4 s in a 2 s slot: 1.2 times as fast, ending as the next starts.
      {"sped up to fit", {{1.0, 2.4}, {3.0, 0.5}}, {{1.0, 3.5}}, 1, 0, 0},
      // 3 s in a 1 s slot: 1.25 times as fast, 2.4 s, pushing the next to
      // 3.4; the pause after it makes that up.
      {"pushed, then on time again",
       {{1.0, 3.0}, {2.0, 0.5}, {5.0, 0.5}},
       {{1.0, 3.9}, {5.0, 5.5}},
       1,
       1,
       0},
      // 3 s in the last second: 2.4 s at most speed, kept whole.
      {"the last one runs past the end",
       {{2.0, 0.5}, {9.0, 3.0}},
       {{2.0, 2.5}, {9.0, 11.4}},
       1,
       0,
       11.4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    server.clearRequests();
    server.answer(Recognize, 200, WatsonAnswer(c.heard));

    const ConversionOutcome outcome =
        ConvertFile(run(), lesson, out, nullptr, {.keepTiming = true});

    ASSERT_TRUE(outcome.complete())
        << (outcome.problems.isEmpty()
                ? std::string()
                : outcome.problems.first().text().toStdString());
    // Each utterance asked for on its own.
    EXPECT_EQ(server.requests(Synthesize).size(), c.heard.size());
    EXPECT_EQ(outcome.utterancesSpedUp, c.spedUp);
    EXPECT_EQ(outcome.utterancesPushed, c.pushed);
    const QString result = out + "/lesson_Es.mp3";
    EXPECT_NEAR(SoxSeconds(result), c.seconds ? c.seconds : SoxSeconds(lesson),
                0.1);
    const QList<Sound> sounds = SoundsIn(result, files.path());
    ASSERT_EQ(sounds.size(), c.sounds.size());
    for (qsizetype i = 0; i < sounds.size(); ++i) {
      EXPECT_NEAR(sounds.at(i).start, c.sounds.at(i).start, 0.1) << i;
      EXPECT_NEAR(sounds.at(i).end, c.sounds.at(i).end, 0.1) << i;
    }
    // The note says what was done to fit; none when nothing was.
    EXPECT_EQ(outcome.notes.isEmpty(), c.spedUp == 0 && c.pushed == 0);
    if (c.seconds > 0) {
      ASSERT_FALSE(outcome.notes.isEmpty());
      EXPECT_TRUE(outcome.notes.first().contains("past the end"));
    }
    // Nothing is left of the utterances' working files.
    EXPECT_EQ(QDir(workspace.path())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                  .filter("timing")
                  .size(),
              0);
  }
}

// Without times from the speech service the timing cannot be kept: the
// file fails, and no speech is written.
TEST_F(KeepTimingTest, NoTimesFailsTheFile) {
  server.answer(Recognize, 200, WatsonAnswer({{1.0, 1.0}}, false));
  const ConversionOutcome outcome =
      ConvertFile(run(), lesson, out, nullptr, {.keepTiming = true});
  EXPECT_FALSE(outcome.complete());
  ASSERT_EQ(outcome.problems.size(), 1);
  EXPECT_TRUE(outcome.problems.first().reason.contains(
      "the speech service gave no times, so the original timing cannot be "
      "kept"));
  EXPECT_TRUE(server.requests(Synthesize).isEmpty());
  EXPECT_TRUE(QDir(out).isEmpty());
}

// A stop while the utterances are spoken ends every call: no new one
// starts, and no result is written.
TEST_F(KeepTimingTest, AStopEndsEveryCall) {
  QList<Heard> heard;
  for (int i = 0; i < 12; ++i)
    heard.append({0.5 + i * 0.8, 0.3});
  server.answer(Recognize, 200, WatsonAnswer(heard));
  RunContext &running = run();
  server.answerWith(Synthesize, [&](const RecordedRequest &) {
    running.requestStop();
    return ServiceReply{200, tone(0.3), "audio/mpeg"};
  });
  const ConversionOutcome outcome =
      ConvertFile(running, lesson, out, nullptr, {.keepTiming = true});
  EXPECT_EQ(outcome.resultsSaved, 0);
  EXPECT_LE(server.requests(Synthesize).size(), SynthesisCallsAtOnce);
  EXPECT_TRUE(QDir(out).isEmpty());
  EXPECT_EQ(QDir(workspace.path())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                .filter("timing")
                .size(),
            0);
}

TEST(PlaceUtterances, SpeedsUpAtMostAQuarterAndMakesUpPushedTime) {
  const QList<Placement> placed =
      PlaceUtterances({1, 2, 5, 6}, {3, 0.5, 0.5, 0.5}, 7);
  ASSERT_EQ(placed.size(), 4);
  EXPECT_DOUBLE_EQ(placed[0].at, 1);
  EXPECT_DOUBLE_EQ(placed[0].tempo, MostTempo);
  EXPECT_DOUBLE_EQ(placed[1].at, 1 + 3 / MostTempo);
  EXPECT_DOUBLE_EQ(placed[1].tempo, 1);
  EXPECT_DOUBLE_EQ(placed[2].at, 5);
  EXPECT_DOUBLE_EQ(placed[3].at, 6);
}

// A recognizer's start is moved to the sound's own rise after a pause when
// one is near, and stays when none is.
TEST(HeardOnsets, FindTheRiseNearARecognizersStart) {
  constexpr int Rate = 8000;
  // Quiet to 1.2 s, sound to 2 s, quiet to 4 s, sound to 5 s.
  QByteArray samples(5 * Rate * 2, '\0');
  auto *sample = reinterpret_cast<qint16 *>(samples.data());
  for (int i = 0; i < 5 * Rate; ++i)
    if ((i >= 1.2 * Rate && i < 2 * Rate) || i >= 4 * Rate)
      sample[i] = qint16(8000 * std::sin(i * 0.3));
  const QList<double> onsets = HeardOnsets(samples, Rate, {1.0, 3.0, 4.25});
  ASSERT_EQ(onsets.size(), 3);
  EXPECT_NEAR(onsets[0], 1.2, 0.011);
  EXPECT_DOUBLE_EQ(onsets[1], 3.0);
  EXPECT_NEAR(onsets[2], 4.0, 0.011);
}

} // namespace
