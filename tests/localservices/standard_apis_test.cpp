// The real parlavent-services on loopback, spoken to through the standard
// APIs beside Watson's: OpenAI's audio routes, LibreTranslate's and the
// lists and word times Watson's own client libraries ask for. Each API's
// key, its error layout, every answer format, and times that fit the
// recording.
#include "engine/service_commands.h"
#include "localservices/multipart_form.h"
#include "tests/localservices/service_process.h"
#include "tests/localservices/service_requests.h"
#include "tests/support/test_env.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

using namespace parlavent::test;
using nlohmann::json;

namespace {

// The boundary Form and FormType use unless a test passes another; body and Content-Type must name
// the same one.
const std::string kBoundary = "----parlavent-form-7MA4YWxkTrZu0gW";

struct Field {
  std::string name;
  std::string value;
  // file marks a part sent as an upload, with a filename and its own Content-Type.
  bool file = false;
};

// A multipart/form-data body as clients write it.
std::string Form(const std::vector<Field> &fields,
                 const std::string &boundary = kBoundary) {
  std::string body;
  for (const Field &f : fields) {
    // Each part: a delimiter line, headers ending in CRLF, a blank line, the value, then CRLF
    // before the next delimiter.
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
            f.name + "\"";
    if (f.file)
      body += "; filename=\"../../etc/recording.flac\"\r\n"
              "Content-Type: audio/flac";
    body += "\r\n\r\n" + f.value + "\r\n";
  }
  // The closing delimiter is the boundary with "--" after it.
  return body + "--" + boundary + "--\r\n";
}

std::string FormType(const std::string &boundary = kBoundary) {
  return "multipart/form-data; boundary=" + boundary;
}

std::string TestFlac() {
  return ReadFile(BuildDir() + "/test.flac").toStdString();
}

// Start and end of each stretch are in order, within the recording, and
// each starts where or after the one before it starts.
void ExpectPlausibleTimes(const std::vector<std::pair<double, double>> &times,
                          double duration, const std::string &label) {
  // An empty list fails, so a missing segment or word list is never passed as plausible.
  ASSERT_FALSE(times.empty()) << label;
  double previous = 0.0;
  for (const auto &[start, end] : times) {
    EXPECT_GE(start, previous) << label;
    EXPECT_LE(start, end) << label;
    // 10 ms of slack over the duration allows for rounding of the last end.
    EXPECT_LE(end, duration + 0.01) << label;
    // Each start is compared with the previous start, not its end, so overlap is allowed here; the
    // segment check below forbids it on its own.
    previous = start;
  }
}

// "00:00:01,230" (or with a '.') to seconds.
double SubtitleSeconds(const QString &text) {
  // Splitting on ':', ',' or '.' gives hours, minutes, seconds and milliseconds: "00:00:01,230" is
  // 0 × 3600 + 0 × 60 + 1 + 230 / 1000 = 1.23 s.
  const auto parts = text.split(QRegularExpression("[:,.]"));
  return parts[0].toInt() * 3600 + parts[1].toInt() * 60 + parts[2].toInt() +
         parts[3].toInt() / 1000.0;
}

class StandardApis : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    service_ = new ServiceProcess();
    ASSERT_TRUE(service_->ready()) << service_->firstLine().toStdString();
    // The workspace only lives during setup; the recording's bytes are kept in twice_ for every
    // test.
    ScopedWorkspace ws;
    const QString test = BuildDir() + "/test.flac";
    // The test recording twice with two seconds' pause after each.
    twice_ = Flac(ws, {test}, "twice.flac", {"pad", "0", "2", "repeat", "1"});
  }
  static void TearDownTestSuite() {
    EXPECT_TRUE(service_->stop()) << service_->errors().toStdString();
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(service_ && service_->ready()); }

  // A client that sends `authorization` as it is (none when empty).
  static httplib::Result Send(const std::string &method,
                              const std::string &path,
                              const std::string &authorization,
                              const std::string &body = {},
                              const std::string &type = {}) {
    httplib::Client client("127.0.0.1", service_->port());
    // Reads wait up to StallSecondsLimit seconds, so a long transcription is not cut off sooner.
    client.set_read_timeout(parlavent::StallSecondsLimit, 0);
    httplib::Headers headers;
    if (!authorization.empty())
      headers.emplace("Authorization", authorization);
    // Only GET and POST are used; any other method is sent as a POST.
    if (method == "GET")
      return client.Get(path.c_str(), headers);
    return client.Post(path.c_str(), headers, body, type.c_str());
  }
  // Bearer is how the OpenAi routes take the key; Basic sends "apikey:" and the key, as the Watson
  // routes take it.
  static std::string Bearer() { return "Bearer " + service_->key(); }
  static std::string Basic() {
    return "Basic " + QByteArray::fromStdString("apikey:" + service_->key())
                          .toBase64()
                          .toStdString();
  }
  static httplib::Result Transcribe(const std::vector<Field> &fields) {
    return Send("POST", "/v1/audio/transcriptions", Bearer(), Form(fields),
                FormType());
  }
  static httplib::Result Speak(const json &request) {
    return Send("POST", "/v1/audio/speech", Bearer(), request.dump(),
                "application/json");
  }
  static httplib::Result Translate(const std::string &body,
                                   const std::string &type) {
    // No Authorization header: this route takes its key as api_key in the request itself.
    return Send("POST", "/translate", "", body, type);
  }

  static ServiceProcess *service_;
  static std::string twice_;
};

