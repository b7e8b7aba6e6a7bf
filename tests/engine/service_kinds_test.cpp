/*
 * Tests how service kinds are chosen and how each kind's requests look on the wire. PlanServices
 * is driven straight from a field map through FixedCredentials, and PiecesFor and SentencePieces
 * are checked on sizes alone. The ServiceKinds fixture then runs the real curl against
 * LoopbackServices and inspects the requests it recorded. Each setting change is stored first and
 * then read into the run with run().setCredentials(StoredCredentials()), because the run keeps the
 * credentials it last read. TearDown fails any case that told or showed a message, so failures
 * must come back only in the returned answers.
 */
#include "engine/convert_file.h"
#include "engine/key_check.h"
#include "engine/recording_pieces.h"
#include "engine/service_credentials.h"
#include "engine/service_kinds.h"
#include "engine/speech_synthesis.h"
#include "engine/speech_text.h"
#include "engine/text_pieces.h"
#include "engine/tool_workspace.h"
#include "engine/translation.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/scripted_messages.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <map>

using namespace parlavent;
using namespace parlavent::test;

namespace {

using Fields = std::map<ServiceField, QString>;

// Answers from a fixed map and gives an empty QString for any field not in it, so each case lists
// only the fields it sets.
class FixedCredentials : public ServiceCredentials {
public:
  explicit FixedCredentials(Fields fields) : fields_(std::move(fields)) {}
  QString value(ServiceField field) const override {
    const auto found = fields_.find(field);
    return found == fields_.end() ? QString() : found->second;
  }

private:
  Fields fields_;
};

// Each row is a set of fields and the exact refusal expected, or no refusal when a plan should
// come out.
TEST(PlanServices, RefusesSettingsThatCannotWork) {
  struct Case {
    const char *name;
    Fields fields;
    const char *problem; // empty: a plan
  };
  const Case cases[] = {
      {"nothing set is Watson", {}, ""},
      {"any case and blanks",
       {{ServiceField::SpeechKind, " OpenAI "},
        {ServiceField::TranslatorKind, "DeepL"},
        {ServiceField::SynthesisKind, "openai"}},
       ""},
      {"unknown kind",
       {{ServiceField::TranslatorKind, "google"}},
       "the translator kind \"google\" is not one Parlavent speaks; choose one "
       "of: watson, libretranslate, deepl"},
      {"a translator kind for speech",
       {{ServiceField::SpeechKind, "deepl"}},
       "the speech to text kind \"deepl\" is not one Parlavent speaks; choose "
       "one of: watson, openai"},
      {"DeepL's URL for LibreTranslate",
       {{ServiceField::TranslatorKind, "libretranslate"},
        {ServiceField::TranslatorUrl, "https://api-free.deepl.com"}},
       "the translator URL is DeepL's, which speaks the DeepL API, but the "
       "translator kind is LibreTranslate; choose DeepL as its kind or give "
       "the URL of a LibreTranslate service"},
      {"OpenAI's URL for Watson speech",
       {{ServiceField::SpeechUrl, "https://api.openai.com/v1"}},
       "the speech to text URL is OpenAI's, which speaks the "
       "OpenAI-compatible API, but the speech to text kind is Watson; choose "
       "OpenAI-compatible as its kind or give the URL of a Watson service"},
      {"a DeepL key for LibreTranslate",
       {{ServiceField::TranslatorKind, "libretranslate"},
        {ServiceField::TranslatorKey, "0b7c-free:fx"},
        {ServiceField::TranslatorUrl, "http://127.0.0.1:5000"}},
       "the translator key ends in \":fx\", as DeepL API Free keys do, but the "
       "translator kind is LibreTranslate; choose DeepL as its kind, with the "
       "URL https://api-free.deepl.com"},
      {"a Free key at the Pro URL",
       {{ServiceField::TranslatorKind, "deepl"},
        {ServiceField::TranslatorKey, "0b7c:fx"},
        {ServiceField::TranslatorUrl, "https://api.deepl.com"}},
       "the translator key ends in \":fx\", so it is a DeepL API Free key, "
       "which works only at https://api-free.deepl.com; set that as the "
       "translator URL"},
      {"a Pro key at the Free URL",
       {{ServiceField::TranslatorKind, "deepl"},
        {ServiceField::TranslatorKey, "0b7c"},
        {ServiceField::TranslatorUrl, "https://api-free.deepl.com/v2"}},
       "the translator URL is DeepL API Free's, whose keys end in \":fx\"; a "
       "DeepL API Pro key works only at https://api.deepl.com"},
      {"a DeepL-compatible server elsewhere",
       {{ServiceField::TranslatorKind, "deepl"},
        {ServiceField::TranslatorKey, "0b7c:fx"},
        {ServiceField::TranslatorUrl, "http://127.0.0.1:1188"}},
       ""},
  };
  // A plan must exist exactly when no problem was reported; the two checks together rule out a
  // plan that also carries a problem text.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QString problem;
    // The refusal comes back through the pointer, not in the optional.
    const auto plan = PlanServices(FixedCredentials(c.fields), &problem);
    EXPECT_EQ(problem, QString::fromUtf8(c.problem));
    EXPECT_EQ(plan.has_value(), QByteArray(c.problem).isEmpty());
  }
  // With only a voice set, all three kinds fall back to Watson, yet the plan still carries the
  // OpenAI model defaults and a voice trimmed of its blanks.
  QString problem;
  const auto plan = PlanServices(
      FixedCredentials({{ServiceField::SynthesisVoice, " nova "}}), &problem);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->speechModel, "whisper-1");
  EXPECT_EQ(plan->synthesisModel, "tts-1");
  EXPECT_EQ(plan->synthesisVoice, "nova");
  EXPECT_EQ(plan->summary(), "speech to text: Watson; translator: Watson; "
                             "text to speech: Watson");
}

