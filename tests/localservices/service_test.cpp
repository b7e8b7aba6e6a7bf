// The real parlavent-services on loopback: every answer compared byte for
// byte with the layouts the cloud services use, and the faults a client or
// a broken file can cause.
#include "tests/localservices/service_process.h"
#include "tests/localservices/test_flac.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <thread>

using namespace parlavent::test;

namespace {

// Base64 of the raw bytes, which is how HTTP Basic authorization carries "user:key".
std::string B64(const std::string &text) {
  return QByteArray::fromStdString(text).toBase64().toStdString();
}

// The exact bytes of the service's 401 and 404 bodies, odd spacing included; tests compare them as
// text, not as parsed JSON, so any change of whitespace fails.
const std::string kUnauthorized = R"({"code":401, "error": "Unauthorized"})";
const std::string kNotFound = R"({"code":404, "error": "Not Found"})";

// Builds the Speech to Text error body with its three-space indent and ", \n" separators, in the
// field order the service writes: code_description, code, error.
std::string SpeechError(int code, const std::string &description,
                        const std::string &message) {
  return "{\n   \"code_description\": \"" + description +
         "\", \n   \"code\": " + std::to_string(code) + ", \n   \"error\": \"" +
         message + "\"\n}";
}

// The translator's error layout differs from SpeechError: two-space indent, a space before each
// colon, and only code and error.
std::string TranslatorError(int code, const std::string &message) {
  return "{\n  \"code\" : " + std::to_string(code) + ",\n  \"error\" : \"" +
         message + "\"\n}";
}

// The Speech to Text layout, written out here independently of the service.
std::string RecognitionLayout(
    const std::vector<std::pair<std::string, std::string>> &results) {
  // No results is a shorter fixed body with an empty array on one line, the same text
  // SilenceAndNoiseGiveNoResults expects.
  if (results.empty())
    return "{\n   \"results\": [], \n   \"result_index\": 0\n}";
  std::string s = "{\n   \"results\": [\n";
  for (std::size_t i = 0; i < results.size(); ++i) {
    // The confidence is pasted in as the text ReadResults found, so its digits come back unchanged
    // and only the layout around it is being compared.
    s += "      {\n         \"alternatives\": [\n            {\n"
         "               \"confidence\": " +
         results[i].first + ", \n               \"transcript\": \"" +
         results[i].second +
         "\"\n            }\n         ], \n         \"final\": true\n      }";
    // Every result but the last is followed by a comma: with two results, ", \n" follows the first
    // and "\n" the second.
    s += i + 1 < results.size() ? ", \n" : "\n";
  }
  return s + "   ], \n   \"result_index\": 0\n}";
}

// (confidence as written, transcript) of each result, read leniently.
std::vector<std::pair<std::string, std::string>>
ReadResults(const std::string &body) {
  std::vector<std::pair<std::string, std::string>> results;
  // Parsed without exceptions: a body that is not JSON gives an empty list instead of throwing, so
  // the caller's size check reports it with the body.
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded())
    return results;
  // The confidence is taken from the raw text by regex rather than from the parsed number, because
  // turning a double back into text could change its digits and break the byte comparison with
  // RecognitionLayout.
  QRegularExpression number("\"confidence\": ([0-9.]+)");
  auto it = number.globalMatch(QString::fromStdString(body));
  for (const auto &r : json.value("results", nlohmann::json::array())) {
    // Regex matches are paired with results in order; a result with no match left gets "?", on
    // which std::stod throws in tests that read it as a number.
    const std::string confidence =
        it.hasNext() ? it.next().captured(1).toStdString() : "?";
    results.emplace_back(confidence,
                         r["alternatives"][0]["transcript"].get<std::string>());
  }
  return results;
}

QByteArray RunTool(const QString &program, const QStringList &args) {
  QProcess p;
  p.start(program, args);
  // At most a minute; the exit code is checked, but the standard output is returned either way.
  p.waitForFinished(60000);
  EXPECT_EQ(p.exitCode(), 0)
      << program.toStdString() << " " << p.readAllStandardError().toStdString();
  return p.readAllStandardOutput();
}

