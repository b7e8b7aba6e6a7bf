#include "engine/speech_synthesis.h"
#include "engine/speech_text.h"
#include "engine/tool_workspace.h"
#include "engine/translation.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/scripted_messages.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

using namespace parlavent;
using namespace parlavent::test;

namespace {

constexpr const char *Recognize = LoopbackServices::RecognizePath;
constexpr const char *Translate = LoopbackServices::TranslatePath;
constexpr const char *Synthesize = LoopbackServices::SynthesizePath;

// The real curl in a private workspace, the loopback services, and their
// keys and URLs in the settings store.
class ServiceClients : public ::testing::Test {
protected:
  void SetUp() override {
    StoreServiceSettings(server.url(), QStringLiteral("test-key"));
    PrepareCurl(run());
  }
  void TearDown() override {
    // The clients never throw: nothing is told, nothing shown.
    EXPECT_TRUE(told.messages().isEmpty())
        << told.messageTexts().join('\n').toStdString();
    EXPECT_TRUE(messages.shown().isEmpty());
  }

  // The run, with the keys and URLs stored now.
  RunContext &run() { return workspace.run(); }
  const QByteArray &serviceError() { return workspace.run().serviceError; }

  QString inWorkspace(const QString &name) const {
    return workspace.file(name);
  }

  // An address on loopback where nothing listens.
  static QString UnreachableUrl() {
    const LoopbackServices closed;
    return closed.url(); // closed when this returns
  }

  ScopedWorkspace workspace;
  RunRecorder told{workspace.run()};
  LoopbackServices server;
  ScriptedMessages messages;
};

// Bytes no text scan would pass on unchanged.
QByteArray AudioBytes() {
  QByteArray audio("fLaC\x00\x00\x00\x22", 8);
  for (int i = 0; i < 600; ++i)
    audio += char(i * 7);
  return audio;
}

TEST_F(ServiceClients, RecognizedSendsTheFileAsTheServiceExpects) {
  const QString flac = WriteFile(inWorkspace("message.flac"), AudioBytes());
  StoreServiceSetting("SID", "  key with blanks ");
  StoreServiceSetting("URLID", "  " + server.url() + "  ");
  server.setKey(Recognize, "  key with blanks ");

  EXPECT_EQ(Recognized(run(), flac).text,
            " good morning today we will learn about the weather it is going "
            "to rain tomorrow");
  EXPECT_EQ(serviceError(), "");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1);
  const RecordedRequest &r = requests.first();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1/recognize?model=en-US_NarrowbandModel%20");
  EXPECT_EQ(r.param("model"), "en-US_NarrowbandModel ");
  EXPECT_EQ(r.header("Content-Type"), "audio/flac");
  EXPECT_EQ(r.user, "apikey");
  EXPECT_EQ(r.password, "  key with blanks ");
  EXPECT_EQ(r.body, AudioBytes());
}

TEST_F(ServiceClients, RecognizedReportsFailuresInItsResult) {
  const QString flac = WriteFile(inWorkspace("message.flac"), AudioBytes());

  server.setKey("another key");
  EXPECT_EQ(Recognized(run(), flac).text, "Not recognized.Error: Unauthorized");
  EXPECT_EQ(serviceError(), "Error: \r\n\r\nUnauthorized");

  server.setKey("test-key");
  server.answer(Recognize, 500,
                "<html><body>Server error<p>retry</p></body></html>",
                "text/html");
  EXPECT_EQ(Recognized(run(), flac).text, "Not recognized.");
  EXPECT_EQ(serviceError(), "Error: \r\n\r\nServer error");

  server.restoreDefaultAnswers();
  WriteFile(inWorkspace("tiny.flac"), "fLaC");
  EXPECT_EQ(Recognized(run(), inWorkspace("tiny.flac")).text,
            "Not recognized.Error: Stream was 4 bytes but needs to be at "
            "least 100 bytes.");

  // No answer: curl's own reason.
  StoreServiceSetting("URLID", UnreachableUrl());
  const QByteArray refused = Recognized(run(), flac).text;
  EXPECT_TRUE(refused.startsWith("Not recognized.Error: curl: (7) Failed to "
                                 "connect to 127.0.0.1"))
      << refused.toStdString();
  EXPECT_EQ(serviceError(), "Error: \r\n\r\n" + refused.mid(22));
}