// Each kind's limits: when a recording is cut and how long its pieces are,
// and the texts' pieces.
TEST(ServiceLimits, EachKindGetsPiecesItTakes) {
  // The expected whole-file limit and piece length for a recording of the given size and duration.
  struct Case {
    ServiceKind kind;
    qint64 bytes;
    double seconds;
    qint64 wholeLimit;
    int pieceSeconds;
  };
  // 16 kHz mono FLAC is about 30 kB a second; stereo noise about 64 kB.
  const Case cases[] = {
      {ServiceKind::Watson, 110000000, 3600, 103500000, 450},
      {ServiceKind::OpenAi, 30000 * 1200, 1200, 25000000, 450},
      {ServiceKind::OpenAi, 64000 * 1200, 1200, 25000000, 312},
      {ServiceKind::OpenAi, 1000000000, 100, 25000000, 10},
  };
  // Watson's 110,000,000 bytes pass its 103,500,000 limit; for OpenAI, 30 kB a second gives 450 s
  // pieces, while 64 kB a second gives 312 s.
  for (const Case &c : cases) {
    const PieceRule rule = PiecesFor(c.kind, c.bytes, c.seconds);
    EXPECT_EQ(rule.wholeFileLimit, c.wholeLimit);
    EXPECT_EQ(rule.pieceSeconds, c.pieceSeconds);
    // A piece as dense as the whole file fits with room to spare.
    if (c.kind == ServiceKind::OpenAi && c.pieceSeconds > 10 &&
        c.pieceSeconds < 450) {
      // The bound is 81% of 25,000,000 bytes, which is 20,250,000; at 64,000 bytes a second, 312 s
      // make 19,968,000 bytes. The 10 s case is left out because at 10,000,000 bytes a second even
      // 10 s come to 100,000,000 bytes.
      EXPECT_LT(c.bytes / c.seconds * rule.pieceSeconds, 25000000 * 0.81);
    }
  }

  // OpenAI's 4,096 characters: two-byte characters count once.
  const QByteArray sentence("Ma\xc3\xb1"
                            "ana llueve. "); // 15 characters
  // Each sentence is 16 bytes but 15 characters. The loop stops at 1,250 sentences (20,000 bytes),
  // which is 18,750 characters; 273 sentences (4,095 characters) fit in a piece, so five pieces
  // result.
  QByteArray spanish;
  while (spanish.size() < 20000)
    spanish += sentence;
  const QList<QByteArray> pieces =
      SentencePieces(spanish, OpenAiSpeechPieceSize, PieceMeasure::Characters);
  ASSERT_EQ(pieces.size(), 5);
  // Joining the pieces gives back the text, so cutting neither drops nor adds bytes.
  EXPECT_EQ(pieces.join(), spanish);
  // The last piece holds only the remainder, so the fullness checks skip it.
  for (const QByteArray &piece : pieces.mid(0, pieces.size() - 1)) {
    const qsizetype characters = QString::fromUtf8(piece).toUcs4().size();
    EXPECT_LE(characters, 4096);
    // A piece can fall short of 4,096 by less than one 15-character sentence; 273 sentences give
    // 4,095.
    EXPECT_GT(characters, 4096 - 14); // as full as whole sentences allow
    EXPECT_TRUE(piece.endsWith(". "));
  }
}