ServiceProcess *StandardApis::service_ = nullptr;
std::string StandardApis::twice_;

TEST_F(StandardApis, EachApiTakesTheKeyItsOwnWay) {
  const std::string wrongBearer = "Bearer " + service_->key() + "x";
  const std::string speech =
      json{{"model", "tts-1"}, {"input", "Hola"}, {"voice", "alloy"}}.dump();
  const std::string form = Form({{"file", TestFlac(), true}});
  const auto translation = [](const std::string &key) {
    json request = {{"q", "Hello"}, {"source", "en"}, {"target", "es"}};
    if (!key.empty())
      request["api_key"] = key;
    return request.dump();
  };
  // Any checks only the status; the other values name the error body expected.
  enum Layout { OpenAi, Watson, Libre, Any };
  // Basic also works on the transcription route, a right Bearer on /v1/voices is refused in the
  // Watson layout, and /v1/models answers no header in the Watson layout but a wrong Bearer in the
  // OpenAi one; a Basic header does not help /translate when api_key is wrong.
  struct Case {
    std::string method, path, authorization, body, type;
    int status;
    Layout layout;
  } cases[] = {
      {"POST", "/v1/audio/transcriptions", "", form, FormType(), 401, OpenAi},
      {"POST", "/v1/audio/transcriptions", wrongBearer, form, FormType(), 401,
       OpenAi},
      {"POST", "/v1/audio/transcriptions", Basic(), form, FormType(), 200, Any},
      {"POST", "/v1/audio/speech", wrongBearer, speech, "application/json", 401,
       OpenAi},
      {"POST", "/v1/audio/speech", Bearer(), speech, "application/json", 200,
       Any},
      {"GET", "/v1/models", "", "", "", 401, Watson},
      {"GET", "/v1/models", wrongBearer, "", "", 401, OpenAi},
      {"GET", "/v1/voices", Bearer(), "", "", 401, Watson},
      {"GET", "/v3/models", "", "", "", 401, Watson},
      {"POST", "/translate", "", translation(""), "application/json", 403,
       Libre},
      {"POST", "/translate", Basic(), translation(service_->key() + "x"),
       "application/json", 403, Libre},
      {"POST", "/translate", "", translation(service_->key()),
       "application/json", 200, Any},
      // LibreTranslate's list of languages is open, as LibreTranslate's is.
      {"GET", "/languages", "", "", "", 200, Any},
  };
  for (const auto &c : cases) {
    const std::string label = c.method + " " + c.path + " " + c.authorization;
    auto res = Send(c.method, c.path, c.authorization, c.body, c.type);
    ASSERT_TRUE(res) << label;
    EXPECT_EQ(res->status, c.status) << label << ": " << res->body;
    if (c.layout == Any)
      continue;
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    // Parsed without exceptions, so a body that is not JSON fails the checks below instead of
    // ending the test.
    const json body = json::parse(res->body, nullptr, false);
    if (c.layout == Watson) {
      // Compared as text, as the Watson body has its own spacing.
      EXPECT_EQ(res->body, R"({"code":401, "error": "Unauthorized"})");
    } else if (c.layout == Libre) {
      EXPECT_EQ(body, json({{"error", "Invalid API key"}})) << label;
    } else {
      // OpenAi errors must carry message, type, param and code; only message and type have their
      // values checked.
      ASSERT_TRUE(body.contains("error")) << res->body;
      const json &error = body["error"];
      EXPECT_TRUE(error["message"].is_string()) << label;
      EXPECT_EQ(error["type"], "invalid_request_error") << label;
      EXPECT_TRUE(error.contains("param") && error.contains("code")) << label;
    }
  }
}

