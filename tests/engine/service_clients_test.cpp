#include "common/app_state.h"
#include "engine/speech_synthesis.h"
#include "engine/speech_text.h"
#include "engine/tool_workspace.h"
#include "engine/translation.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/scripted_messages.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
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
    PrepareCurl();
    ServiceError.clear();
  }

  QString inWorkspace(const QString &name) const {
    return workspace.file(name);
  }

  // An address on loopback where nothing listens.
  static QString UnreachableUrl() {
    const LoopbackServices closed;
    return closed.url(); // closed when this returns
  }

  ScopedWorkspace workspace;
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

  EXPECT_EQ(Recognized('"' + flac + '"'),
            " good morning today we will learn about the weather it is going "
            "to rain tomorrow");
  EXPECT_EQ(ServiceError, "");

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
  EXPECT_TRUE(messages.shown().isEmpty());
}

TEST_F(ServiceClients, RecognizedReportsFailuresInItsResult) {
  const QString flac =
      '"' + WriteFile(inWorkspace("message.flac"), AudioBytes()) + '"';

  server.setKey("another key");
  EXPECT_EQ(Recognized(flac), "Not recognized.Error: Unauthorized");
  EXPECT_EQ(ServiceError, "Error: \r\n\r\nUnauthorized");

  server.setKey("test-key");
  server.answer(Recognize, 500,
                "<html><body>Server error<p>retry</p></body></html>",
                "text/html");
  EXPECT_EQ(Recognized(flac), "Not recognized.");
  EXPECT_EQ(ServiceError, "Error: \r\n\r\nServer error");

  server.restoreDefaultAnswers();
  WriteFile(inWorkspace("tiny.flac"), "fLaC");
  EXPECT_EQ(Recognized('"' + inWorkspace("tiny.flac") + '"'),
            "Not recognized.Error: Stream was 4 bytes but needs to be at "
            "least 100 bytes.");

  // No answer and no response file.
  QFile::remove(inWorkspace("message.txt"));
  StoreServiceSetting("URLID", UnreachableUrl());
  EXPECT_EQ(Recognized(flac), "Not recognized.");
  EXPECT_EQ(ServiceError, "");
  EXPECT_TRUE(messages.shown().isEmpty());
}

TEST_F(ServiceClients, ResponseFilesAreReadWhole) {
  EXPECT_EQ(ReadTextFile(inWorkspace("missing.txt")), "");
  EXPECT_EQ(ReadTextFile(WriteFile(inWorkspace("empty.txt"), "")),
            "empty file");
  const QByteArray bytes("a\0b\r\n\xff", 6);
  EXPECT_EQ(ReadTextFile(WriteFile(inWorkspace("bytes.txt"), bytes)), bytes);
}

TEST_F(ServiceClients, TranslatedSendsTheTextAsJson) {
  EXPECT_EQ(Translated("Hello, world"), " es: Hello, world");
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
    EXPECT_EQ(Translated(c.text), expected) << c.text.size();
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
  EXPECT_EQ(Translated(text), "Not translated.Error: Unauthorized tail");
  EXPECT_EQ(ServiceError, "") << "ServiceError belongs to the last piece";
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
    Translated(text);
    SaveResult(text, inWorkspace("out.mp3"));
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
  EXPECT_EQ(Translated("Hi"), " es: Hi");
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests().first().password, key.toUtf8());

  // A quote in a typed URL stays in the one URL argument.
  StoreServiceSetting("URLID2", server.url() + R"(/a"b)");
  server.clearRequests();
  EXPECT_EQ(Translated("Hi"), "Not translated.Error: Not Found");
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests().first().target,
            R"(/a"b/v3/translate?version=2018-05-01)");
}

TEST_F(ServiceClients, SaveResultCopiesTheAudio) {
  const QString destination = inWorkspace("out/lesson_Es.mp3");
  WriteFile(destination, QByteArray(5000, 'o'));
  EXPECT_TRUE(SaveResult("Hola, mundo", destination));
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

TEST_F(ServiceClients, SaveResultNeedsAThousandBytes) {
  const QString destination = inWorkspace("result.mp3");
  server.answer(Synthesize, 200, QByteArray(1000, 'x'), "audio/mp3");
  EXPECT_TRUE(SaveResult("a", destination));
  EXPECT_EQ(ReadFile(destination), QByteArray(1000, 'x'));

  QFile::remove(destination);
  ServiceError = "earlier";
  server.answer(Synthesize, 200, QByteArray(999, 'x'), "audio/mp3");
  EXPECT_FALSE(SaveResult("a", destination));
  EXPECT_FALSE(QFile::exists(destination));
  EXPECT_EQ(ServiceError, "");
  EXPECT_EQ(ReadFile(inWorkspace("message.mp3")), QByteArray(999, 'x'))
      << "a short answer stays in the workspace";

  server.restoreDefaultAnswers();
  server.setKey("wrong");
  EXPECT_FALSE(SaveResult("a", destination));
  EXPECT_EQ(ServiceError, "Error: \r\n\r\nUnauthorized");

  // No answer at all: ServiceError keeps what it held.
  QFile::remove(inWorkspace("message.mp3"));
  StoreServiceSetting("URLID3", UnreachableUrl());
  EXPECT_FALSE(SaveResult("a", destination));
  EXPECT_EQ(ServiceError, "Error: \r\n\r\nUnauthorized");
  EXPECT_TRUE(messages.shown().isEmpty());
}

TEST_F(ServiceClients, SaveResultIntoAMissingFolderStillSucceeds) {
  EXPECT_TRUE(SaveResult("Hola", inWorkspace("no such folder/x_Es.mp3")));
  EXPECT_FALSE(QFile::exists(inWorkspace("no such folder")));
  EXPECT_FALSE(QFile::exists(inWorkspace("message.mp3")));
}

TEST(CopyFileGuarded, CopiesOnlyBetweenGivenExistingPlaces) {
  ScopedWorkspace folder;
  const QString source = WriteFile(folder.file("a.mp3"), "new audio");
  const QString target = folder.file("b.mp3");
  const std::pair<QString, QString> refused[] = {
      {"", target},
      {"   ", target},
      {source, ""},
      {source, "  "},
      {folder.file("missing.mp3"), target},
      {folder.path(), target},
      {source, folder.file("missing/b.mp3")},
  };
  for (const auto &[from, to] : refused) {
    CopyFileGuarded(from, to);
    EXPECT_FALSE(QFile::exists(target))
        << from.toStdString() << " -> " << to.toStdString();
  }
  EXPECT_FALSE(QFile::exists(folder.file("missing")));

  WriteFile(target, "an older and longer file");
  CopyFileGuarded(folder.path() + "//a.mp3", folder.path() + "//b.mp3");
  EXPECT_EQ(ReadFile(target), "new audio");
  EXPECT_EQ(ReadFile(source), "new audio");
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList({"a.mp3", "b.mp3"}));
}

} // namespace