TEST_F(ServiceClients, ResponseFilesAreReadWhole) {
  EXPECT_EQ(ReadTextFile(inWorkspace("missing.txt")), "");
  EXPECT_EQ(ReadTextFile(WriteFile(inWorkspace("empty.txt"), "")),
            "empty file");
  const QByteArray bytes("a\0b\r\n\xff", 6);
  EXPECT_EQ(ReadTextFile(WriteFile(inWorkspace("bytes.txt"), bytes)), bytes);
}

TEST_F(ServiceClients, TranslatedSendsTheTextAsJson) {
  EXPECT_EQ(Translated(run(), "Hello, world").text, " es: Hello, world");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1);
  const RecordedRequest &r = requests.first();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v3/translate?version=2018-05-01");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.user, "apikey");
  EXPECT_EQ(r.password, "test-key");
  EXPECT_EQ(r.body, R"({"text": ["Hello, world"], "model_id":"en-es"})");
}

TEST_F(ServiceClients, TranslatedSendsLongTextsInPieces) {
  struct Case {
    QByteArray text;
    QList<QByteArray> pieces;
  };
  const QByteArray full(50000, 'a');
  const QByteArray almost(49999, 'a');
  const Case cases[] = {
      {full, {full}},
      {full + "b", {full, "b"}},
      {"", {""}},
      // A cut never splits a character.
      {almost + "\xc3\xb1", {almost, "\xc3\xb1"}},
  };
  for (const Case &c : cases) {
    server.clearRequests();
    // The stand-in answers "es: " + piece; blanks around it are trimmed.
    QByteArray expected;
    for (const QByteArray &piece : c.pieces)
      expected += piece.isEmpty() ? " es:" : " es: " + piece;
    EXPECT_EQ(Translated(run(), c.text).text, expected) << c.text.size();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), c.pieces.size()) << c.text.size();
    for (qsizetype i = 0; i < requests.size(); ++i)
      EXPECT_EQ(requests.at(i).jsonText(), c.pieces.at(i));
  }
}

TEST_F(ServiceClients, AFailedPieceKeepsItsPlace) {
  int calls = 0;
  server.answerWith(Translate, [&calls](const RecordedRequest &r) {
    if (++calls == 1)
      return ServiceReply{401, LoopbackServices::UnauthorizedBody};
    return ServiceReply{200, LoopbackServices::TranslationBody({r.jsonText()})};
  });
  const QByteArray text = QByteArray(50000, 'a') + "tail";
  EXPECT_EQ(Translated(run(), text).text,
            "Not translated.Error: Unauthorized tail");
  EXPECT_EQ(serviceError(), "")
      << "the service error belongs to the last piece";
}

TEST_F(ServiceClients, ServiceTextsCannotChangeTheNextRequest) {
  const QByteArray texts[] = {
      "ends in a backslash \\",
      "holds \\\" an escaped quote",
      "\"}], \"model_id\":\"en-fr\", \"x\": [\"",
      "se\xc3\xb1or $(touch pwned) `id`",
  };
  for (const QByteArray &text : texts) {
    server.clearRequests();
    Translated(run(), text);
    SaveResult(run(), text, inWorkspace("out.mp3"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2) << text.toStdString();
    EXPECT_EQ(requests.at(0).jsonText(), text);
    EXPECT_EQ(requests.at(1).jsonText(), text);
    EXPECT_TRUE(requests.at(0).body.endsWith("\"], \"model_id\":\"en-es\"}"));
    EXPECT_EQ(ReadFile(inWorkspace("out.mp3")),
              LoopbackServices::AudioFor(text));
  }

  const QString key = R"(k"e\y" with "" quotes\)";
  StoreServiceSetting("SID2", key);
  server.setKey(Translate, key);
  server.clearRequests();
  EXPECT_EQ(Translated(run(), "Hi").text, " es: Hi");
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests().first().password, key.toUtf8());

  // A quote in a typed URL stays in the one URL argument.
  StoreServiceSetting("URLID2", server.url() + R"(/a"b)");
  server.clearRequests();
  EXPECT_EQ(Translated(run(), "Hi").text, "Not translated.Error: Not Found");
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests().first().target,
            R"(/a"b/v3/translate?version=2018-05-01)");
}

