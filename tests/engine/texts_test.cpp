// The texts beside the speech (--texts): what the recognizer heard and its
// Spanish, as lines and as subtitles, through the real sox, mp3splt and curl
// and a loopback server whose answers set the times exactly.
#include "common/file_helpers.h"
#include "engine/convert_file.h"
#include "engine/run_context.h"
#include "engine/service_credentials.h"
#include "engine/subtitles.h"
#include "engine/tool_workspace.h"
#include "engine/translation.h"
#include "platform/native_path.h"
#include "platform/private_folder.h"
#include "platform/resource_store.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <atomic>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace parlavent;
using namespace parlavent::test;

namespace {

constexpr const char *Recognize = LoopbackServices::RecognizePath;
constexpr const char *Translate = LoopbackServices::TranslatePath;

// One utterance as Watson gives it: words evenly from start, each `step`
// seconds long.
struct Said {
  QByteArray text;
  double start;
  double step;
};

// A Watson answer with one result for each utterance, with word times
// unless timed is false.
QByteArray WatsonAnswer(const QList<Said> &utterances, bool timed = true) {
  QJsonArray results;
  for (const Said &said : utterances) {
    QJsonObject best{{"confidence", 0.9},
                     {"transcript", QString::fromUtf8(said.text) + " "}};
    if (timed) {
      QJsonArray words;
      double at = said.start;
      for (const QByteArray &word : said.text.split(' ')) {
        words.append(QJsonArray{QString::fromUtf8(word), at, at + said.step});
        at += said.step;
      }
      best.insert("timestamps", words);
    }
    results.append(
        QJsonObject{{"alternatives", QJsonArray{best}}, {"final", true}});
  }
  return QJsonDocument(QJsonObject{{"results", results}, {"result_index", 0}})
      .toJson();
}

// n words "w1 w2 ...".
QByteArray Words(int n) {
  QByteArrayList words;
  for (int i = 1; i <= n; ++i)
    words.append("w" + QByteArray::number(i));
  return words.join(' ');
}

// A file named by its bytes, whole, as text; empty when there is none.
std::string ReadBytes(const QByteArray &name) {
  std::ifstream file(name.toStdString(), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The regular files in a folder, whatever bytes their names hold.
int FileCount(const QString &folder) {
  int count = 0;
  if (DIR *dir = ::opendir(QFile::encodeName(folder).constData())) {
    while (const dirent *entry = ::readdir(dir))
      count += entry->d_type == DT_REG ? 1 : 0;
    ::closedir(dir);
  }
  return count;
}

bool Exists(const QByteArray &name) {
  struct stat info;
  return ::lstat(name.constData(), &info) == 0;
}

SpeechRecordings *recordings = nullptr;

class TextsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { recordings = new SpeechRecordings; }
  static void TearDownTestSuite() {
    delete recordings;
    recordings = nullptr;
  }

  void SetUp() override {
    StoreServiceSettings(server.url(), QStringLiteral("test-key"));
    StoreServiceSetting("TranslatorKind", "");
    StoreServiceSetting("SpeechKind", "");
    PrepareCurl(run());
    PrepareEnv(run());
    out = files.path() + "/out";
    QDir().mkpath(out);
  }
  void TearDown() override { SetResourcePathForTesting(ResSox, QString()); }

  RunContext &run() { return workspace.run(); }

  QString source(const QString &name) {
    const QString path = files.path() + "/Talks/" + name;
    WriteFile(path, ReadFile(recordings->mp3));
    return path;
  }

  // sox stands in: the long recording, padded past the whole-file limit, so
  // mp3splt cuts it into two pieces (7.30 and the rest).
  void recordingInTwoPieces() {
    const QByteArray script = "#!/bin/sh\ncp '" +
                              QFile::encodeName(recordings->longFlac) +
                              "' \"$2\" && truncate -s 103500001 \"$2\"\n";
    const QString standIn = files.filePath("sox-stand-in");
    WritePrivateFile(script, standIn, true);
    SetResourcePathForTesting(ResSox, standIn);
  }

  // Recognition answers the pieces in order with these answers.
  void recognitionAnswers(const QList<QByteArray> &answers) {
    auto next = std::make_shared<std::atomic<int>>(0);
    server.answerWith(Recognize, [answers, next](const RecordedRequest &) {
      const int i = next->fetch_add(1);
      return ServiceReply{200, answers.value(i, answers.last())};
    });
  }

  // How long the first piece sent was, by sox: where the second starts.
  double firstPieceSeconds() {
    const QString piece = WriteFile(files.filePath("piece.flac"),
                                    server.requests(Recognize).first().body);
    return SoxSeconds(piece);
  }

  QStringList filesIn(const QString &folder) const {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }

  ScopedWorkspace workspace;
  QTemporaryDir files;
  QString out;
  LoopbackServices server;
};

TEST_F(TextsTest, TextsAndSubtitlesFromTheRecognizersTimes) {
  const struct {
    const char *name;
    QByteArray source; // the name's bytes
    bool twoPieces;
    QList<QByteArray> answers;
    QByteArray englishText;
    QByteArray englishSrt; // empty: no .srt
    QByteArray spanishSrt;
  } cases[] = {
      {"one utterance a line",
       "lesson 3.mp3",
       false,
       {WatsonAnswer({{"good morning", 0.5, 0.5}, {"it rains", 2.0, 0.25}})},
       "good morning\nit rains\n",
       "1\n00:00:00,500 --> 00:00:01,500\ngood morning\n\n"
       "2\n00:00:02,000 --> 00:00:02,500\nit rains\n\n",
       "1\n00:00:00,500 --> 00:00:01,500\nes: good morning\n\n"
       "2\n00:00:02,000 --> 00:00:02,500\nes: it rains\n\n"},
      {"times run on across pieces",
       "talk.mp3",
       true,
       {WatsonAnswer({{"first piece", 1.0, 0.5}}),
        WatsonAnswer({{"second piece", 0.5, 0.5}})},
       "first piece\nsecond piece\n",
       "1\n00:00:01,000 --> 00:00:02,000\nfirst piece\n\n"
       "2\n00:07:30,500 --> 00:07:31,500\nsecond piece\n\n",
       "1\n00:00:01,000 --> 00:00:02,000\nes: first piece\n\n"
       "2\n00:07:30,500 --> 00:07:31,500\nes: second piece\n\n"},
      // 20 words of 0.5 s: 7 s holds 14 of them.
      {"a long utterance is cut at word times",
       "long.mp3",
       false,
       {WatsonAnswer({{Words(20), 0, 0.5}})},
       Words(20) + "\n",
       "1\n00:00:00,000 --> 00:00:07,000\nw1 w2 w3 w4 w5 w6 w7 w8\nw9 w10 w11 "
       "w12 w13 w14\n\n2\n00:00:07,000 --> 00:00:10,000\nw15 w16 w17 w18 w19 "
       "w20\n\n",
       {}},
      {"a name that is not UTF-8",
       "odd \xff\xfe name.mp3",
       false,
       {WatsonAnswer({{"hello", 0, 1}})},
       "hello\n",
       "1\n00:00:00,000 --> 00:00:01,000\nhello\n\n",
       "1\n00:00:00,000 --> 00:00:01,000\nes: hello\n\n"},
      // An OpenAI-compatible server's verbose_json segments (the stand-in's
      // own answer); empty answers: no Watson.
      {"OpenAI-compatible segments",
       "segments.mp3",
       false,
       {},
       "good morning today we will learn about the weather\n"
       "it is going to rain tomorrow\n",
       "1\n00:00:00,000 --> 00:00:02,500\ngood morning today we will\nlearn "
       "about the weather\n\n2\n00:00:02,500 --> 00:00:04,200\nit is going "
       "to rain tomorrow\n\n",
       {}},
      {"a service that gives no times",
       "untimed.mp3",
       false,
       {WatsonAnswer({{"good morning", 0, 0}, {"it rains", 0, 0}}, false)},
       "good morning\nit rains\n",
       {},
       {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RunProgram("rm", {"-rf", out});
    QDir().mkpath(out);
    server.clearRequests();
    SetResourcePathForTesting(ResSox, QString());
    if (c.twoPieces)
      recordingInTwoPieces();
    StoreServiceSetting("SpeechKind", c.answers.isEmpty() ? "openai" : "");
    run().setCredentials(StoredCredentials());
    if (!c.answers.isEmpty())
      recognitionAnswers(c.answers);
    // Linked under its exact bytes, which QFile cannot name.
    const QByteArray talks = QFile::encodeName(files.path());
    const QByteArray bytes = talks + "/" + c.source;
    ::unlink(bytes.constData());
    ASSERT_EQ(::link(QFile::encodeName(recordings->mp3).constData(),
                     bytes.constData()),
              0);
    const QString lesson = DecodeName(bytes);
    const QString stem = out + "/" + StripExtension(FileNameOf(lesson));
    // Without times, older subtitles of this name go; a file of the user's
    // own under such a name stays.
    if (c.englishSrt.isEmpty()) {
      WriteFile(stem + "_En.srt", "1\n00:00:01,000 --> 00:00:02,000\nold\n\n");
      WriteFile(stem + "_Es.srt", "my own notes");
    }

    const ConversionOutcome outcome =
        ConvertFile(run(), lesson, out, nullptr, {.texts = true});

    EXPECT_TRUE(outcome.complete())
        << (outcome.problems.isEmpty()
                ? std::string()
                : outcome.problems.first().text().toStdString());
    const auto text = [&](const char *suffix) {
      return ReadBytes(EncodeName(stem + QString::fromLatin1(suffix)));
    };
    EXPECT_EQ(text("_En.txt"), c.englishText.toStdString());
    // mp3splt cuts at the FLAC frame after 7.30: the second piece's times
    // start where the first piece really ends.
    QByteArray englishSrt = c.englishSrt;
    QByteArray spanishSrt = c.spanishSrt;
    if (c.twoPieces) {
      const double first = firstPieceSeconds();
      EXPECT_NEAR(first, 450, 1);
      for (QByteArray *srt : {&englishSrt, &spanishSrt})
        srt->replace("00:07:30,500", SubRipTime(first + 0.5))
            .replace("00:07:31,500", SubRipTime(first + 1.5));
    }
    QByteArray spanish;
    for (const QByteArray &line : c.englishText.split('\n'))
      if (!line.isEmpty())
        spanish += "es: " + line + "\n";
    EXPECT_EQ(text("_Es.txt"), spanish.toStdString());
    // Every request asked for word times, and the lines went as a list.
    for (const RecordedRequest &r : server.requests(Recognize))
      EXPECT_EQ(r.param("timestamps"), "true");
    const QList<RecordedRequest> translations = server.requests(Translate);
    const qsizetype pieces = c.twoPieces ? 2 : 1;
    ASSERT_EQ(translations.size(), pieces);
    const QJsonArray asked =
        QJsonDocument::fromJson(translations.first().body)["text"].toArray();
    EXPECT_EQ(asked.size(), c.englishText.count('\n') / pieces);
    if (c.englishSrt.isEmpty()) {
      EXPECT_EQ(outcome.textFilesSaved, 2);
      EXPECT_FALSE(Exists(EncodeName(stem + "_En.srt")));
      EXPECT_EQ(text("_Es.srt"), "my own notes");
      ASSERT_EQ(outcome.notes.size(), 1);
      EXPECT_TRUE(
          outcome.notes.first().contains("the speech service gave no times"));
    } else {
      EXPECT_EQ(outcome.textFilesSaved, 4);
      EXPECT_TRUE(outcome.notes.isEmpty());
      EXPECT_EQ(text("_En.srt"), englishSrt.toStdString());
      if (!spanishSrt.isEmpty()) {
        EXPECT_EQ(text("_Es.srt"), spanishSrt.toStdString());
      }
    }
    // The texts sit beside the speech, and nothing else was left.
    EXPECT_EQ(FileCount(out), (c.twoPieces ? 2 : 1) + outcome.textFilesSaved +
                                  (c.englishSrt.isEmpty() ? 1 : 0));
    ::unlink(bytes.constData());
  }
  RunProgram("rm", {"-rf", out});
}

TEST_F(TextsTest, NoCueIsLongerThanTheLimits) {
  // Long words in a long utterance over a long time.
  QByteArrayList words;
  for (int i = 0; i < 40; ++i)
    words.append("extraordinarily" + QByteArray::number(i));
  const Utterance heard{words.join(' '), 3, 63, {}};
  const QList<Cue> cues = CuesOf(heard);
  ASSERT_GT(cues.size(), 1);
  QByteArrayList again;
  for (const Cue &cue : cues) {
    EXPECT_LE(cue.end - cue.start, CueSecondsLimit + 1e-9);
    EXPECT_LE(cue.text.size(), CueCharactersLimit);
    again.append(cue.text);
  }
  EXPECT_EQ(again.join(' '), heard.text);
  EXPECT_DOUBLE_EQ(cues.first().start, 3);
  EXPECT_DOUBLE_EQ(cues.last().end, 63);
}

// The texts are results like the speech: a stop between pieces, or a text
// that cannot go in place, leaves every older result as it was and no new
// one.
TEST_F(TextsTest, AllOrNothing) {
  const QString lesson = source("talk.mp3");
  const QStringList older = {"talk_Es_1.mp3", "talk_Es_2.mp3", "talk_En.txt",
                             "talk_Es.txt", "talk_En.srt"};
  for (const QString &name : older)
    WriteFile(out + "/" + name, "older " + name.toUtf8());
  const struct {
    const char *name;
    bool stop;
    const char *blocked; // a folder where this text goes
    QString problem;
  } cases[] = {
      {"a folder where a text goes", false, "talk_Es.srt",
       "a folder of that name is in its place"},
      // Last: the run stays stopped.
      {"a stop between the pieces", true, nullptr,
       "stopped before every piece was done; no result was changed"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The stop needs two pieces.
    if (c.stop)
      recordingInTwoPieces();
    if (c.blocked)
      QDir().mkpath(out + "/" + c.blocked);
    std::atomic<int> asked = 0;
    RunContext &running = run();
    server.answerWith(Recognize, [&](const RecordedRequest &) {
      if (++asked == 1 && c.stop)
        running.requestStop();
      return ServiceReply{200, WatsonAnswer({{"some words", 0, 0.5}})};
    });

    const ConversionOutcome outcome =
        ConvertFile(running, lesson, out, nullptr, {.texts = true});

    EXPECT_EQ(outcome.resultsSaved, 0);
    EXPECT_EQ(outcome.textFilesSaved, 0);
    ASSERT_FALSE(outcome.problems.isEmpty());
    EXPECT_TRUE(outcome.problems.last().reason.contains(c.problem))
        << outcome.problems.last().text().toStdString();
    // A text that cannot go in place is found before any service is asked.
    EXPECT_EQ(asked, c.stop ? 1 : 0);
    for (const QString &name : older)
      EXPECT_EQ(ReadFile(out + "/" + name), "older " + name.toUtf8());
    QStringList sorted = older;
    sorted.sort();
    EXPECT_EQ(filesIn(out), sorted);
    EXPECT_TRUE(QDir(workspace.path())
                    .entryList({"text_*"}, QDir::Files | QDir::Hidden)
                    .isEmpty());
    if (c.blocked)
      QDir(out).rmdir(c.blocked);
  }
}

// Off, the calls are those of a conversion without texts.
TEST_F(TextsTest, OffAsksForNoTimesAndWritesNoTexts) {
  const QString lesson = source("lesson.mp3");
  recognitionAnswers({WatsonAnswer({{"good morning", 0, 0.5}})});
  const ConversionOutcome outcome = ConvertFile(run(), lesson, out);
  EXPECT_TRUE(outcome.complete());
  EXPECT_EQ(filesIn(out), QStringList({"lesson_Es.mp3"}));
  EXPECT_TRUE(server.requests(Recognize).first().param("timestamps").isEmpty());
  EXPECT_EQ(server.requests(Translate).first().jsonText(), " good morning");
}

} // namespace

namespace {

// Every translator kind gets the lines as a list, cut into as few requests
// as its piece size allows, and gives one Spanish line for each.
TEST_F(TextsTest, EveryTranslatorKindTranslatesLineForLine) {
  const QByteArray lineOf900(900, 'a');
  const QByteArray lineOf2500 = QByteArray(1200, 'b') + ". " +
                                QByteArray(1298, 'c'); // over 2000 characters
  const struct {
    const char *kind;
    const char *path;
    QList<QByteArray> lines;
    int requests;
  } cases[] = {
      {"", Translate, {"good morning", "it rains"}, 1},
      {"deepl", LoopbackServices::DeeplPath, {"good morning", "it rains"}, 1},
      {"libretranslate",
       LoopbackServices::LibreTranslatePath,
       {"good morning", "it rains"},
       1},
      // 2000 characters a request: two lines of 900 go together.
      {"libretranslate",
       LoopbackServices::LibreTranslatePath,
       {lineOf900, lineOf900, lineOf900},
       2},
      // A line over it goes in parts, and comes back as one line.
      {"libretranslate",
       LoopbackServices::LibreTranslatePath,
       {"short", lineOf2500},
       2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.lines.size()));
    StoreServiceSetting("TranslatorKind", c.kind);
    run().setCredentials(StoredCredentials());
    server.clearRequests();

    const TranslatedList translated = TranslatedLines(run(), c.lines);

    ASSERT_TRUE(translated.ok) << translated.reason.toStdString();
    ASSERT_EQ(translated.lines.size(), c.lines.size());
    for (qsizetype i = 0; i < c.lines.size(); ++i) {
      QByteArray expected = "es: " + c.lines.at(i);
      if (c.lines.at(i) == lineOf2500)
        expected =
            "es: " + QByteArray(1200, 'b') + ". es: " + QByteArray(1298, 'c');
      EXPECT_EQ(translated.lines.at(i), expected);
    }
    EXPECT_EQ(server.requests(c.path).size(), c.requests);
  }
}

// A translator that answers a list with fewer items fails the request, so
// no line is ever paired with another line's Spanish.
TEST_F(TextsTest, AnAnswerOfAnotherLengthFails) {
  server.answer(Translate, 200,
                LoopbackServices::TranslationBody({"solo una"}));
  const TranslatedList translated = TranslatedLines(run(), {"one", "two"});
  EXPECT_FALSE(translated.ok);
  EXPECT_EQ(translated.reason, "the translator gave 1 translations for 2 "
                               "texts (the translator's layout)");
}

} // namespace