TEST_F(StandardApis, TranscriptionAnswersEveryFormatWithTheRecordingsTimes) {
  const std::string said = "hello this is a short test of the speech service";
  const std::string whole = said + " " + said;
  // Two copies of 3.745 s, each followed by 2 s of padding: 2 × 5.745 = 11.49 s.
  const double duration = 2 * (3.745 + 2.0);
  // (start, end, text) of each segment, as verbose_json gave them; the
  // subtitles must show the same.
  std::vector<std::tuple<double, double, std::string>> segments;
  // The formats run in order, and verbose_json comes before srt and vtt, so segments is filled
  // before the subtitle cues are compared with it.
  for (const std::string format :
       {"", "json", "verbose_json", "text", "srt", "vtt"}) {
    std::vector<Field> fields = {
        {"file", twice_, true}, {"model", "whisper-1"}, {"language", "en"}};
    if (!format.empty())
      fields.push_back({"response_format", format});
    if (format == "verbose_json") {
      // Both granularities are asked for, so the answer carries words as well as segments.
      fields.push_back({"timestamp_granularities[]", "word"});
      fields.push_back({"timestamp_granularities[]", "segment"});
    }
    auto res = Transcribe(fields);
    ASSERT_TRUE(res) << format;
    ASSERT_EQ(res->status, 200) << format << ": " << res->body;
    const QString text = QString::fromStdString(res->body);
    if (format.empty() || format == "json") {
      EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
      // No format and "json" both give only {"text": ...}.
      EXPECT_EQ(json::parse(res->body), json({{"text", whole}}));
    } else if (format == "verbose_json") {
      const json body = json::parse(res->body);
      EXPECT_EQ(body["task"], "transcribe");
      EXPECT_EQ(body["language"], "english");
      EXPECT_NEAR(body["duration"].get<double>(), duration, 0.05);
      EXPECT_EQ(body["text"], whole);
      std::vector<std::pair<double, double>> times;
      std::string joined;
      for (const auto &segment : body["segments"]) {
        // Segment ids count up from 0, checked against how many were collected so far.
        EXPECT_EQ(segment["id"], segments.size());
        segments.emplace_back(segment["start"], segment["end"],
                              segment["text"]);
        times.emplace_back(segment["start"], segment["end"]);
        joined +=
            (joined.empty() ? "" : " ") + segment["text"].get<std::string>();
      }
      EXPECT_EQ(joined, whole);
      ExpectPlausibleTimes(times, duration, "segments");
      // Segments must not overlap: each starts at or after the previous one ends.
      for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i].first, times[i - 1].second) << "overlap";
      const json &words = body["words"];
      // 20 words: the sentence has 10, said twice.
      ASSERT_EQ(words.size(), 20u) << res->body;
      times.clear();
      for (const auto &w : words)
        times.emplace_back(w["start"], w["end"]);
      ExpectPlausibleTimes(times, duration, "words");
      // The second saying is heard where it was said, after the pause.
      EXPECT_EQ(words[10]["word"], "hello");
      // Word 10, the first of the second saying, starts after 3.745 + 2.0 = 5.745 s, and word 9
      // ends inside the first copy.
      EXPECT_GT(times[10].first, 3.745 + 2.0);
      EXPECT_LT(times[9].second, 3.745);
    } else if (format == "text") {
      EXPECT_EQ(res->get_header_value("Content-Type"),
                "text/plain; charset=utf-8");
      // Plain text is the whole transcript with one trailing newline.
      EXPECT_EQ(res->body, whole + "\n");
    } else {
      // Numbered cues for SubRip, a header for WebVTT; the segments' times.
      const QString mark = format == "srt" ? "," : "\\.";
      // The cue number is optional, so one pattern reads both formats; every cue must end with a
      // blank line.
      const QRegularExpression cue(
          QString("(?:(\\d+)\\n)?(\\d\\d:\\d\\d:\\d\\d%1\\d{3}) --> "
                  "(\\d\\d:\\d\\d:\\d\\d%1\\d{3})\\n([^\\n]+)\\n\\n")
              .arg(mark));
      EXPECT_EQ(text.startsWith("WEBVTT\n\n"), format == "vtt") << res->body;
      std::vector<std::tuple<double, double, std::string>> cues;
      for (auto it = cue.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        if (format == "srt") {
          // SubRip cues are numbered from 1 in order.
          EXPECT_EQ(m.captured(1).toUInt(), cues.size() + 1);
        }
        cues.emplace_back(SubtitleSeconds(m.captured(2)),
                          SubtitleSeconds(m.captured(3)),
                          m.captured(4).toStdString());
      }
      // Cues must match segments in number, times within 0.0011 s since subtitles keep only
      // milliseconds, and text.
      ASSERT_EQ(cues.size(), segments.size()) << res->body;
      for (std::size_t i = 0; i < cues.size(); ++i) {
        EXPECT_NEAR(std::get<0>(cues[i]), std::get<0>(segments[i]), 0.0011);
        EXPECT_NEAR(std::get<1>(cues[i]), std::get<1>(segments[i]), 0.0011);
        EXPECT_EQ(std::get<2>(cues[i]), std::get<2>(segments[i]));
      }
    }
  }
}