std::string TestFlac() {
  // Read from disk on every call, so each request gets its own copy of the bytes.
  return ReadFile(BuildDir() + "/test.flac").toStdString();
}

class ServiceWire : public ::testing::Test {
protected:
  // One service is started for the whole suite, and every test shares its port and key, so a test
  // that stopped or changed it would affect those that run after.
  static void SetUpTestSuite() {
    service_ = new ServiceProcess();
    // A failed ASSERT here only leaves this function; SetUp below checks readiness again so each
    // test fails rather than talking to a dead service.
    ASSERT_TRUE(service_->ready()) << service_->firstLine().toStdString();
  }
  static void TearDownTestSuite() {
    // stop is true only for a clean exit with code 0 after SIGTERM; the service's stderr is
    // printed when it is not.
    EXPECT_TRUE(service_->stop()) << service_->errors().toStdString();
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(service_ && service_->ready()); }

  // Each call makes a new client that sends the suite's key, so requests do not share a
  // connection.
  static httplib::Result Post(const std::string &path, const std::string &body,
                              const std::string &type,
                              const httplib::Headers &headers = {}) {
    return service_->client()->Post(path.c_str(), headers, body, type.c_str());
  }
  static ServiceProcess *service_;
};

ServiceProcess *ServiceWire::service_ = nullptr;

TEST_F(ServiceWire, EveryPathNeedsTheKey) {
  const std::string good = "apikey:" + service_->key();
  const std::string wrongKey = "apikey:" + service_->key() + "x";
  const std::string wrongUser = "user:" + service_->key();
  // Each case spoils the good credentials one way: a character added to the key, the wrong user
  // name, text that is not base64, the Bearer scheme, or one character short, on a path of every
  // kind.
  struct Case {
    std::string path;
    std::string authorization; // empty: none sent
  } cases[] = {
      {"/v1/recognize", ""},
      {"/v1/recognize", "Basic " + B64(wrongKey)},
      {"/v3/translate?version=2018-05-01", "Basic " + B64(wrongUser)},
      {"/v1/synthesize?voice=es-ES_EnriqueV3Voice", "Basic !!notbase64"},
      {"/v1/synthesize", "Bearer " + service_->key()},
      {"/nowhere", "Basic " + B64(good.substr(0, good.size() - 1))},
  };
  for (const auto &c : cases) {
    // A bare client rather than service_->client(), so only the Authorization header chosen below
    // is sent.
    httplib::Client client("127.0.0.1", service_->port());
    httplib::Headers headers;
    if (!c.authorization.empty())
      headers.emplace("Authorization", c.authorization);
    auto res = client.Post(c.path.c_str(), headers, TestFlac(), "audio/flac");
    ASSERT_TRUE(res) << c.path;
    // Even /nowhere answers 401 rather than 404: the key is judged before the path.
    EXPECT_EQ(res->status, 401) << c.path << " " << c.authorization;
    EXPECT_EQ(res->body, kUnauthorized) << c.path;
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  }
}

TEST_F(ServiceWire, UnknownPathsAndMethodsAreNotFound) {
  // Near misses of real paths: a spelling variant, another version, an extra segment and an
  // unknown prefix, all posted with the key.
  for (const char *path : {"/", "/v1/recognise", "/v2/translate",
                           "/v1/recognize/extra", "/instances/x"}) {
    auto res = Post(path, "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << path;
    EXPECT_EQ(res->body, kNotFound) << path;
  }
  // A real path with the wrong method is also 404, with the same body as an unknown path.
  auto res = service_->client()->Get("/v1/recognize");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->body, kNotFound);
}