TEST_F(ServiceClients, SaveResultCopiesTheAudio) {
  const QString destination = inWorkspace("out/lesson_Es.mp3");
  WriteFile(destination, QByteArray(5000, 'o'));
  EXPECT_TRUE(SaveResult(run(), "Hola, mundo", destination).ok);
  EXPECT_EQ(ReadFile(destination), LoopbackServices::AudioFor("Hola, mundo"));
  EXPECT_FALSE(QFile::exists(inWorkspace("message.mp3")));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1);
  const RecordedRequest &r = requests.first();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1/synthesize?voice=es-ES_EnriqueV3Voice");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.header("Accept"), "audio/mp3");
  EXPECT_EQ(r.user, "apikey");
  EXPECT_EQ(r.password, "test-key");
  EXPECT_EQ(r.body, R"({"text":"Hola, mundo"})");
}

// Only MP3 audio of at least 1000 bytes is a result; anything else leaves
// an older result as it was.
TEST_F(ServiceClients, SaveResultKeepsOnlyMp3Audio) {
  const QString destination = inWorkspace("result.mp3");
  const QByteArray frames = LoopbackServices::AudioFor("").left(1000);
  const QByteArray id3("ID3\x04\x00\x00\x00\x00\x00\x00", 10);
  const QByteArray page = "<HTML><BODY>Proxy error<p>" + QByteArray(2000, ' ') +
                          "</p></BODY></HTML>";
  struct Case {
    const char *name;
    QByteArray answer;
    bool saved;
    QByteArray serviceError;
  };
  const Case cases[] = {
      {"1000 bytes of frames", frames, true, ""},
      {"an ID3 tag first", id3 + frames, true, ""},
      {"999 bytes of frames", frames.left(999), false, ""},
      {"1000 bytes of garbage", QByteArray(1000, 'x'), false, ""},
      {"a long HTML error page", page, false, "Error: \r\n\r\nProxy error"},
      {"a JSON error", LoopbackServices::SpeechErrorBody(500, "Error", "Busy"),
       false, "Error: \r\n\r\nBusy"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(destination, "older result");
    server.answer(Synthesize, 200, c.answer, "audio/mp3");
    run().serviceError = "earlier";
    const ServiceAnswer answer = SaveResult(run(), "a", destination);
    EXPECT_EQ(answer.ok, c.saved) << answer.reason.toStdString();
    EXPECT_EQ(ReadFile(destination), c.saved ? c.answer : "older result");
    if (!c.saved) {
      EXPECT_FALSE(answer.reason.isEmpty());
      EXPECT_EQ(serviceError(), c.serviceError);
    }
  }
}

// A call that gets no answer fails with curl's reason, and the answer of
// the call before it is never read again in its place.
TEST_F(ServiceClients, AnAnswerIsNeverStale) {
  const QString flac = WriteFile(inWorkspace("message.flac"), AudioBytes());
  const QString destination = inWorkspace("out.mp3");
  const QString gone = UnreachableUrl();
  struct Case {
    const char *urlSetting;
    std::function<ServiceAnswer()> call;
    QByteArray good;
    QByteArray failed;
  };
  const Case cases[] = {
      {"URLID", [&] { return Recognized(run(), flac); },
       " good morning today we will learn about the weather it is going to "
       "rain tomorrow",
       "Not recognized.Error: curl: (7) "},
      {"URLID2", [this] { return Translated(run(), "Hello, world"); },
       " es: Hello, world", "Not translated.Error: curl: (7) "},
      {"URLID3",
       [&] {
         ServiceAnswer answer = SaveResult(run(), "Hola, mundo", destination);
         if (answer.ok)
           answer.text = ReadFile(destination);
         return answer;
       },
       LoopbackServices::AudioFor("Hola, mundo"), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.urlSetting);
    StoreServiceSettings(server.url(), "test-key");
    QFile::remove(destination);
    const ServiceAnswer good = c.call();
    EXPECT_TRUE(good.ok);
    EXPECT_EQ(good.text, c.good);

    StoreServiceSetting(c.urlSetting, gone);
    QFile::remove(destination);
    const ServiceAnswer failed = c.call();
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.text.startsWith(c.failed)) << failed.text.toStdString();
    EXPECT_TRUE(failed.reason.startsWith("curl: (7) Failed to connect"))
        << failed.reason.toStdString();
    EXPECT_TRUE(serviceError().startsWith("Error: \r\n\r\ncurl: (7)"));
    EXPECT_FALSE(QFile::exists(destination));
  }
  EXPECT_FALSE(QFile::exists(inWorkspace("message.txt")));
  EXPECT_FALSE(QFile::exists(inWorkspace("message.mp3")));
}