TEST_F(StandardApis, TranscriptionFaultsGetOpenAisErrors) {
  const std::string flac = TestFlac();
  // A closing delimiter alone, to end the hand-written "no name" body.
  const std::string closed = "--" + kBoundary + "--\r\n";
  // param names the field blamed; broken forms, a body that is not a form, and a form over 26 MiB,
  // refused while it arrives, blame none, so their param is null.
  struct Case {
    std::string label, body, type;
    int status;
    std::string param; // empty: null
  } cases[] = {
      {"Spanish", Form({{"file", flac, true}, {"language", "es"}}), FormType(),
       400, "language"},
      {"xml", Form({{"file", flac, true}, {"response_format", "xml"}}),
       FormType(), 400, "response_format"},
      {"no file part", Form({{"model", "whisper-1"}}), FormType(), 400, "file"},
      {"file as a field", Form({{"file", flac}}), FormType(), 400, "file"},
      {"not audio", Form({{"file", std::string(5000, 'x'), true}}), FormType(),
       400, "file"},
      {"no boundary", Form({{"file", flac, true}}), "multipart/form-data", 400,
       ""},
      {"not a form", flac, "audio/flac", 400, ""},
      {"other boundary", Form({{"file", flac, true}}, "other"), FormType(), 400,
       ""},
      {"no closing boundary",
       Form({{"file", flac, true}}).substr(0, flac.size() / 2), FormType(), 400,
       ""},
      {"no name",
       "--" + kBoundary + "\r\nContent-Disposition: form-data\r\n\r\nx\r\n" +
           closed,
       FormType(), 400, ""},
      {"no headers end",
       "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"" +
           std::string(20000, ' '),
       FormType(), 400, ""},
      {"over 25 MiB",
       Form({{"file", std::string(25 * 1024 * 1024 + 1, 'f'), true}}),
       FormType(), 413, "file"},
      // Past the most a form may weigh: refused as it comes.
      {"over 26 MiB",
       Form({{"file", std::string(26 * 1024 * 1024 + 1, 'f'), true}}),
       FormType(), 413, ""},
  };
  for (const auto &c : cases) {
    auto res =
        Send("POST", "/v1/audio/transcriptions", Bearer(), c.body, c.type);
    ASSERT_TRUE(res) << c.label;
    EXPECT_EQ(res->status, c.status) << c.label << ": " << res->body;
    const json body = json::parse(res->body, nullptr, false);
    ASSERT_TRUE(body.contains("error")) << c.label << ": " << res->body;
    EXPECT_TRUE(body["error"]["message"].is_string()) << c.label;
    // json(nullptr) is the null expected when a case names no param.
    EXPECT_EQ(body["error"]["param"],
              c.param.empty() ? json(nullptr) : json(c.param))
        << c.label;
  }
}