TEST_F(ServiceWire, RecognitionAnswersOneResultPerUtterance) {
  // The same query string the curl test below sends; it must still give a 200.
  auto res = Post("/v1/recognize?model=en-US_NarrowbandModel%20", TestFlac(),
                  "audio/flac");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  const auto results = ReadResults(res->body);
  // "Hello." is too short to stand alone: it joins the sentence after the
  // pause (longer recordings give one result per utterance, see wer_test).
  ASSERT_EQ(results.size(), 1u) << res->body;
  // Rebuilding the layout from the parsed results and comparing whole bodies checks every space
  // and line break the service writes.
  EXPECT_EQ(res->body, RecognitionLayout(results));
  EXPECT_EQ(results[0].second,
            "hello this is a short test of the speech service ");
  for (const auto &[confidence, transcript] : results) {
    // std::stod also fails the test if ReadResults found no number and gave "?".
    const double c = std::stod(confidence);
    EXPECT_GT(c, 0.0);
    EXPECT_LE(c, 1.0);
    EXPECT_EQ(transcript.back(), ' ');
  }
}

TEST_F(ServiceWire, OtherRatesAndStereoGiveTheSameWords) {
  ScopedWorkspace ws;
  const QString mono = BuildDir() + "/test.flac";
  std::string baseline;
  // The first pair, 16000 Hz mono, sets the baseline; the 44100 and 22050 Hz stereo copies must
  // give exactly its words, and 8000 Hz need only contain "hello".
  for (const auto &[rate, channels] : {std::pair{"16000", "1"},
                                       {"44100", "2"},
                                       {"22050", "2"},
                                       {"8000", "1"}}) {
    const QString out = ws.file(QString("t_%1_%2.flac").arg(rate, channels));
    // sox reads mono test.flac and writes it at the given rate and channel count into the
    // workspace.
    RunTool("sox", {mono, "-r", rate, "-c", channels, out});
    auto res = Post("/v1/recognize", ReadFile(out).toStdString(), "audio/flac");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    std::string words;
    for (const auto &r : ReadResults(res->body))
      words += r.second;
    // baseline is taken from the first pass; the check after the loop fails if that pass heard
    // nothing.
    if (baseline.empty())
      baseline = words;
    else if (std::string(rate) != "8000")
      EXPECT_EQ(words, baseline) << rate << " Hz, " << channels << " ch";
    else // narrowband loses detail; it must still be heard as speech
      EXPECT_NE(words.find("hello"), std::string::npos) << words;
  }
  EXPECT_NE(baseline.find("test of the speech service"), std::string::npos)
      << baseline;
}

// mp3splt cuts pieces on frame boundaries; the decoder loses sync at their
// start and must pick up the audio after it.
TEST_F(ServiceWire, PiecesCutByMp3spltAreRecognized) {
  ScopedWorkspace ws;
  const QString flac = BuildDir() + "/test.flac";
  const QString twice = ws.file("twice.flac");
  // sox given two inputs joins them end to end, so twice.flac holds the recording two times over.
  RunTool("sox", {flac, flac, twice});
  RunTool("mp3splt", {"-q", "-t", "0.03", "-d", ws.file("pieces"), twice});
  // Pieces are sorted by name, so pieces[1] is a piece that does not start at the beginning of
  // twice.flac.
  const QStringList pieces =
      QDir(ws.file("pieces")).entryList({"*.flac"}, QDir::Files, QDir::Name);
  ASSERT_GE(pieces.size(), 2);
  auto res = Post("/v1/recognize",
                  ReadFile(ws.file("pieces/" + pieces[1])).toStdString(),
                  "audio/flac");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  const auto results = ReadResults(res->body);
  ASSERT_FALSE(results.empty()) << res->body;
  EXPECT_EQ(res->body, RecognitionLayout(results));
}

TEST_F(ServiceWire, SilenceAndNoiseGiveNoResults) {
  ScopedWorkspace ws;
  // Each effect string is split on spaces and placed after the output name, where sox takes
  // effects; sox's null input gives the sound, so no recording is read.
  for (const QString effect :
       {"trim 0 0", "trim 0 3", "synth 2 brownnoise vol 0.002"}) {
    // The same file name is used each pass and sox overwrites it.
    const QString out = ws.file("quiet.flac");
    QStringList args{"-n", "-r", "16000", "-c", "1", out};
    args += effect.split(' ');
    RunTool("sox", args);
    auto res = Post("/v1/recognize", ReadFile(out).toStdString(), "audio/flac");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "{\n   \"results\": [], \n   \"result_index\": 0\n}")
        << effect.toStdString();
  }
}

