#include "engine/mp3_audio.h"
#include "engine/speech_synthesis.h"
#include "engine/text_pieces.h"
#include "engine/tool_workspace.h"
#include "tests/engine/engine_test_support.h"
#include "tests/localservices/service_process.h"
#include "tests/support/scripted_messages.h"
#include "tests/support/test_env.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace parlavent;
using namespace parlavent::test;

namespace {

// Seconds of audio sox decodes from the whole file.
double DecodedSeconds(const QString &path) {
  QProcess sox;
  sox.start("sox", {path, "-n", "stat"});
  sox.waitForFinished(60000);
  for (const QByteArray &line : sox.readAllStandardError().split('\n'))
    if (line.startsWith("Length (seconds):"))
      return line.mid(17).trimmed().toDouble();
  return 0;
}

TEST(SentencePieces, CutAtSentencesThenBlanksNeverInACharacter) {
  const QByteArray sentence = "Hola, mundo. "; // 13 bytes
  const QByteArray n = "\xc3\xb1";             // one character, two bytes
  struct Case {
    const char *name;
    QByteArray text;
    qsizetype size;
    QList<QByteArray> pieces;
  };
  const Case cases[] = {
      {"empty", "", 10, {""}},
      {"fits", "Hola.", 5, {"Hola."}},
      {"after a sentence end",
       sentence + sentence + "Adios",
       30,
       {sentence + sentence, "Adios"}},
      {"question and exclamation", "Que? Si! No", 9, {"Que? Si! ", "No"}},
      {"else after a blank",
       "uno dos tres cuatro",
       10,
       {"uno dos ", "tres ", "cuatro"}},
      {"no blank: at a character's start", "aaaa" + n + n, 5, {"aaaa", n + n}},
      {"escapes count as sent", "a\"b\"c d", 5, {"a\"b", "\"c d"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QList<QByteArray> pieces =
        SentencePieces(c.text, c.size, PieceMeasure::JsonBytes);
    EXPECT_EQ(pieces, c.pieces);
    for (const QByteArray &piece : pieces)
      EXPECT_FALSE(
          QString::fromUtf8(piece).contains(QChar::ReplacementCharacter));
  }

  // A long translation: every piece within 5000 bytes, all of it sent.
  QByteArray text;
  while (text.size() < 23000)
    text += "El se" + n + "or dice que va a llover ma" + n + "ana. ";
  const QList<QByteArray> pieces =
      SentencePieces(text, SynthesisPieceSize, PieceMeasure::JsonBytes);
  EXPECT_EQ(pieces.size(), 5);
  QByteArray joined;
  for (const QByteArray &piece : pieces) {
    EXPECT_LE(piece.size(), 5000);
    EXPECT_TRUE(piece.endsWith(". ") || &piece == &pieces.last());
    joined += piece;
  }
  EXPECT_EQ(joined, text);
}

// Pieces from an encoder that heads each with its own tags and an info
// frame stating that piece's length: joined naively, players and sox see
// the first piece's length only.
TEST(JoinMp3Files, TheJoinedFileReportsItsWholeLength) {
  ScopedWorkspace folder;
  const QString wav = folder.file("tone.wav");
  RunProgram("sox", {"-n", "-r", "44100", "-c", "1", wav, "synth", "1", "sine",
                     "440"});
  const QString piece = folder.file("piece.mp3");
  RunProgram("lame", {"--quiet", "-V", "5", "--add-id3v2", "--tt", "title", wav,
                      piece});
  const double one = SoxSeconds(piece);
  ASSERT_GT(one, 0.9);
  const QByteArray bytes = ReadFile(piece);
  WriteFile(folder.file("naive.mp3"), bytes + bytes + bytes);
  ASSERT_LT(SoxSeconds(folder.file("naive.mp3")), 1.5) << "the fault shows";

  QString reason;
  const QString joined = folder.file("joined.mp3");
  ASSERT_TRUE(JoinMp3Files({piece, piece, piece}, joined, &reason))
      << reason.toStdString();
  // Each piece keeps its encoder's padding (a few frames) in the join.
  EXPECT_NEAR(SoxSeconds(joined), 3 * one, 0.2);
  EXPECT_NEAR(DecodedSeconds(joined), 3 * one, 0.2);
  EXPECT_TRUE(StartsAsMp3(ReadFile(joined).left(16)));

  // A piece that holds no audio: no result, the older file stays.
  WriteFile(joined, "older");
  const QString junk =
      WriteFile(folder.file("junk.mp3"), QByteArray(3000, 'j'));
  EXPECT_FALSE(JoinMp3Files({piece, junk}, joined, &reason));
  EXPECT_EQ(reason, "a piece of the speech holds no MP3 audio");
  EXPECT_EQ(ReadFile(joined), "older");
}

// The real parlavent-services refuses more than 5120 bytes of text as the
// cloud does, so a long translation is only spoken because it is split;
// the pieces come back as one MP3 that plays whole.
TEST(SynthesisSplit, ALongTextIsSpokenWholeByTheRealService) {
  ServiceProcess service;
  ASSERT_TRUE(service.ready()) << service.errors().toStdString();
  ScopedWorkspace workspace;
  ScriptedMessages messages;
  StoreServiceSettings(service.url(), QString::fromStdString(service.key()));
  RunContext &run = workspace.run();
  RunRecorder told(run);
  PrepareCurl(run);

  QByteArray text;
  for (int i = 1; text.size() < 11000; ++i)
    text += "Frase n\xc3\xbamero " + QByteArray::number(i) +
            ": ma\xc3\xb1"
            "ana va a llover en la ciudad. ";
  const QList<QByteArray> pieces =
      SentencePieces(text, SynthesisPieceSize, PieceMeasure::JsonBytes);
  ASSERT_EQ(pieces.size(), 3);

  // Each piece alone, for the length the whole must have.
  double expected = 0;
  for (int i = 0; i < pieces.size(); ++i) {
    const QString path = workspace.file(QString("alone-%1.mp3").arg(i));
    ASSERT_TRUE(SaveResult(run, pieces.at(i), path).ok);
    expected += SoxSeconds(path);
  }

  const QString result = workspace.file("result_Es.mp3");
  const ServiceAnswer answer = SaveResult(run, text, result);
  ASSERT_TRUE(answer.ok) << answer.reason.toStdString();
  EXPECT_GT(expected, 60);
  EXPECT_NEAR(SoxSeconds(result), expected, 0.5);
  EXPECT_NEAR(DecodedSeconds(result), expected, 0.5);
  EXPECT_TRUE(messages.shown().isEmpty());
  EXPECT_TRUE(told.messages().isEmpty());

  // Unsplit, the service turns the text down with the cloud's words.
  const QString whole = workspace.file("whole.json");
  WriteFile(whole, "{\"text\":\"" + text + "\"}");
  QProcess curl;
  curl.start("curl",
             {"-s", "-u", QString::fromStdString("apikey:" + service.key()),
              "--header", "Content-Type:application/json", "--data-binary",
              "@" + whole,
              service.url() + "/v1/synthesize?voice=es-ES_EnriqueV3Voice"});
  ASSERT_TRUE(curl.waitForFinished(60000));
  EXPECT_TRUE(curl.readAllStandardOutput().contains(
      "\"error\": \"Payload length " + QByteArray::number(text.size()) +
      " exceeds the payload limit 5120 bytes.\""));
}

} // namespace