TEST_F(StandardApis, SpeechAnswersMp3OrWavAndRefusesWhatItCannotSay) {
  auto mp3 =
      Speak({{"model", "tts-1"}, {"input", "Hola, mundo"}, {"voice", "alloy"}});
  ASSERT_TRUE(mp3);
  ASSERT_EQ(mp3->status, 200) << mp3->body;
  EXPECT_EQ(mp3->get_header_value("Content-Type"), "audio/mpeg");
  ASSERT_GT(mp3->body.size(), 1000u);
  // The first byte must be 0xFF, so the body starts with an MP3 frame rather than a header.
  EXPECT_EQ(static_cast<unsigned char>(mp3->body[0]), 0xFFu); // frame sync

  auto wav = Speak({{"model", "tts-1-hd"},
                    {"input", "Hola, mundo"},
                    {"voice", "nova"},
                    {"response_format", "wav"}});
  ASSERT_TRUE(wav);
  ASSERT_EQ(wav->status, 200) << wav->body;
  EXPECT_EQ(wav->get_header_value("Content-Type"), "audio/wav");
  // "RIFF" at byte 0 and "WAVE" at byte 8 are the WAV header's markers.
  EXPECT_EQ(wav->body.substr(0, 4), "RIFF");
  EXPECT_EQ(wav->body.substr(8, 4), "WAVE");
  // Twice as fast is shorter.
  auto fast = Speak({{"input", "Hola, mundo"},
                     {"voice", "nova"},
                     {"response_format", "wav"},
                     {"speed", 2.0}});
  ASSERT_TRUE(fast);
  ASSERT_EQ(fast->status, 200) << fast->body;
  // At speed 2 the WAV must be under three quarters of the normal one's size.
  EXPECT_LT(fast->body.size(), wav->body.size() * 3 / 4);

  struct Case {
    // All cases are 400: 4096 'a' and a two-byte ñ make 4097 characters, the rest lack input, ask
    // for opus, set speed 5, or are not JSON.
    std::string label, body, param;
  } cases[] = {
      {"4097 characters",
       json{{"input", std::string(4096, 'a') + "\xc3\xb1"}}.dump(), "input"},
      {"no input", json{{"voice", "alloy"}}.dump(), "input"},
      {"opus", json{{"input", "Hola"}, {"response_format", "opus"}}.dump(),
       "response_format"},
      {"speed 5", json{{"input", "Hola"}, {"speed", 5}}.dump(), "speed"},
      {"not JSON", "{\"input\": ", ""},
  };
  for (const auto &c : cases) {
    auto res =
        Send("POST", "/v1/audio/speech", Bearer(), c.body, "application/json");
    ASSERT_TRUE(res) << c.label;
    EXPECT_EQ(res->status, 400) << c.label << ": " << res->body;
    const json body = json::parse(res->body, nullptr, false);
    EXPECT_EQ(body["error"]["param"],
              c.param.empty() ? json(nullptr) : json(c.param))
        << c.label << ": " << res->body;
  }
}