TEST_F(ServiceWire, BadAudioGetsTheSpeechToTextErrors) {
  ScopedWorkspace ws;
  const QString wav = ws.file("t.wav");
  RunTool("sox", {BuildDir() + "/test.flac", wav});
  std::string garbage;
  // A fixed 5000-byte pattern, the same on every run, which the cases below expect to be refused
  // as data that cannot be transcoded.
  for (int i = 0; i < 5000; ++i)
    garbage += static_cast<char>((i * 7919) % 251);
  const std::string transcode =
      "unable to transcode data stream audio/flac -> audio/x-float-array";
  const std::string flac = TestFlac();
  // The first three cases pin the 100-byte minimum at its edge with 0, 15 and 99 bytes, the last a
  // real FLAC prefix, so length is judged before format; the two 100 MiB cases pin the body limit:
  // 104857600 bytes are read and refused as audio with 400, one byte more gets 413.
  struct Case {
    const char *name;
    std::string body;
    int status;
    std::string description;
    std::string message;
  } cases[] = {
      {"empty", "", 400, "Bad Request",
       "Stream was 0 bytes but needs to be at least 100 bytes."},
      {"15 bytes", std::string(15, 'x'), 400, "Bad Request",
       "Stream was 15 bytes but needs to be at least 100 bytes."},
      {"99 bytes of FLAC", flac.substr(0, 99), 400, "Bad Request",
       "Stream was 99 bytes but needs to be at least 100 bytes."},
      {"garbage", garbage, 400, "Bad Request", transcode},
      {"FLAC marker then garbage", "fLaC" + garbage, 400, "Bad Request",
       transcode},
      {"FLAC header only", flac.substr(0, 200), 400, "Bad Request", transcode},
      {"WAV", ReadFile(wav).toStdString(), 400, "Bad Request", transcode},
      {"100 MiB: read whole, then judged", std::string(104857600, '\0'), 400,
       "Bad Request", transcode},
      {"over 100 MiB", std::string(104857601, '\0'), 413, "Payload Too Large",
       "Request body exceeds the limit of 104857600 bytes."},
      {"655,350 Hz in 8 channels", ToneFlac(655350, 8, 1), 400, "Bad Request",
       "Audio at 655350 Hz is faster than the 192000 Hz the service takes."},
  };
  for (const auto &c : cases) {
    // Every case posts to the same path; the two largest hold about 100 MiB each in memory while
    // they are sent.
    auto res = Post("/v1/recognize", c.body, "audio/flac");
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
    EXPECT_EQ(res->body, SpeechError(c.status, c.description, c.message))
        << c.name;
  }
}

TEST_F(ServiceWire, TranslationAnswersInTheTranslatorLayout) {
  // Word and character counts are of the source text: "The elephant in the room." has 5 words and
  // 3+1+8+1+2+1+3+1+5 = 25 characters.
  auto one =
      Post("/v3/translate?version=2018-05-01",
           R"({"text": ["The elephant in the room."], "model_id":"en-es"})",
           "application/json");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->status, 200);
  // Byte-exact translator layout: two-space indent, " : " between keys and values, one object per
  // input text.
  EXPECT_EQ(one->body, "{\n"
                       "  \"translations\" : [ {\n"
                       "    \"translation\" : \"El elefante en la sala.\"\n"
                       "  } ],\n"
                       "  \"word_count\" : 5,\n"
                       "  \"character_count\" : 25\n"
                       "}");
  auto two =
      Post("/v3/translate?version=2018-05-01",
           R"({"text": ["good morning", "it is going to rain tomorrow"], )"
           R"("model_id":"en-es"})",
           "application/json");
  ASSERT_TRUE(two);
  // Counts add over all texts: "good morning" has 2 words and 12 characters, the second text 6 and
  // 28, giving 8 and 40.
  EXPECT_EQ(two->body, "{\n"
                       "  \"translations\" : [ {\n"
                       "    \"translation\" : \"Buenos días\"\n"
                       "  }, {\n"
                       "    \"translation\" : \"Va a llover mañana\"\n"
                       "  } ],\n"
                       "  \"word_count\" : 8,\n"
                       "  \"character_count\" : 40\n"
                       "}");
}