// Answers over the bound fail the call, whether their size is announced,
// or not announced and the answer never ends: curl cannot write more than
// the bound into the workspace.
TEST_F(ServiceClients, AnswersHaveABound) {
  const QByteArray huge(16 * 1024 * 1024 + 1, ' ');
  server.answer(Recognize, 200, huge);
  server.answer(Translate, 200, huge);
  const QString flac = WriteFile(inWorkspace("message.flac"), AudioBytes());

  const QByteArray announced =
      "the answer is larger than 16 MB, more than this service ever sends "
      "(curl: (63) Maximum file size exceeded)";
  const ServiceAnswer heard = Recognized(run(), flac);
  EXPECT_FALSE(heard.ok);
  EXPECT_EQ(heard.reason, announced);
  const ServiceAnswer translated = Translated(run(), "Hello");
  EXPECT_FALSE(translated.ok);
  EXPECT_EQ(translated.reason, announced);

  struct Case {
    const char *path;
    std::function<ServiceAnswer()> call;
    qint64 limit;
    QByteArray reason;
  };
  const QString destination = inWorkspace("out.mp3");
  const Case cases[] = {
      {Recognize, [&] { return Recognized(run(), flac); }, 16 * 1024 * 1024,
       "the answer is larger than 16 MB, more than this service ever sends"},
      {Translate, [this] { return Translated(run(), "Hello"); },
       16 * 1024 * 1024,
       "the answer is larger than 16 MB, more than this service ever sends"},
      {Synthesize, [&] { return SaveResult(run(), "Hola", destination); },
       200 * 1024 * 1024,
       "the answer is larger than 200 MB, more than this service ever "
       "sends"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    server.answerWith(c.path, [](const RecordedRequest &) {
      ServiceReply reply{200, LoopbackServices::AudioFor("endless")};
      reply.endless = true;
      return reply;
    });
    const qint64 before = server.chunkedBytesSent();
    const ServiceAnswer answer = c.call();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.reason, c.reason);
    // curl hung up soon after the bound (the rest is socket buffers).
    EXPECT_LT(server.chunkedBytesSent() - before, c.limit + 16 * 1024 * 1024);
    EXPECT_FALSE(QFile::exists(inWorkspace("message.txt")));
    EXPECT_FALSE(QFile::exists(inWorkspace("message.mp3")));
    EXPECT_FALSE(QFile::exists(destination));
    server.restoreDefaultAnswers();
  }
}