TEST_F(StandardApis, ModelsAreListedInTheShapeOfTheKeysApi) {
  // Which list is answered depends on the scheme: Bearer gives the OpenAi list, Basic the Watson
  // one.
  auto openai = Send("GET", "/v1/models", Bearer());
  ASSERT_TRUE(openai);
  ASSERT_EQ(openai->status, 200);
  const json list = json::parse(openai->body);
  EXPECT_EQ(list["object"], "list");
  std::vector<std::string> ids;
  for (const auto &m : list["data"]) {
    EXPECT_EQ(m["object"], "model");
    EXPECT_TRUE(m["created"].is_number_integer());
    EXPECT_TRUE(m["owned_by"].is_string());
    ids.push_back(m["id"]);
  }
  // The ids are compared as a list, so their order matters.
  EXPECT_EQ(ids, (std::vector<std::string>{"whisper-1", "tts-1",
                                           "pocketsphinx-en-us", "espeak-ng"}));

  auto whisper = Send("GET", "/v1/models/whisper-1", Bearer());
  ASSERT_TRUE(whisper);
  // A single model's answer equals its entry in the list.
  EXPECT_EQ(json::parse(whisper->body), list["data"][0]);
  auto missing = Send("GET", "/v1/models/gpt-9", Bearer());
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  // An unknown model is a 404 that blames "model".
  EXPECT_EQ(json::parse(missing->body)["error"]["param"], "model");

  auto watson = Send("GET", "/v1/models", Basic());
  ASSERT_TRUE(watson);
  ASSERT_EQ(watson->status, 200);
  const json models = json::parse(watson->body)["models"];
  ASSERT_FALSE(models.empty());
  EXPECT_EQ(models[0]["name"], "en-US_BroadbandModel");
  EXPECT_EQ(models[0]["rate"], 16000);
  auto one = Send("GET", "/v1/models/en-US_BroadbandModel", Basic());
  ASSERT_TRUE(one);
  EXPECT_EQ(json::parse(one->body), models[0]);

  auto voices = Send("GET", "/v1/voices", Basic());
  ASSERT_TRUE(voices);
  ASSERT_EQ(voices->status, 200);
  std::vector<std::string> names;
  const json voiceList = json::parse(voices->body)["voices"];
  for (const auto &v : voiceList)
    names.push_back(v["name"]);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "es-ES_EnriqueV3Voice");
  auto unknown = Send("GET", "/v1/voices/xx-XX_NobodyVoice", Basic());
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);

  auto pairs = Send("GET", "/v3/models?version=2018-05-01", Basic());
  ASSERT_TRUE(pairs);
  ASSERT_EQ(pairs->status, 200);
  const json pair = json::parse(pairs->body)["models"][0];
  EXPECT_EQ(pair["model_id"], "en-es");
  EXPECT_EQ(pair["source"], "en");
  EXPECT_EQ(pair["target"], "es");

  auto languages = Send("GET", "/languages", "");
  ASSERT_TRUE(languages);
  // /languages answers without a key; its first entry is English with Spanish as its only target.
  EXPECT_EQ(json::parse(languages->body)[0],
            json({{"code", "en"}, {"name", "English"}, {"targets", {"es"}}}));
}