// The service finds its word-choice rules beside it: "ask" is "preguntar"
// before a question word, where Apertium alone says "pedir".
TEST_F(ServiceWire, TranslationRunsTheServicesWordChoices) {
  auto res = Post(
      "/v3/translate?version=2018-05-01",
      R"({"text": ["she asked me where the station was"], "model_id":"en-es"})",
      "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // Only the translated phrase is looked for, so the rest of the answer's layout is not checked
  // here.
  EXPECT_NE(res->body.find("\"Me preguntó donde la estación era\""),
            std::string::npos)
      << res->body;
}

TEST_F(ServiceWire, TranslationFaultsGetTheTranslatorErrors) {
  // 51201 bytes is one more than 50 KiB, 51200.
  const std::string tooLong(51201, 'a');
  const std::string exceeded = "Exceeded max content length for translate "
                               "request, max allowed is 50 KiB";
  // The last two cases show the 50 KiB limit is on all texts together: two texts of 30000 bytes
  // each, 60000 in all, are refused though either alone is under it; a missing model is a 404 like
  // an unknown one.
  struct Case {
    const char *name;
    std::string body;
    int status;
    std::string message;
  } cases[] = {
      {"unknown model", R"({"text": ["hello"], "model_id":"en-xx"})", 404,
       "Unable to find model for specified languages"},
      {"no model", R"({"text": ["hello"]})", 404,
       "Unable to find model for specified languages"},
      {"broken JSON", R"({"text": ["hello], "model_id":"en-es"})", 400,
       "Invalid JSON input"},
      {"not JSON", "text=hello", 400, "Invalid JSON input"},
      {"empty body", "", 400, "Invalid JSON input"},
      {"no text", R"({"model_id":"en-es"})", 400, "No text provided"},
      {"text not strings", R"({"text": [1, 2], "model_id":"en-es"})", 400,
       "Invalid JSON input"},
      {"over 50 KiB", R"({"text": [")" + tooLong + R"("], "model_id":"en-es"})",
       400, exceeded},
      {"over 50 KiB in pieces",
       R"({"text": [")" + tooLong.substr(0, 30000) + R"(", ")" +
           tooLong.substr(0, 30000) + R"("], "model_id":"en-es"})",
       400, exceeded},
  };
  for (const auto &c : cases) {
    // All cases go to one path and must match both status and the translator's error body.
    auto res =
        Post("/v3/translate?version=2018-05-01", c.body, "application/json");
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
    EXPECT_EQ(res->body, TranslatorError(c.status, c.message)) << c.name;
  }
}

TEST_F(ServiceWire, SynthesisGivesMp3SpeechForLongTexts) {
  ScopedWorkspace ws;
  // The request asks for audio/mp3, while the answer's Content-Type is audio/mpeg.
  const httplib::Headers mp3{{"Accept", "audio/mp3"}};
  auto res = Post("/v1/synthesize?voice=es-ES_EnriqueV3Voice",
                  R"({"text":"Buenos días. Va a llover mañana."})",
                  "application/json", mp3);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->get_header_value("Content-Type"), "audio/mpeg");
  EXPECT_GT(res->body.size(), 1000u);
  WriteFile(ws.file("s.mp3"), QByteArray::fromStdString(res->body));
  // soxi -D prints the length in seconds; the answer must be a real MP3 of between 1.5 and 6
  // seconds.
  const double seconds =
      RunTool("soxi", {"-D", ws.file("s.mp3")}).trimmed().toDouble();
  EXPECT_GT(seconds, 1.5);
  EXPECT_LT(seconds, 6.0);

  // Up to the cloud's limit of 5120 bytes of text.
  const std::string full = std::string(5116, ' ') + "hola";
  auto large = Post("/v1/synthesize?voice=es-ES_EnriqueV3Voice",
                    R"({"text":")" + full + R"("})", "application/json", mp3);
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 200) << large->body.substr(0, 200);
  EXPECT_GT(large->body.size(), 1000u);
}