// An answer with an error status is a failed call, whatever its body holds;
// the reason gives the status and the service's own words.
TEST_F(ServiceClients, AnErrorStatusFailsTheCall) {
  const QString flac = WriteFile(inWorkspace("message.flac"), AudioBytes());
  const QString destination = inWorkspace("out.mp3");
  struct Case {
    const char *path;
    ServiceReply reply;
    std::function<ServiceAnswer()> call;
    QByteArray reason;
  };
  const Case cases[] = {
      {Recognize,
       {500, LoopbackServices::RecognitionBody({"looks fine "})},
       [&] { return Recognized(run(), flac); },
       "the service answered with HTTP status 500: "},
      {Translate,
       {429, "{\"code\":429, \"error\": \"Too many requests\", "
             "\"translations\": [{\"translation\": \"hola\"}]}"},
       [this] { return Translated(run(), "Hello"); },
       "the service asks to slow down (HTTP status 429, too many requests; "
       "wait a while, or raise your plan's limits): Too many requests"},
      {Synthesize,
       {503, LoopbackServices::AudioFor("Hola"), "audio/mp3"},
       [&] { return SaveResult(run(), "Hola", destination); },
       "the service answered with HTTP status 503: "},
      {Synthesize,
       {403, ""},
       [&] { return SaveResult(run(), "Hola", destination); },
       "the service answered with HTTP status 403"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    WriteFile(destination, "older result");
    server.answerWith(
        c.path, [reply = c.reply](const RecordedRequest &) { return reply; });
    const ServiceAnswer answer = c.call();
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.reason.startsWith(c.reason)) << answer.reason.data();
    EXPECT_EQ(ReadFile(destination), "older result");
    server.restoreDefaultAnswers();
  }
}

// What a service sends is shown in its own words, made safe: no control
// code reaches a terminal, binary is named and not printed, and an error
// beside an empty list is the error, not a guess.
TEST_F(ServiceClients, OutsideTextIsShownSafelyInItsOwnWords) {
  const QString flac = WriteFile(inWorkspace("message.flac"), AudioBytes());
  const QString destination = inWorkspace("out.mp3");
  struct Case {
    const char *path;
    ServiceReply reply;
    std::function<ServiceAnswer()> call;
    QByteArray reason;
  };
  const Case cases[] = {
      {Translate,
       {500, "{\"error\":\"bad \x1b]0;owned\x07 \x1b[2K\rthing\"}"},
       [this] { return Translated(run(), "Hello"); },
       "the service answered with HTTP status 500: bad ?]0;owned? ?[2K thing"},
      {Synthesize,
       {500, LoopbackServices::AudioFor(QByteArray(300, '\xff')), "audio/mp3"},
       [&] { return SaveResult(run(), "Hola", destination); },
       "the service answered with HTTP status 500: (1300 bytes of binary "
       "data, not shown)"},
      {Recognize,
       {200, R"({"code":400,"error":"Audio too long","results":[]})"},
       [&] { return Recognized(run(), flac); },
       "the service answered with error code 400: Audio too long"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    server.answerWith(
        c.path, [reply = c.reply](const RecordedRequest &) { return reply; });
    const ServiceAnswer answer = c.call();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.reason, c.reason);
    // Line breaks in the service's message stay for the box's lines; the
    // console turns them into blanks.
    for (const QByteArray &said : {answer.reason, answer.text, serviceError()})
      EXPECT_FALSE(said.contains('\x1b') || said.contains('\x07'))
          << said.toStdString();
    EXPECT_FALSE(answer.reason.contains('\r'));
    server.restoreDefaultAnswers();
  }
}