TEST_F(StandardApis, WatsonWordTimestampsWhenAsked) {
  auto res = Send("POST", "/v1/recognize?timestamps=true", Basic(), twice_,
                  "audio/flac");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const json results = json::parse(res->body)["results"];
  // Two results, one for each saying, split by the 2 s pause.
  ASSERT_EQ(results.size(), 2u) << res->body;
  std::vector<std::pair<double, double>> times;
  for (const auto &r : results) {
    const json &best = r["alternatives"][0];
    std::string words;
    for (const auto &t : best["timestamps"]) {
      // Each timestamp is [word, start, end].
      ASSERT_EQ(t.size(), 3u);
      // Words are joined each with a trailing space, the same shape as the transcript.
      words += t[0].get<std::string>() + " ";
      times.emplace_back(t[1], t[2]);
    }
    EXPECT_EQ(words, best["transcript"]);
  }
  ExpectPlausibleTimes(times, 2 * (3.745 + 2.0), "timestamps");
  // Asked as false, the answer has none, as before.
  auto plain = Send("POST", "/v1/recognize?timestamps=false", Basic(),
                    TestFlac(), "audio/flac");
  ASSERT_TRUE(plain);
  // Without timestamps=true the key "timestamps" must not appear anywhere.
  EXPECT_EQ(plain->body.find("timestamps"), std::string::npos);
}

TEST_F(StandardApis, LibreTranslateAnswersInItsOwnShape) {
  const std::string key = service_->key();
  // body adds the key to each request; the request is taken by value, so the caller's json is not
  // changed.
  const auto body = [&](json request) {
    request["api_key"] = key;
    return request.dump();
  };
  auto one = Translate(body({{"q", "Hello, world"},
                             {"source", "en"},
                             {"target", "es"},
                             {"format", "text"}}),
                       "application/json");
  ASSERT_TRUE(one);
  ASSERT_EQ(one->status, 200) << one->body;
  EXPECT_EQ(json::parse(one->body), json({{"translatedText", "Hola, mundo"}}));

  // A list keeps its order; auto says what it found.
  auto many = Translate(body({{"q", {"the dog", "Hello, world"}},
                              {"source", "auto"},
                              {"target", "es"}}),
                        "application/json");
  ASSERT_TRUE(many);
  ASSERT_EQ(many->status, 200) << many->body;
  const json answer = json::parse(many->body);
  EXPECT_EQ(answer["translatedText"], json({"El perro", "Hola, mundo"}));
  // One detectedLanguage entry for each text.
  EXPECT_EQ(answer["detectedLanguage"].size(), 2u);

  // A form as LibreTranslate's web page sends it; HTML keeps its tags.
  auto form = Translate("q=%3Cb%3EHello%3C%2Fb%3E%2C+world&source=en&target="
                        "es&format=html&api_key=" +
                            key,
                        "application/x-www-form-urlencoded");
  ASSERT_TRUE(form);
  ASSERT_EQ(form->status, 200) << form->body;
  const std::string html = json::parse(form->body)["translatedText"];
  EXPECT_EQ(html.rfind("<b>", 0), 0u) << html;
  EXPECT_NE(html.find("</b>"), std::string::npos) << html;

  // Each case must give 400 with one "error" string: a source other than en, a target other than
  // es, the md format, missing q or source, a q that is not text, and 51201 bytes, one over 50
  // KiB.
  struct Case {
    std::string label;
    json request;
  } cases[] = {
      {"French", {{"q", "x"}, {"source", "fr"}, {"target", "es"}}},
      {"German", {{"q", "x"}, {"source", "en"}, {"target", "de"}}},
      {"markdown",
       {{"q", "x"}, {"source", "en"}, {"target", "es"}, {"format", "md"}}},
      {"no q", {{"source", "en"}, {"target", "es"}}},
      {"no source", {{"q", "x"}, {"target", "es"}}},
      {"q a number", {{"q", {1}}, {"source", "en"}, {"target", "es"}}},
      {"too long",
       {{"q", std::string(51201, 'a')}, {"source", "en"}, {"target", "es"}}},
  };
  for (const auto &c : cases) {
    auto res = Translate(body(c.request), "application/json");
    ASSERT_TRUE(res) << c.label;
    EXPECT_EQ(res->status, 400) << c.label << ": " << res->body;
    const json error = json::parse(res->body, nullptr, false);
    EXPECT_EQ(error.size(), 1u) << c.label;
    EXPECT_TRUE(error["error"].is_string()) << c.label << ": " << res->body;
  }
  // A body with no key gets 400, not 403: it is read before the key is looked for.
  auto broken = Translate("{\"q\":", "application/json");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 400);
}