TEST_F(ServiceWire, SynthesisFaultsGetTheSpeechErrors) {
  // The cloud's limit and its very words; escapes count as the characters
  // they stand for.
  const std::string over(5121, 'a');
  std::string escaped;
  for (int i = 0; i < 5121; ++i)
    escaped += "\\u00e9";
  struct Case {
    const char *name;
    std::string query;
    std::string body;
    std::string accept;
    int status;
    std::string description;
    std::string message;
  } cases[] = {
      {"text over the limit", "?voice=es-ES_EnriqueV3Voice",
       R"({"text":")" + over + R"("})", "audio/mp3", 400, "Bad Request",
       "Payload length 5121 exceeds the payload limit 5120 bytes."},
      {"escaped text over the limit", "?voice=es-ES_EnriqueV3Voice",
       R"({"text":")" + escaped + R"("})", "audio/mp3", 400, "Bad Request",
       "Payload length 10242 exceeds the payload limit 5120 bytes."},
      {"broken JSON", "?voice=es-ES_EnriqueV3Voice", R"({"text":"hola)",
       "audio/mp3", 400, "Bad Request", "Invalid JSON input"},
      {"no text", "?voice=es-ES_EnriqueV3Voice", R"({"words":"hola"})",
       "audio/mp3", 400, "Bad Request", "Required parameter 'text' is missing"},
      {"blank text", "?voice=es-ES_EnriqueV3Voice", R"({"text":"  "})",
       "audio/mp3", 400, "Bad Request", "The text to synthesize is empty"},
      {"unknown voice", "?voice=es-ES_NobodyVoice", R"({"text":"hola"})",
       "audio/mp3", 404, "Not Found", "Model es-ES_NobodyVoice not found"},
      {"other format", "?voice=es-ES_EnriqueV3Voice", R"({"text":"hola"})",
       "audio/wav", 406, "Not Acceptable", "Unsupported accept type audio/wav"},
  };
  for (const auto &c : cases) {
    auto res = Post("/v1/synthesize" + c.query, c.body, "application/json",
                    {{"Accept", c.accept}});
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
    EXPECT_EQ(res->body, SpeechError(c.status, c.description, c.message))
        << c.name;
  }
}

// The program's own transport: curl with the headers and bodies it sends.
TEST_F(ServiceWire, CurlRequestsAsTheProgramSendsThem) {
  ScopedWorkspace ws;
  // curl's -u sends this user:key pair as Basic authorization, as the suite's client does.
  const QString user = QString::fromStdString("apikey:" + service_->key());
  const QString base = service_->url();
  const QByteArray translated =
      RunTool("curl", {"-s", "-u", user, "-X", "POST", "--header",
                       "Content-Type:application/json", "--data",
                       R"({"text": ["good morning"], "model_id":"en-es"})",
                       base + "/v3/translate?version=2018-05-01"});
  // Even through curl the body matches byte for byte: 2 words and 12 characters for "good
  // morning".
  EXPECT_EQ(translated.toStdString(),
            "{\n  \"translations\" : [ {\n    \"translation\" : \"Buenos "
            "días\"\n  } ],\n  \"word_count\" : 2,\n  \"character_count\" : "
            "12\n}");
  // --output writes the MP3 into the workspace, so only the file's size is checked.
  RunTool("curl",
          {"-s", "-u", user, "-X", "POST", "--header",
           "Content-Type:application/json", "--header", "Accept: audio/mp3",
           "--data", R"({"text":"hola"})", "--output", ws.file("message.mp3"),
           base + "/v1/synthesize?voice=es-ES_EnriqueV3Voice"});
  EXPECT_GT(ReadFile(ws.file("message.mp3")).size(), 1000);
  // --data-binary with "@" sends the file's bytes unchanged, which the FLAC needs.
  const QByteArray recognized =
      RunTool("curl", {"-s", "-u", user, "-X", "POST", "--header",
                       "Content-Type: audio/flac", "--data-binary",
                       "@" + BuildDir() + "/test.flac",
                       base + "/v1/recognize?model=en-US_NarrowbandModel%20"});
  EXPECT_EQ(ReadResults(recognized.toStdString()).size(), 1u)
      << recognized.toStdString();
  // A wrong key through curl must get the same 401 body as through the test client.
  const QByteArray refused =
      RunTool("curl", {"-s", "-u", "apikey:wrong", "-X", "POST", "--data", "x",
                       base + "/v3/translate?version=2018-05-01"});
  EXPECT_EQ(refused.toStdString(), kUnauthorized);
}