// The real curl against each documented API on loopback: what arrives is
// checked byte for byte, and the key travels only where the API expects it.
class ServiceKinds : public ::testing::Test {
protected:
  // The stored key and the key the server demands are the same, so every call is authorized unless
  // a case changes one of them.
  void SetUp() override {
    StoreServiceSettings(server.url(), key);
    server.setKey(key);
    PrepareCurl(run());
  }
  // Both the run's recorded messages and any shown message must be empty, so expected failures
  // appear only in the returned answers.
  void TearDown() override {
    EXPECT_TRUE(told.messages().isEmpty())
        << told.messageTexts().join('\n').toStdString();
    EXPECT_TRUE(messages.shown().isEmpty());
  }
  // An empty kind is stored like any other value; going by PlanServices, unset means Watson.
  void setKinds(const QString &speech, const QString &translator,
                const QString &synthesis) {
    StoreServiceSetting("SpeechKind", speech);
    StoreServiceSetting("TranslatorKind", translator);
    StoreServiceSetting("SynthesisKind", synthesis);
    run().setCredentials(StoredCredentials());
  }
  RunContext &run() { return workspace.run(); }
  QString inWorkspace(const QString &name) const {
    return workspace.file(name);
  }
  // Starts with FLAC's "fLaC" marker followed by 600 patterned bytes; the server compares these
  // bytes exactly, so decodable audio is not needed.
  QString flac() {
    QByteArray audio("fLaC\x00\x00\x00\x22", 8);
    for (int i = 0; i < 600; ++i)
      audio += char(i * 7);
    return WriteFile(inWorkspace("message.flac"), audio);
  }

  // The double quote in the key makes every JSON body and header show whether the key is carried
  // intact.
  const QString key = QStringLiteral("sk-4f1d\"key");
  ScopedWorkspace workspace;
  RunRecorder told{workspace.run()};
  LoopbackServices server;
  ScriptedMessages messages;
};

TEST_F(ServiceKinds, OpenAiSpeechToTextSendsAFormWithABearerKey) {
  setKinds("openai", "", "");
  // Semicolons and at signs are special in curl's form fields; the check on the model part shows
  // this value arrives literally.
  StoreServiceSetting("SpeechModel", "distil;large@v3");
  // The URL is given with /v1/ and a trailing slash; the expected target shows the path is joined
  // without doubling either.
  StoreServiceSetting("URLID", server.url() + "/v1/");
  run().setCredentials(StoredCredentials());
  const QString audio = flac();

  const ServiceAnswer heard = Recognized(run(), audio);
  ASSERT_TRUE(heard.ok) << heard.reason.data();
  EXPECT_EQ(heard.text, " good morning today we will learn about the weather "
                        "it is going to rain tomorrow");
  const auto requests = server.requests(LoopbackServices::TranscriptionsPath);
  ASSERT_EQ(requests.size(), 1);
  const RecordedRequest &request = requests.first();
  EXPECT_EQ(request.target, "/v1/audio/transcriptions");
  EXPECT_EQ(request.header("Authorization"), "Bearer " + key.toUtf8());
  EXPECT_TRUE(request.header("Content-Type").startsWith("multipart/form-data"));
  // Exactly these four form parts, and no others such as a key part.
  EXPECT_EQ(
      request.parts.keys(),
      QList<QByteArray>({"file", "language", "model", "response_format"}));
  EXPECT_EQ(request.parts["file"].content, ReadFile(audio));
  EXPECT_EQ(request.parts["file"].fileName, "message.flac");
  EXPECT_EQ(request.parts["file"].contentType, "audio/flac");
  EXPECT_EQ(request.parts["model"].content, "distil;large@v3");
  EXPECT_EQ(request.parts["language"].content, "en");
  EXPECT_EQ(request.parts["response_format"].content, "verbose_json");

  // Whatever the file's name, curl sends that file, and the model is a
  // plain string, never a file to read.
  const QString awkward = inWorkspace(R"(a;type=text,"b\.flac)");
  // The copy's name holds a semicolon, comma, quote and backslash, all of which would change a
  // curl form file field if passed unescaped.
  QFile::copy(audio, awkward);
  // A model starting with "@" would make curl read a file if it were sent as a plain form value;
  // the model part must still be the literal string.
  StoreServiceSetting("SpeechModel", "@" + audio);
  run().setCredentials(StoredCredentials());
  ASSERT_TRUE(Recognized(run(), awkward).ok);
  const RecordedRequest sent =
      server.requests(LoopbackServices::TranscriptionsPath).last();
  EXPECT_EQ(sent.parts["file"].content, ReadFile(audio));
  EXPECT_EQ(sent.parts["file"].contentType, "audio/flac");
  EXPECT_EQ(sent.parts["model"].content, ("@" + audio).toUtf8());

  // A local server needs no key, and gets no header.
  StoreServiceSetting("SID", "");
  server.setKey(LoopbackServices::TranscriptionsPath, "");
  run().setCredentials(StoredCredentials());
  EXPECT_TRUE(Recognized(run(), audio).ok);
  EXPECT_EQ(server.requests(LoopbackServices::TranscriptionsPath)
                .last()
                .header("Authorization"),
            "");
}

