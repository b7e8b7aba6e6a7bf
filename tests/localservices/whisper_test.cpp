// parlavent-services --recognizer whisper, run as users run it, on a small
// whisper.cpp model the tests write (Whisper's real vocabulary, tiny
// dimensions, fixed pseudo-random weights): loading and every refusal, the
// Speech to Text answer, long recordings in windows, one result per
// utterance, the same answer every time, bounded memory and a prompt stop.
// A random model's words mean nothing, so no test asserts them.
#include "tests/localservices/load_client.h"
#include "tests/localservices/service_process.h"
#include "tests/localservices/service_requests.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <csignal>
#include <future>
#include <thread>

using namespace parlavent::test;

namespace {

#ifdef PARLAVENT_TEST_WHISPER
#define NEED_WHISPER() (void)0
#else
#define NEED_WHISPER()                                                         \
  GTEST_SKIP() << "this build has no whisper.cpp (scripts/install-deps.sh "    \
                  "builds it)"
#endif

// The model files of the whole run, written once.
class Models {
public:
  static Models &get() {
    static Models models;
    return models;
  }
  QString model() const { return dir_.filePath("ggml-test.bin"); }
  QString foreign() const { return dir_.filePath("ggml-foreign.bin"); }
  QString error;

private:
  Models() {
#ifdef PARLAVENT_TEST_WHISPER
    const QString script =
        SourceDir() + "/tests/localservices/make_whisper_model.py";
    for (const auto &[file, extra] :
         {std::pair{model(), QStringList{}},
          std::pair{foreign(), QStringList{"--foreign-vocabulary"}}}) {
      QProcess p;
      p.start("python3", QStringList{script, "--vocabulary",
                                     PARLAVENT_TEST_WHISPER_VOCABULARY} +
                             extra + QStringList{file});
      if (!p.waitForFinished(300000) || p.exitCode() != 0)
        error += p.readAllStandardError();
    }
#endif
  }
  QTemporaryDir dir_;
};

QStringList WhisperArgs(const QString &model) {
  return {"--recognizer", "whisper", "--whisper-model", model};
}

// A start the service should refuse, on a free port should it not.
EndedService RunToEnd(const QStringList &args,
                      const QProcessEnvironment &extraEnv = {}) {
  return RunServicesToEnd(QStringList{"--port", "0"} + args, extraEnv);
}

std::vector<std::string> Transcripts(const std::string &answer) {
  std::vector<std::string> out;
  EXPECT_EQ(answer.rfind("200 ", 0), 0u) << answer;
  if (answer.rfind("200 ", 0) != 0)
    return out;
  const auto json = nlohmann::json::parse(answer.substr(4));
  for (const auto &r : json.at("results"))
    out.push_back(r.at("alternatives").at(0).at("transcript"));
  return out;
}

// The samples as 16 kHz mono, each followed by a pause, over and over:
// `seconds` of speech.
std::string Speech(ScopedWorkspace &ws, const QString &name, int seconds) {
  const QDir samples(BuildDir() + "/Samples");
  QStringList parts;
  for (const QString &mp3 : samples.entryList({"*.mp3"}, QDir::Files)) {
    const QString part = ws.file(mp3 + ".wav");
    if (!QFile::exists(part)) {
      QProcess sox;
      sox.start("sox", {samples.filePath(mp3), "-r", "16000", "-c", "1", "-b",
                        "16", part, "pad", "0", "1.2"});
      EXPECT_TRUE(sox.waitForFinished(120000));
    }
    parts << part;
  }
  QStringList all;
  for (int i = 0; i < 60; ++i)
    all << parts;
  return Flac(ws, all, name, {"trim", "0", QString::number(seconds)});
}

class Whisper : public ::testing::Test {
protected:
  void SetUp() override {
    NEED_WHISPER();
    ASSERT_TRUE(Models::get().error.isEmpty())
        << Models::get().error.toStdString();
  }
};

TEST(WhisperBuild, WithoutWhisperTheServiceSaysSo) {
#ifdef PARLAVENT_TEST_WHISPER
  GTEST_SKIP() << "this build has whisper.cpp";
#else
  const EndedService e = RunToEnd(WhisperArgs("/no/such/ggml-base.en.bin"));
  EXPECT_EQ(e.exitCode, 2);
  EXPECT_TRUE(e.err.contains("has no whisper support")) << e.err.constData();
#endif
}

// Every start the service refuses: one line on standard error naming the
// file and what is wrong, exit status 2, nothing listening.
TEST_F(Whisper, UnusableModelsAreRefusedInOneLine) {
  QTemporaryDir dir;
  const QByteArray good = ReadFile(Models::get().model());
  ASSERT_GT(good.size(), 1000000);
  const QString missing = dir.filePath("ggml-missing.bin");
  const QString empty = WriteFile(dir.filePath("empty.bin"), "");
  const QString cutInTensors =
      WriteFile(dir.filePath("cut-tensors.bin"), good.left(good.size() / 2));
  const QString cutInVocabulary =
      WriteFile(dir.filePath("cut-vocabulary.bin"), good.left(200000));
  const QString cutAtTensor = WriteFile(dir.filePath("cut-at-tensor.bin"),
                                        good.left(good.size() - 256));
  const QString flac = BuildDir() + "/test.flac";
  const QString gguf =
      WriteFile(dir.filePath("model.gguf"),
                QByteArray("GGUF\3\0\0\0") + good.mid(8, 4096));
  QByteArray wide = good;
  wide[6] = 0x01; // the vocabulary size, now 65536 more than Whisper's
  const QString otherVocabulary = WriteFile(dir.filePath("wide.bin"), wide);
  QDir(dir.path()).mkdir("folder.bin");
  const QString fifo = dir.filePath("model.fifo");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const struct {
    QString file;
    const char *reason;
  } cases[] = {
      {missing, "does not exist"},
      {empty, "is empty"},
      {dir.filePath("folder.bin"), "is a folder"},
      // Neither is opened: a pipe would hold the start.
      {fifo, "is a pipe (FIFO), not a model file"},
      {"/dev/zero", "is a device, not a model file"},
      {cutInTensors, "is truncated"},
      {cutInVocabulary, "is truncated: it ends at byte 200000, inside its "
                        "vocabulary"},
      {cutAtTensor, "is truncated"},
      {flac, "is not a whisper.cpp ggml model"},
      {gguf, "is a GGUF file"},
      {Models::get().foreign(), "is not an English-capable Whisper model"},
      {otherVocabulary, "is not an English-capable Whisper model"},
  };
  for (const auto &c : cases) {
    const EndedService e = RunToEnd(WhisperArgs(c.file));
    EXPECT_EQ(e.exitCode, 2) << c.file.toStdString();
    EXPECT_TRUE(e.out.isEmpty()) << e.out.constData();
    const QByteArray line = e.err.trimmed();
    EXPECT_FALSE(line.contains('\n')) << e.err.constData();
    EXPECT_TRUE(line.startsWith("parlavent-services: the whisper model " +
                                QFile::encodeName(c.file) + " "))
        << e.err.constData();
    EXPECT_TRUE(line.contains(c.reason))
        << c.reason << " / " << e.err.constData();
  }

  // Wrong choices on the command line, and the same through the
  // environment the set-up writes.
  QProcessEnvironment env;
  env.insert("PARLAVENT_SERVICES_RECOGNIZER", "whisper");
  env.insert("PARLAVENT_SERVICES_WHISPER_MODEL", missing);
  const EndedService fromEnv = RunToEnd({}, env);
  EXPECT_EQ(fromEnv.exitCode, 2);
  EXPECT_TRUE(
      fromEnv.err.contains(QFile::encodeName(missing) + " does not exist"))
      << fromEnv.err.constData();
  const struct {
    QStringList args;
    const char *error;
  } wrong[] = {
      {{"--recognizer", "whisper"}, "needs --whisper-model"},
      {{"--recognizer", "kaldi"}, "must be pocketsphinx or whisper"},
      {{"--whisper-model", Models::get().model()}, "goes with --recognizer"},
  };
  for (const auto &w : wrong) {
    const EndedService e = RunToEnd(w.args);
    EXPECT_EQ(e.exitCode, 2) << w.args.join(' ').toStdString();
    EXPECT_TRUE(e.err.contains(w.error)) << e.err.constData();
  }
}

// The model loads quickly, from the options or from the environment the
// set-up writes, and the answer has the layout the clients read.
TEST_F(Whisper, AnswersInTheSpeechToTextLayout) {
  qputenv("PARLAVENT_SERVICES_RECOGNIZER", "whisper");
  qputenv("PARLAVENT_SERVICES_WHISPER_MODEL",
          QFile::encodeName(Models::get().model()));
  ServiceProcess service({"--decoders", "1"});
  qunsetenv("PARLAVENT_SERVICES_RECOGNIZER");
  qunsetenv("PARLAVENT_SERVICES_WHISPER_MODEL");
  ASSERT_TRUE(service.ready()) << service.firstLine().toStdString();

  ScopedWorkspace ws;
  const std::string flac = Speech(ws, "speech.flac", 20);
  const std::string answer = Recognize(service, flac);
  ASSERT_EQ(answer.rfind("200 {\n   \"results\": [", 0), 0u) << answer;
  const auto json = nlohmann::json::parse(answer.substr(4));
  EXPECT_EQ(json.at("result_index"), 0);
  ASSERT_FALSE(json.at("results").empty()) << answer;
  for (const auto &result : json.at("results")) {
    EXPECT_EQ(result.at("final"), true);
    ASSERT_EQ(result.at("alternatives").size(), 1u);
    const auto &best = result.at("alternatives").at(0);
    const std::string transcript = best.at("transcript");
    EXPECT_FALSE(transcript.empty());
    EXPECT_EQ(transcript.back(), ' ');
    const double confidence = best.at("confidence");
    EXPECT_GE(confidence, 0.0);
    EXPECT_LE(confidence, 1.0);
    // Word times and confidences only when asked, as today.
    EXPECT_FALSE(best.contains("timestamps"));
    EXPECT_FALSE(best.contains("word_confidence"));
  }

  // Word times when asked: whisper.cpp's token times, in order and within
  // the recording, the same on the OpenAI route's segments and words.
  auto timed = service.client()->Post("/v1/recognize?timestamps=true", flac,
                                      "audio/flac");
  ASSERT_TRUE(timed);
  ASSERT_EQ(timed->status, 200) << timed->body;
  std::vector<std::pair<double, double>> words;
  const auto timedJson = nlohmann::json::parse(timed->body);
  for (const auto &result : timedJson.at("results")) {
    for (const auto &t : result["alternatives"][0]["timestamps"])
      words.emplace_back(t[1], t[2]);
  }
  ASSERT_FALSE(words.empty()) << timed->body;
  const auto plausible = [](const std::vector<std::pair<double, double>> &times,
                            double seconds) {
    double previous = 0.0;
    for (const auto &[start, end] : times) {
      EXPECT_GE(start, previous);
      EXPECT_LE(start, end);
      EXPECT_LE(end, seconds + 0.01);
      previous = start;
    }
  };
  plausible(words, 20.0);
  const std::string boundary = "whisper-form";
  const std::string form =
      "--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"file\"; "
      "filename=\"a.flac\"\r\n\r\n" +
      flac + "\r\n--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\n"
      "verbose_json\r\n--" +
      boundary + "--\r\n";
  auto verbose = service.client()->Post(
      "/v1/audio/transcriptions", form,
      ("multipart/form-data; boundary=" + boundary).c_str());
  ASSERT_TRUE(verbose);
  ASSERT_EQ(verbose->status, 200) << verbose->body;
  std::vector<std::pair<double, double>> segments;
  const auto verboseJson = nlohmann::json::parse(verbose->body);
  for (const auto &segment : verboseJson.at("segments"))
    segments.emplace_back(segment["start"], segment["end"]);
  ASSERT_FALSE(segments.empty()) << verbose->body;
  plausible(segments, 20.0);

  // Silence has nothing to recognize; a bad upload keeps its error layout.
  EXPECT_EQ(Recognize(service, Flac(ws, {"-n", "-r", "16000", "-c", "1"},
                                    "silence.flac", {"trim", "0", "5"})),
            "200 {\n   \"results\": [], \n   \"result_index\": 0\n}");
  const std::string bad = Recognize(service, std::string(5000, 'x'));
  EXPECT_EQ(bad.rfind("400 ", 0), 0u) << bad;
  EXPECT_TRUE(service.stop());
  // Its start named the instructions whisper.cpp's kernels use.
  const QString err = QString::fromUtf8(service.errors());
  EXPECT_TRUE(QRegularExpression(
                  "^parlavent-services: recognizer whisper\\.cpp "
                  "\\d+\\.\\d+\\.\\d+ on the CPU's "
                  "(AMX|AVX-512|x86-64-v3 \\(AVX2\\)|AVX|SSE|SVE|NEON|generic) "
                  "kernels "
                  "\\(.+\\)$",
                  QRegularExpression::MultilineOption)
                  .match(err)
                  .hasMatch())
      << err.toStdString();
}

// About ninety seconds of sound in three parts, apart by pauses, the last
// longer than a window: no window is over 30 s, each is answered, and the
// answers keep the recording's order. Each part, sent alone, is cut the
// same way (steady sounds with sharp edges), so the recording's answer is
// the parts' answers one after the other.
TEST_F(Whisper, ALongRecordingIsAnsweredWindowByWindowInOrder) {
  ScopedWorkspace ws;
  const QStringList silence = {"-n", "-r", "16000", "-c", "1", "-b", "16"};
  const QString gap = ws.file("gap.wav");
  Flac(ws, silence, "gap.wav", {"trim", "0", "1"});
  const QStringList sounds[] = {
      {"synth", "25", "sine", "300-900", "vol", "0.5"},
      {"synth", "25", "square", "440", "vol", "0.3"},
      {"synth", "36", "sine", "500-250", "vol", "0.5"},
  };
  QStringList whole;
  std::vector<std::string> partFlacs;
  for (const QStringList &sound : sounds) {
    const QString part = ws.file(QString("part%1.wav").arg(partFlacs.size()));
    Flac(ws, silence, QFileInfo(part).fileName(), sound);
    partFlacs.push_back(Flac(ws, {gap, part, gap},
                             QString("alone%1.flac").arg(partFlacs.size())));
    whole << gap << part << gap;
  }
  const std::string recording = Flac(ws, whole, "whole.flac");

  ServiceProcess service(WhisperArgs(Models::get().model()) +
                         QStringList{"--decoders", "2"});
  ASSERT_TRUE(service.ready()) << service.firstLine().toStdString();
  std::vector<std::string> expected;
  for (const auto &flac : partFlacs) {
    const auto t = Transcripts(Recognize(service, flac));
    expected.insert(expected.end(), t.begin(), t.end());
  }
  // One window for each short part, two for the long one.
  EXPECT_EQ(expected.size(), 4u);
  EXPECT_EQ(Transcripts(Recognize(service, recording)), expected);
  EXPECT_TRUE(service.stop());
}

// Three windows of three utterances each (7 s sounds, 0.6 s apart; a
// window holds at most 29.5 s, so each group is one): one decoding per
// window, one result for each utterance heard in it (a random model may
// hear nothing in some), each window's results before the next one's. A
// group sent alone is the same window, so the recording's answer is the
// groups' answers one after the other.
TEST_F(Whisper, AWindowOfSeveralUtterancesAnswersEachOfThemInOrder) {
  ScopedWorkspace ws;
  const QStringList silence = {"-n", "-r", "16000", "-c", "1", "-b", "16"};
  const QString gap = ws.file("gap.wav");
  Flac(ws, silence, "gap.wav", {"trim", "0", "1"});
  const QString pause = ws.file("pause.wav");
  Flac(ws, silence, "pause.wav", {"trim", "0", "0.6"});
  const QStringList sounds[3][3] = {
      {{"sine", "300-900", "vol", "0.5"},
       {"square", "440", "vol", "0.3"},
       {"sine", "500-250", "vol", "0.5"}},
      {{"sawtooth", "220", "vol", "0.3"},
       {"sine", "1200-600", "vol", "0.5"},
       {"triangle", "330", "vol", "0.5"}},
      {{"square", "150-450", "vol", "0.3"},
       {"sine", "700", "vol", "0.5"},
       {"sine", "250-1000", "vol", "0.5"}},
  };
  QStringList whole;
  std::vector<std::string> groupFlacs;
  for (const auto &group : sounds) {
    QStringList inputs = {gap};
    for (int k = 0; k < 3; ++k) {
      const QString name =
          QString("sound%1_%2.wav").arg(groupFlacs.size()).arg(k);
      Flac(ws, silence, name, QStringList{"synth", "7"} + group[k]);
      if (k > 0)
        inputs << pause;
      inputs << ws.file(name);
    }
    inputs << gap;
    groupFlacs.push_back(
        Flac(ws, inputs, QString("group%1.flac").arg(groupFlacs.size())));
    whole << inputs;
  }
  const std::string recording = Flac(ws, whole, "whole.flac");

  ServiceProcess service(WhisperArgs(Models::get().model()) +
                         QStringList{"--decoders", "2"});
  ASSERT_TRUE(service.ready()) << service.firstLine().toStdString();
  std::vector<std::string> expected;
  for (const auto &flac : groupFlacs) {
    const auto heard = Transcripts(Recognize(service, flac));
    EXPECT_LE(heard.size(), 3u);
    expected.insert(expected.end(), heard.begin(), heard.end());
  }
  // More results than windows: a window's words were handed back to the
  // utterances they were said in.
  EXPECT_GT(expected.size(), 3u);
  EXPECT_EQ(Transcripts(Recognize(service, recording)), expected);
  EXPECT_TRUE(service.stop());
}

// The same request gives the same answer: fresh or after others, one or two
// decoders, alone or beside other requests.
TEST_F(Whisper, TheSameRequestGetsTheSameAnswer) {
  ScopedWorkspace ws;
  const std::string first = Speech(ws, "first.flac", 40);
  const std::string other = Flac(ws, {BuildDir() + "/test.flac"}, "other.flac");
  std::string reference;
  for (const char *decoders : {"1", "2"}) {
    ServiceProcess service(WhisperArgs(Models::get().model()) +
                           QStringList{"--decoders", decoders});
    ASSERT_TRUE(service.ready()) << service.firstLine().toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectTheSameAnswerWhateverCameBefore(
        service, first, other, {other, first, first}, reference,
        std::string(decoders) + " decoders"));
    EXPECT_TRUE(service.stop());
  }
}