// A URL reaches curl through its config: a password in it never shows in a
// process list, and a URL that starts with "-" is no option.
TEST_F(ServiceClients, UrlsAreNeverArguments) {
  const QString withUser =
      server.url().replace("http://", "http://alice:pw-77c1@");
  StoreServiceSetting("URLID2", withUser);
  QStringList seen;
  server.answerWith(Translate, [&seen](const RecordedRequest &) {
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
      QFile cmdline("/proc/" + pid + "/cmdline");
      if (cmdline.open(QIODevice::ReadOnly) &&
          cmdline.readAll().contains("pw-77c1"))
        seen.append(pid);
    }
    return ServiceReply{200, LoopbackServices::TranslationBody({"hola"})};
  });
  EXPECT_EQ(Translated(run(), "Hello").text, " hola");
  EXPECT_TRUE(seen.isEmpty()) << seen.join(' ').toStdString();
  ASSERT_EQ(server.requests(Translate).size(), 1);
  EXPECT_EQ(server.requests(Translate).first().password, "test-key");

  // Taken as an option, this would have written the answer to a file of its
  // choice.
  const QString planted = inWorkspace("planted");
  StoreServiceSetting("URLID2", "-o" + planted + " ");
  const ServiceAnswer refused = Translated(run(), "Hello");
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.reason.startsWith("curl: (")) << refused.reason.data();
  EXPECT_TRUE(QDir(inWorkspace("")).entryList({"planted*"}).isEmpty());

  // A failure never shows the password.
  StoreServiceSetting("URLID2", "http://alice:pw-77c1@127.0.0.1:9");
  const ServiceAnswer unreachable = Translated(run(), "Hello");
  EXPECT_FALSE(unreachable.ok);
  EXPECT_FALSE(unreachable.reason.contains("pw-77c1"));
  EXPECT_FALSE(unreachable.text.contains("pw-77c1"));
  EXPECT_FALSE(serviceError().contains("pw-77c1"));
}

// The key and the texts never show in a process list: while curl waits for
// the answer, no process's arguments hold them.
TEST_F(ServiceClients, KeyAndTextsStayOffTheProcessList) {
  const QString key = "secret-key-4f1d";
  const QByteArray text = "texto secreto 9b2e " + QByteArray(40000, 'x');
  server.setKey(key);
  StoreServiceSettings(server.url(), key);
  QStringList seen;
  server.answerWith(Translate, [&seen, key](const RecordedRequest &) {
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
      QFile cmdline("/proc/" + pid + "/cmdline");
      if (!cmdline.open(QIODevice::ReadOnly))
        continue;
      const QByteArray arguments = cmdline.readAll();
      if (arguments.contains(key.toUtf8()) || arguments.contains("9b2e"))
        seen.append(QString::fromUtf8(arguments));
    }
    return ServiceReply{200, LoopbackServices::TranslationBody({"hola"})};
  });
  EXPECT_EQ(Translated(run(), text).text, " hola");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests.first().password, key.toUtf8());
  EXPECT_EQ(requests.first().jsonText(), text);
  EXPECT_TRUE(seen.isEmpty()) << seen.join("\n").left(300).toStdString();
  EXPECT_FALSE(QFile::exists(inWorkspace("apikey.conf")));
  EXPECT_FALSE(QFile::exists(inWorkspace("request.json")));
}

TEST_F(ServiceClients, SaveResultWhereNoFileCanBeWrittenFails) {
  QDir().mkpath(inWorkspace("out/x_Es.mp3"));
  const ServiceAnswer answer =
      SaveResult(run(), "Hola", inWorkspace("out/x_Es.mp3"));
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(answer.reason.startsWith(
      "cannot write " + QFile::encodeName(inWorkspace("out/x_Es.mp3")) + ": "))
      << answer.reason.toStdString();
  EXPECT_TRUE(QFileInfo(inWorkspace("out/x_Es.mp3")).isDir());

  EXPECT_FALSE(
      SaveResult(run(), "Hola", inWorkspace("no such folder/x_Es.mp3")).ok);
  EXPECT_FALSE(QFile::exists(inWorkspace("no such folder")));
  EXPECT_FALSE(QFile::exists(inWorkspace("message.mp3")));
}

} // namespace