// LibreTranslate takes its key as api_key inside the JSON body, with the quote escaped, and no
// Authorization header.
TEST_F(ServiceKinds, TranslatorsGetTheirOwnBodiesAndKeys) {
  setKinds("", "libretranslate", "");
  ServiceAnswer translated = Translated(run(), "Hello, \"world\"");
  ASSERT_TRUE(translated.ok) << translated.reason.data();
  EXPECT_EQ(translated.text, " es: Hello, \"world\"");
  RecordedRequest request =
      server.requests(LoopbackServices::LibreTranslatePath).last();
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("Authorization"), "");
  EXPECT_EQ(request.body, R"({"q":"Hello, \"world\"","source":"en",)"
                          R"("target":"es","format":"text",)"
                          R"("api_key":"sk-4f1d\"key"})");

  // DeepL's URL may be typed with its version, as its documents show it.
  setKinds("", "deepl", "");
  // The URL ends in /v2, yet the target stays /v2/translate, with no second version segment.
  StoreServiceSetting("URLID2", server.url() + "/v2");
  run().setCredentials(StoredCredentials());
  translated = Translated(run(), "Hello, world");
  ASSERT_TRUE(translated.ok) << translated.reason.data();
  EXPECT_EQ(translated.text, " es: Hello, world");
  request = server.requests(LoopbackServices::DeeplPath).last();
  EXPECT_EQ(request.target, "/v2/translate");
  // DeepL gets its key only in its own header scheme, and uppercase language codes in a body with
  // no key.
  EXPECT_EQ(request.header("Authorization"), "DeepL-Auth-Key " + key.toUtf8());
  EXPECT_EQ(request.body, R"({"text":["Hello, world"],"source_lang":"EN",)"
                          R"("target_lang":"ES"})");

  // A long text goes in pieces cut at sentence ends, answered in order.
  StoreServiceSetting("URLID2", server.url());
  setKinds("", "libretranslate", "");
  QByteArray english;
  // Numbered sentences are added until the text passes 5,000 bytes, so the text needs more than
  // one request.
  for (int i = 0; english.size() < 5000; ++i)
    english += "Sentence number " + QByteArray::number(i) + ". ";
  translated = Translated(run(), english.trimmed());
  ASSERT_TRUE(translated.ok) << translated.reason.data();
  const auto pieces = server.requests(LoopbackServices::LibreTranslatePath);
  // Requests add up over the test: the one short LibreTranslate call earlier, then three pieces
  // for this text.
  ASSERT_EQ(pieces.size(), 1 + 3);
  EXPECT_TRUE(translated.text.startsWith(" es: Sentence number 0. "));
  // The answer ends with the text's last 20 bytes, so the last piece's reply was placed last.
  EXPECT_TRUE(translated.text.endsWith(english.trimmed().right(20)));
}