// The form reader on its own: what clients send passes, what is broken is
// told, and a file's name never matters.
TEST(FormParts, StrictReading) {
  using namespace parlavent::services;
  EXPECT_EQ(FormBoundary("multipart/form-data; boundary=abc"), "abc");
  // The media type and parameter names match in any case, no space is needed after ';', and a
  // quoted boundary may hold spaces and colons.
  EXPECT_EQ(FormBoundary("Multipart/Form-Data;boundary=\"a b:c\""), "a b:c");
  EXPECT_EQ(FormBoundary("multipart/form-data; charset=x; boundary=q1"), "q1");
  // Refused: no boundary, another multipart type, an empty or unclosed quoted boundary, and a
  // control byte.
  for (const char *bad :
       {"multipart/form-data", "multipart/mixed; boundary=a",
        "multipart/form-data; boundary=", "multipart/form-data; boundary=\"a",
        "multipart/form-data; boundary=a\x01"})
    EXPECT_FALSE(FormBoundary(bad)) << bad;

  // The second delimiter has trailing spaces, which are accepted; the file part holds "\r\n--x",
  // since "--x" is not the boundary, and the text after "--b--" is ignored.
  const std::string body =
      "--b\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nwhisper-1"
      "\r\n--b  \r\ncontent-disposition: form-data; name=\"file\"; "
      "filename=\"/etc/passwd\"\r\nContent-Type: audio/flac\r\n\r\n\r\n--x"
      "\r\n--b--\r\nepilogue";
  const MemoryBytes bytes(body);
  std::vector<FormPart> parts;
  std::string error;
  ASSERT_TRUE(ReadFormParts(bytes, "b", parts, error)) << error;
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].name, "model");
  EXPECT_FALSE(parts[0].isFile);
  EXPECT_EQ(PartText(bytes, parts[0], 100), "whisper-1");
  EXPECT_EQ(parts[1].name, "file");
  EXPECT_TRUE(parts[1].isFile);
  EXPECT_EQ(parts[1].contentType, "audio/flac");
  EXPECT_EQ(PartText(bytes, parts[1], 100), "\r\n--x");
  // The file part is 5 bytes, so a limit of 3 gives nothing.
  EXPECT_FALSE(PartText(bytes, parts[1], 3));
  // Reads are relative to the part's start: offset 2 gives "--", and 2 bytes from offset 4 would
  // pass the 5-byte end.
  const ByteRange file(bytes, parts[1].begin, parts[1].end);
  char c[2];
  ASSERT_TRUE(file.read(2, c, 2));
  EXPECT_EQ(std::string(c, 2), "--");
  EXPECT_FALSE(file.read(4, c, 2));

  // Each broken body: text before the first delimiter, no closing delimiter, a disposition other
  // than form-data, an unclosed name quote, and a first delimiter with more after the boundary.
  for (const std::string &broken :
       {std::string("preamble\r\n--b\r\nContent-Disposition: form-data; "
                    "name=\"a\"\r\n\r\nx\r\n--b--"),
        std::string("--b\r\nContent-Disposition: form-data; name=\"a\"\r\n"
                    "\r\nx\r\n--b"),
        std::string("--b\r\nContent-Disposition: attachment; name=\"a\"\r\n"
                    "\r\nx\r\n--b--"),
        std::string("--b\r\nContent-Disposition: form-data; name=\"a\r\n"
                    "\r\nx\r\n--b--"),
        std::string("--bX\r\nContent-Disposition: form-data; name=\"a\"\r\n"
                    "\r\nx\r\n--b--")}) {
    const MemoryBytes b(broken);
    // parts and error are reused across cases; each must fail with a message.
    EXPECT_FALSE(ReadFormParts(b, "b", parts, error)) << broken;
    EXPECT_FALSE(error.empty());
  }
}

} // namespace