TEST_F(ServiceWire, FiftyConcurrentRequestsAreAllAnswered) {
  // One copy of the recording, read by all 50 threads and never changed.
  const std::string flac = TestFlac();
  // wrong counts failures across threads; failures[i] is written only by thread i, so the vector
  // needs no lock.
  std::atomic<int> wrong{0};
  std::vector<std::string> failures(50);
  std::vector<std::thread> threads;
  for (int i = 0; i < 50; ++i) {
    // i is copied into each lambda so each thread keeps its own number; the rest is captured by
    // reference and lives until the joins below.
    threads.emplace_back([&, i] {
      auto client = service_->client();
      std::string problem;
      std::string lastError;
      // note keeps why the last request failed, the client's error or the status, for the failure
      // message.
      const auto note = [&lastError](const httplib::Result &r) {
        if (!r)
          lastError = " (" + httplib::to_string(r.error()) + ")";
        else
          lastError = " (status " + std::to_string(r->status) + ")";
      };
      // i % 5 spreads the 50 threads over five kinds of request, ten of each: recognition,
      // translation, synthesis, refused audio and a request with no key.
      switch (i % 5) {
      case 0: {
        auto r = client->Post("/v1/recognize", flac, "audio/flac");
        note(r);
        if (!r || r->status != 200 || ReadResults(r->body).size() != 1 ||
            r->body != RecognitionLayout(ReadResults(r->body)))
          problem = "recognize";
        break;
      }
      case 1: {
        auto r = client->Post(
            "/v3/translate?version=2018-05-01",
            R"({"text": ["it is going to rain tomorrow"], "model_id":"en-es"})",
            "application/json");
        note(r);
        if (!r || r->status != 200 ||
            r->body.find("\"translation\" : \"Va a llover mañana\"") ==
                std::string::npos)
          problem = "translate";
        break;
      }
      case 2: {
        auto r = client->Post("/v1/synthesize?voice=es-ES_EnriqueV3Voice",
                              {{"Accept", "audio/mp3"}},
                              R"({"text":"Va a llover mañana."})",
                              "application/json");
        note(r);
        if (!r || r->status != 200 || r->body.size() < 1000)
          problem = "synthesize";
        break;
      }
      case 3: {
        auto r = client->Post("/v1/recognize", "fLaC" + std::string(500, 'z'),
                              "audio/flac");
        note(r);
        if (!r || r->status != 400 ||
            r->body.find("unable to transcode") == std::string::npos)
          problem = "garbage audio";
        break;
      }
      default: {
        // A client with no key, unlike service_->client(), so the answer must be the 401 body.
        httplib::Client stranger("127.0.0.1", service_->port());
        auto r = stranger.Post("/v3/translate", "{}", "application/json");
        note(r);
        if (!r || r->status != 401 || r->body != kUnauthorized)
          problem = "no key";
      }
      }
      if (!problem.empty()) {
        failures[i] = problem + lastError;
        ++wrong;
      }
    });
  }
  for (auto &t : threads)
    t.join();
  for (int i = 0; i < 50; ++i)
    EXPECT_TRUE(failures[i].empty()) << "request " << i << ": " << failures[i];
  EXPECT_EQ(wrong, 0);
  // The service must still be running after all 50 requests.
  EXPECT_TRUE(service_->running());
}