// An OpenAI-compatible voice is given as JSON with model, input, voice and format, and the body
// the server returns is written as the file.
TEST_F(ServiceKinds, OpenAiTextToSpeechSendsModelVoiceAndText) {
  setKinds("", "", "openai");
  StoreServiceSetting("SynthesisModel", "kokoro");
  StoreServiceSetting("SynthesisVoice", "ef_dora");
  run().setCredentials(StoredCredentials());
  const QString destination = inWorkspace("out.mp3");
  const ServiceAnswer saved = SaveResult(run(), "Hola, \"mundo\"", destination);
  ASSERT_TRUE(saved.ok) << saved.reason.data();
  EXPECT_EQ(ReadFile(destination),
            LoopbackServices::AudioFor("Hola, \"mundo\""));
  const RecordedRequest request =
      server.requests(LoopbackServices::OpenAiSpeechPath).last();
  EXPECT_EQ(request.header("Authorization"), "Bearer " + key.toUtf8());
  EXPECT_EQ(request.header("Accept"), "*/*");
  EXPECT_EQ(request.body, R"({"model":"kokoro","input":"Hola, \"mundo\"",)"
                          R"("voice":"ef_dora","response_format":"mp3"})");
}

// Each API's failures in its own words: the status, the service's message,
// and a cut-off or oversized answer named as such.
TEST_F(ServiceKinds, FailuresAreToldInEachApisWords) {
  const QString audio = flac();
  const QString destination = inWorkspace("out.mp3");
  // The three kinds are speech, translator and synthesis; reason is a prefix of the expected
  // failure.
  struct Case {
    const char *name;
    const char *kinds[3];
    const char *path;
    ServiceReply reply;
    QByteArray reason;
  };
  const QByteArray openAiError = LoopbackServices::OpenAiErrorBody(
      "You exceeded your current quota", "insufficient_quota");
  const Case cases[] = {
      {"OpenAI error object",
       {"openai", "", ""},
       LoopbackServices::TranscriptionsPath,
       {400, openAiError},
       "the service answered with HTTP status 400: You exceeded your current "
       "quota"},
      {"OpenAI 429",
       {"openai", "", ""},
       LoopbackServices::TranscriptionsPath,
       {429, openAiError},
       "the service asks to slow down (HTTP status 429, too many requests; "
       "wait a while, or raise your plan's limits): You exceeded your current "
       "quota"},
      {"FastAPI detail",
       {"openai", "", ""},
       LoopbackServices::TranscriptionsPath,
       {422, R"({"detail":[{"loc":["body","file"],"msg":"field required"}]})"},
       "the service answered with HTTP status 422: field required"},
      {"no speech heard",
       {"openai", "", ""},
       LoopbackServices::TranscriptionsPath,
       {200, R"({"text":"  ","segments":[]})"},
       "the service heard no speech in it"},
      {"cut-off JSON",
       {"openai", "", ""},
       LoopbackServices::TranscriptionsPath,
       {200, R"({"text":"good mor)"},
       "the answer is not complete JSON"},
      {"LibreTranslate error",
       {"", "libretranslate", ""},
       LoopbackServices::LibreTranslatePath,
       {400, R"({"error":"es is not supported"})"},
       "the service answered with HTTP status 400: es is not supported"},
      {"LibreTranslate wrong layout",
       {"", "libretranslate", ""},
       LoopbackServices::LibreTranslatePath,
       {200, R"({"translatedText":["hola"]})"},
       "the answer is not in LibreTranslate's layout"},
      {"DeepL message",
       {"", "deepl", ""},
       LoopbackServices::DeeplPath,
       {456, R"({"message":"Quota exceeded"})"},
       "the service answered with HTTP status 456: Quota exceeded"},
      {"DeepL 429",
       {"", "deepl", ""},
       LoopbackServices::DeeplPath,
       {429, R"({"message":"Too many requests"})"},
       "the service asks to slow down"},
      {"OpenAI speech error",
       {"", "", "openai"},
       LoopbackServices::OpenAiSpeechPath,
       {400, openAiError},
       "the service answered with HTTP status 400: You exceeded your current "
       "quota"},
      {"OpenAI speech, not audio",
       {"", "", "openai"},
       LoopbackServices::OpenAiSpeechPath,
       {200, QByteArray(2000, 'x'), "audio/mpeg"},
       "the answer is not MP3 audio"},
  };
  // The set kind picks the call: OpenAI speech means Recognized, a translator kind means
  // Translated, and otherwise SaveResult.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    setKinds(c.kinds[0], c.kinds[1], c.kinds[2]);
    // Overrides only this path's answer. restoreDefaultAnswers at the end of each pass keeps the
    // override from reaching the next case.
    server.answerWith(
        c.path, [reply = c.reply](const RecordedRequest &) { return reply; });
    ServiceAnswer answer;
    if (QByteArray(c.kinds[0]) == "openai")
      answer = Recognized(run(), audio);
    else if (*c.kinds[1])
      answer = Translated(run(), "Hello");
    else
      answer = SaveResult(run(), "Hola", destination);
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.reason.startsWith(c.reason)) << answer.reason.data();
    // No case leaves an output file, not even the 200 answer whose body is not MP3.
    EXPECT_FALSE(QFile::exists(destination));
    server.restoreDefaultAnswers();
  }

  // A wrong key: the API's own 401 or 403 words.
  setKinds("openai", "deepl", "");
  server.setKey("another key");
  ServiceAnswer answer = Recognized(run(), audio);
  EXPECT_TRUE(answer.reason.startsWith(
      "the service answered with HTTP status 401: Incorrect API key provided"))
      << answer.reason.data();
  answer = Translated(run(), "Hello");
  EXPECT_TRUE(answer.reason.startsWith(
      "the service answered with HTTP status 403: Wrong endpoint"))
      << answer.reason.data();
}