// Twelve minutes of speech: the upload and its windows never sit in memory
// whole (its samples alone, as whisper.cpp's floats, would be 46 MB).
TEST_F(Whisper, ALongRecordingDoesNotStayInMemory) {
  ScopedWorkspace ws;
  const std::string longFlac = Speech(ws, "long.flac", 12 * 60);
  const std::string shortFlac = Speech(ws, "short.flac", 20);
  ServiceProcess service(WhisperArgs(Models::get().model()) +
                         QStringList{"--decoders", "1"});
  ASSERT_TRUE(service.ready()) << service.firstLine().toStdString();
  // The first request settles the decoder's own buffers.
  ASSERT_EQ(Recognize(service, shortFlac).rfind("200 ", 0), 0u);
  const std::uint64_t before = PeakKb(service.pid());
  const auto transcripts = Transcripts(Recognize(service, longFlac));
  EXPECT_GE(transcripts.size(), 20u); // windows of at most 30 s
  const std::uint64_t after = PeakKb(service.pid());
  EXPECT_LT(after - before, 20u * 1024)
      << "peak grew from " << before << " kB to " << after << " kB for "
      << longFlac.size() / 1024 << " kB of upload";
  EXPECT_TRUE(service.stop());
}

// A stop in the middle of a long recognition ends the service at once; the
// client gets an error, never a partial answer taken for the whole.
TEST_F(Whisper, AStopEndsARecognitionUnderWay) {
  ScopedWorkspace ws;
  const std::string longFlac = Speech(ws, "long.flac", 20 * 60);
  ServiceProcess service(WhisperArgs(Models::get().model()) +
                         QStringList{"--decoders", "1"});
  ASSERT_TRUE(service.ready()) << service.firstLine().toStdString();
  auto answer = std::async(std::launch::async,
                           [&] { return Recognize(service, longFlac); });
  // Well into the recognition: the upload is in and windows are decoding.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)),
            std::future_status::timeout);
  QElapsedTimer timer;
  timer.start();
  EXPECT_TRUE(service.stop());
  // Far less than the recognition would have taken.
  EXPECT_LT(timer.elapsed(), 15000);
  const std::string got = answer.get();
  EXPECT_EQ(got.rfind("200 ", 0), std::string::npos) << got.substr(0, 200);
}

} // namespace