// Uploads go to a file in TMPDIR: when none can be made there, the client
// is told why, in the Speech to Text layout.
TEST(ServiceStartup, AnUploadThatCannotBeStoredSaysWhy) {
  ScopedWorkspace ws;
  // A path in the workspace that is never created, so no file can be made there.
  const QString missing = ws.file("gone");
  const QByteArray oldTmp = qgetenv("TMPDIR");
  // TMPDIR is changed only around starting the service and put back before any ASSERT can leave
  // the test with it changed.
  qputenv("TMPDIR", missing.toUtf8());
  ServiceProcess service;
  // isNull tells an unset variable from an empty one, so an unset TMPDIR is unset again rather
  // than left empty.
  if (oldTmp.isNull())
    qunsetenv("TMPDIR");
  else
    qputenv("TMPDIR", oldTmp);
  ASSERT_TRUE(service.ready()) << service.firstLine().toStdString();
  // Twice on one connection: the unstored body is still read, never taken
  // for the next request.
  auto client = service.client();
  // Keep-alive makes both requests use one connection, so a body left unread would be taken as the
  // start of the second request.
  client->set_keep_alive(true);
  const std::string flac = ReadFile(BuildDir() + "/test.flac").toStdString();
  for (int i = 0; i < 2; ++i) {
    auto res = client->Post("/v1/recognize", flac, "audio/flac");
    ASSERT_TRUE(res) << i;
    EXPECT_EQ(res->status, 500) << i;
    EXPECT_EQ(res->body, SpeechError(500, "Internal Server Error",
                                     "The service cannot make a file in " +
                                         missing.toStdString() +
                                         ": No such file or directory."))
        << i;
  }
  // The service must still stop cleanly after refusing the uploads.
  EXPECT_TRUE(service.stop());
  // Its request log: the two requests and nothing made of their bodies.
  const QString log = QString::fromUtf8(service.errors());
  QStringList requests;
  // Request log lines are told from other stderr lines by a leading date.
  for (const QString &line : log.split('\n', Qt::SkipEmptyParts)) {
    if (line.contains(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT")))
      requests << line;
  }
  // Exactly two log lines: no part of either body was read as a request of its own.
  ASSERT_EQ(requests.size(), 2) << log.toStdString();
  for (const QString &line : requests)
    EXPECT_TRUE(line.contains(" POST /v1/recognize 500 "))
        << line.toStdString();
}

TEST(ServiceStartup, RefusesToStartWithoutAKey) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The key is removed from a copy of the system environment, so only this child runs without it.
  env.remove("PARLAVENT_SERVICES_KEY");
  p.setProcessEnvironment(env);
  // Port 0 leaves nothing else to refuse, so the missing key is the only reason for exit code 2.
  p.start(ServicesProgram(), {"--port", "0"});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 2);
  EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
  EXPECT_TRUE(p.readAllStandardError().contains("PARLAVENT_SERVICES_KEY"));
}

TEST(ServiceStartup, PrintsOneAddressLineNeverTheKeyAndStopsOnSignals) {
  // A fresh service for each signal, since stop ends it.
  for (const int signal : {SIGINT, SIGTERM}) {
    ServiceProcess service({"--host", "127.0.0.1"});
    ASSERT_TRUE(service.ready()) << service.firstLine().toStdString();
    // The first output line is the address line with the URL and nothing more, so the key cannot
    // be in it.
    EXPECT_EQ(service.firstLine(),
              QString("parlavent-services listening on %1").arg(service.url()));
    auto res = service.client()->Post("/v3/translate",
                                      R"({"text": ["yes"], )"
                                      R"("model_id":"en-es"})",
                                      "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(service.stop(signal)) << "signal " << signal;
    // After a full request and a stop, the key must not appear anywhere in stderr.
    EXPECT_FALSE(service.errors().contains(service.key().c_str()));
  }
}

} // namespace