// A key goes to curl in its private config, never on its command line; a
// key that would break the header is refused before any call.
TEST_F(ServiceKinds, KeysStayOffTheProcessListAndOutOfHeaders) {
  // The reply callback runs while curl is still waiting for its answer, so its process is alive
  // when /proc is scanned for part of the key.
  setKinds("openai", "deepl", "openai");
  QStringList seen;
  const auto look = [&seen](const RecordedRequest &) {
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
      QFile cmdline("/proc/" + pid + "/cmdline");
      if (cmdline.open(QIODevice::ReadOnly) &&
          cmdline.readAll().contains("sk-4f1d"))
        seen.append(pid);
    }
    return ServiceReply{200, R"({"text":"hello"})"};
  };
  server.answerWith(LoopbackServices::TranscriptionsPath, look);
  EXPECT_TRUE(Recognized(run(), flac()).ok);
  EXPECT_TRUE(seen.isEmpty());

  // The injected line break would add a header; the refusal must come before any DeepL request is
  // recorded.
  StoreServiceSetting("SID2", "abc\r\nX-Injected: 1");
  run().setCredentials(StoredCredentials());
  const ServiceAnswer refused = Translated(run(), "Hello");
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.reason.startsWith("the key holds a line break"));
  EXPECT_TRUE(server.requests(LoopbackServices::DeeplPath).isEmpty());
}

// Settings that cannot work are found before anything is sent: the key
// check asks no service, and a conversion reads no audio.
TEST_F(ServiceKinds, SettingsThatCannotWorkSendNothing) {
  // An unknown translator kind, refused by PlanServices as in the first test.
  setKinds("", "google", "");
  const KeyCheckResult checked = CheckKey(run(), false, false, {});
  EXPECT_FALSE(checked.passed);
  ASSERT_TRUE(checked.message);
  EXPECT_EQ(checked.failure, "the translator kind \"google\" is not one "
                             "Parlavent speaks; choose one of: watson, "
                             "libretranslate, deepl");
  EXPECT_TRUE(checked.message->text.startsWith(
      "The service settings cannot work: the translator kind \"google\""));
  // No service's key-failure words appear, which fits a check that asked no service.
  EXPECT_FALSE(checked.message->text.contains("Incorrect"));

  // The source holds text, not audio; conversion must stop at the settings check before anything
  // reads it.
  const QString source = WriteFile(inWorkspace("talk.mp3"), "not read");
  const ConversionOutcome outcome = ConvertFile(run(), source, inWorkspace(""));
  EXPECT_FALSE(outcome.audioConverted);
  ASSERT_EQ(outcome.problems.size(), 1);
  EXPECT_EQ(outcome.problems.first().step, "checking the service settings");
  // The server recorded no request on any path.
  EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
