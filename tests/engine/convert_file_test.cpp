#include "engine/convert_file.h"
#include "engine/run_context.h"
#include "engine/run_results.h"
#include "engine/service_credentials.h"
#include "engine/tool_workspace.h"
#include "platform/native_path.h"
#include "platform/private_folder.h"
#include "platform/resource_store.h"
#include "platform/stop_signals.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/scripted_messages.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace parlavent;
using namespace parlavent::test;

namespace {

constexpr const char *Recognize = LoopbackServices::RecognizePath;

SpeechRecordings *recordings = nullptr;

// The text the stand-in services speak for a piece of n bytes: recognition
// gives " audio of n bytes", translation puts "es: " before it.
QByteArray SpokenFor(qint64 bytes) {
  return " es:  audio of " + QByteArray::number(bytes) + " bytes";
}

// What a result file was spoken from (the stand-in appends it to its audio).
QByteArray SpokenIn(const QString &path) { return ReadFile(path).mid(1000); }

QStringList FlacFilesIn(const QString &folder) {
  return QDir(folder).entryList({"*.flac"}, QDir::Files | QDir::Hidden);
}

class ConvertFileTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { recordings = new SpeechRecordings; }
  static void TearDownTestSuite() {
    delete recordings;
    recordings = nullptr;
  }

  void SetUp() override {
    StoreServiceSettings(server.url(), QStringLiteral("test-key"));
    server.answerWith(Recognize, [](const RecordedRequest &r) {
      return ServiceReply{
          200, LoopbackServices::RecognitionBody(
                   {"audio of " + QByteArray::number(r.bodySize) + " bytes "})};
    });
    PrepareCurl(run());
    PrepareEnv(run());
    ASSERT_TRUE(told.messages().isEmpty());
    out = files.path() + "/out";
    QDir().mkpath(out);
  }
  void TearDown() override {
    SetResourcePathForTesting(ResSox, QString());
    EXPECT_TRUE(messages.shown().isEmpty()) << "the engine shows no box itself";
  }

  // The run, with the keys stored now.
  RunContext &run() { return workspace.run(); }

  QString source(const QString &name) {
    const QString path = files.path() + "/Talks/" + name;
    WriteFile(path, ReadFile(recordings->mp3));
    return path;
  }

  // Stands in for sox: writes the long recording as message.flac, padded
  // with zero bytes (which the FLAC tools skip) to the size asked for, and
  // keeps the arguments it got.
  void soxWritesFlacOfSize(qint64 size) {
    const QByteArray script =
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" +
        QFile::encodeName(files.filePath("sox-args.txt")) + "'\ncp '" +
        QFile::encodeName(recordings->longFlac) + "' \"$2\" && truncate -s " +
        QByteArray::number(size) + " \"$2\"\n";
    const QString standIn = files.filePath("sox-stand-in");
    WritePrivateFile(script, standIn, true);
    SetResourcePathForTesting(ResSox, standIn);
  }

  ScopedWorkspace workspace;
  RunRecorder told{workspace.run()};
  QTemporaryDir files;
  QString out;
  LoopbackServices server;
  ScriptedMessages messages;
};

TEST_F(ConvertFileTest, OnePieceWithTheRealSox) {
  const QString lesson = source("lesson 3.mp3");
  const QByteArray original = ReadFile(lesson);
  WriteFile(workspace.file("left over.flac"), "old piece");

  const ConversionOutcome outcome = ConvertFile(run(), lesson, out);

  EXPECT_EQ(outcome.pieces, 1);
  EXPECT_EQ(outcome.resultsSaved, 1);
  EXPECT_EQ(outcome.errorsReported, 0);
  const QByteArray flac = ReadFile(workspace.file("message.flac"));
  EXPECT_EQ(FlacSampleRate(flac), 16000);
  EXPECT_EQ(FlacFilesIn(workspace.path()), QStringList({"message.flac"}));
  const auto requests = server.requests(Recognize);
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests.first().body, flac);
  EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList({"lesson 3_Es.mp3"}));
  EXPECT_EQ(SpokenIn(out + "/lesson 3_Es.mp3"), SpokenFor(flac.size()));
  EXPECT_EQ(ReadFile(lesson), original);
  // A run without progress tells nothing: no step, caption, value or box.
  EXPECT_TRUE(told.events().isEmpty());
}

TEST_F(ConvertFileTest, OutputNames) {
  const struct {
    QString folder;
    QString source;
    QString result;
  } cases[] = {
      {out + "/", "lesson 3.mp3", "lesson 3_Es.mp3"},
      {out + "//", "lesson 3.mp3", "lesson 3_Es.mp3"},
      {files.path() + "//out", "talk.two.mp3", "talk.two_Es.mp3"},
      {out, "lesson", "lesson_Es.mp3"},
      // A dot in a folder is no extension.
      {out, "v1.2/talk", "talk_Es.mp3"},
      // Nothing in a path reaches a shell.
      {out, R"(lesson "3" $(touch pwned) `touch pwned`.mp3)",
       R"(lesson "3" $(touch pwned) `touch pwned`_Es.mp3)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.source.toStdString());
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    ConvertFile(run(), source(c.source), c.folder);
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList({c.result}));
  }
  // The last source was real audio, so sox got its path exactly.
  EXPECT_EQ(SpokenIn(out + "/" + cases[5].result),
            SpokenFor(QFileInfo(workspace.file("message.flac")).size()));
  EXPECT_FALSE(QFile::exists("pwned"));
  EXPECT_FALSE(QFile::exists(files.path() + "/Talks/pwned"));
  EXPECT_TRUE(told.messages().isEmpty());
}

TEST_F(ConvertFileTest, WholeUpToTheLimit) {
  soxWritesFlacOfSize(103500000);
  const QString lesson = source("lesson 3.mp3");

  const ConversionOutcome outcome = ConvertFile(run(), lesson, out);

  EXPECT_EQ(ReadFile(files.filePath("sox-args.txt")),
            QFile::encodeName(lesson) + "\n" +
                QFile::encodeName(workspace.file("message.flac")) +
                "\nrate\n16k\n");
  const auto requests = server.requests(Recognize);
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests.first().bodySize, 103500000);
  EXPECT_EQ(outcome.pieces, 1);
  EXPECT_EQ(outcome.resultsSaved, 1);
  EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList({"lesson 3_Es.mp3"}));
  EXPECT_EQ(SpokenIn(out + "/lesson 3_Es.mp3"), SpokenFor(103500000));
  EXPECT_EQ(QFileInfo(workspace.file("message.flac")).size(), 103500000);
}

TEST_F(ConvertFileTest, CutWithTheRealMp3spltAboveTheLimit) {
  soxWritesFlacOfSize(103500001);
  // A run that shows progress, at its second file of three.
  RunContext shown(StoredCredentials(),
                   {.showsProgress = true, .fileCount = 3});
  shown.setFileNumber(2);
  RunRecorder bar(shown);
  WriteFile(shown.file("left over.flac"), "old piece");
  const QString lesson = source("lesson 3.mp3");

  const ConversionOutcome outcome = ConvertFile(shown, lesson, out);

  const auto requests = server.requests(Recognize);
  ASSERT_EQ(requests.size(), 2);
  for (const RecordedRequest &r : requests) {
    EXPECT_EQ(FlacSampleRate(r.body), 16000);
    EXPECT_GT(r.bodySize, 100);
  }
  // 7.30 of speech and silence, then the last seconds.
  EXPECT_GT(requests.at(0).bodySize, requests.at(1).bodySize);
  EXPECT_EQ(outcome.pieces, 2);
  EXPECT_EQ(outcome.resultsSaved, 2);
  EXPECT_EQ(outcome.errorsReported, 0);
  EXPECT_EQ(QDir(out).entryList(QDir::Files),
            QStringList({"lesson 3_Es_1.mp3", "lesson 3_Es_2.mp3"}));
  EXPECT_EQ(SpokenIn(out + "/lesson 3_Es_1.mp3"),
            SpokenFor(requests.at(0).bodySize));
  EXPECT_EQ(SpokenIn(out + "/lesson 3_Es_2.mp3"),
            SpokenFor(requests.at(1).bodySize));
  EXPECT_TRUE(FlacFilesIn(shown.folder()).isEmpty());

  // The stems, then the step and the piece; the file's place in the run
  // after each.
  const QString stem = "Translating file lesson 3.mp3";
  const QString place = " (file 2 of 3)";
  QStringList expected{stem + ", preparing file..." + place,
                       stem + ", splitting to 7.30 minutes chunks..." + place};
  for (const char *piece : {"piece 1 of 2", "piece 2 of 2"}) {
    expected << stem + "..." + place;
    for (const char *step : {"recognizing", "translating", "speaking"})
      expected << stem + "... " + step + ", " + piece + place;
  }
  expected << stem + "... saving" + place;
  expected.removeDuplicates(); // as the statuses below are taken
  QStringList statuses;
  for (const QString &text : bar.barTexts())
    if (!text.contains("Please wait") && text != "Progress Bar" &&
        !statuses.contains(text))
      statuses.append(text);
  EXPECT_EQ(statuses.join('\n').toStdString(),
            expected.join('\n').toStdString());
  EXPECT_EQ(shown.status(), expected.last());
  EXPECT_TRUE(bar.messages().isEmpty());
}

// A source sox cannot read as audio gives no result and no request, and
// sox's own words say why.
TEST_F(ConvertFileTest, SourcesThatAreNoAudioGiveNoResult) {
  const struct {
    QString source;
    QString soxSays;
  } cases[] = {
      {WriteFile(files.path() + "/empty.mp3", ""), "can't open input file"},
      {WriteFile(files.path() + "/notes.mp3", "not audio at all\n"),
       "can't open input file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.source.toStdString());
    WriteFile(out + "/" + QFileInfo(c.source).completeBaseName() + "_Es.mp3",
              "older result");
    const ConversionOutcome outcome = ConvertFile(run(), c.source, out);
    EXPECT_FALSE(outcome.complete());
    EXPECT_FALSE(outcome.audioConverted);
    EXPECT_EQ(outcome.resultsSaved, 0);
    ASSERT_EQ(outcome.problems.size(), 1);
    const ConversionProblem &problem = outcome.problems.first();
    EXPECT_EQ(problem.file, c.source);
    EXPECT_EQ(problem.step, "reading the source");
    EXPECT_TRUE(QRegularExpression("^sox could not read it as audio: "
                                   "sox(\\.exe)? FAIL formats: " +
                                   c.soxSays)
                    .match(problem.reason)
                    .hasMatch())
        << problem.reason.toStdString();
    EXPECT_EQ(ReadFile(out + "/" + QFileInfo(c.source).completeBaseName() +
                       "_Es.mp3"),
              "older result");
  }
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_FALSE(QFile::exists(workspace.file("message.flac")));
  EXPECT_TRUE(told.messages().isEmpty());
}

// Runs only when not root: root reads every file whatever its mode.
TEST_F(ConvertFileTest, AnUnreadableSourceGivesSoxsReason) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root reads files whatever their mode";
  const QString locked = source("locked.mp3");
  QFile::setPermissions(locked, QFileDevice::WriteOwner);
  const ConversionOutcome outcome = ConvertFile(run(), locked, out);
  ASSERT_EQ(outcome.problems.size(), 1);
  EXPECT_TRUE(outcome.problems.first().reason.contains("Permission denied"))
      << outcome.problems.first().reason.toStdString();
  EXPECT_TRUE(QDir(out).isEmpty());
  EXPECT_TRUE(server.requests().isEmpty());
}

// A source that is no regular file is turned down before any tool runs, so
// nothing waits on it forever.
TEST_F(ConvertFileTest, SourcesThatAreNoFilesAreRefusedAtOnce) {
  const QString fifo = files.path() + "/pipe.mp3";
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString zero = files.path() + "/zero.mp3";
  ASSERT_TRUE(QFile::link("/dev/zero", zero));
  const QString folder = files.path() + "/x.mp3";
  QDir().mkpath(folder);
  const std::pair<QString, QString> cases[] = {
      {folder, "it is a folder, not an audio file"},
      {files.path() + "/missing.mp3", "it does not exist"},
      {fifo, "it is a named pipe, not an audio file"},
      {"/dev/zero", "it is a device, not an audio file"},
      {zero, "it is a device, not an audio file"},
  };
  for (const auto &[path, reason] : cases) {
    SCOPED_TRACE(path.toStdString());
    const ConversionOutcome outcome = ConvertFile(run(), path, out);
    ASSERT_EQ(outcome.problems.size(), 1);
    EXPECT_EQ(outcome.problems.first().text(),
              path + ": reading the source failed: " + reason);
    EXPECT_FALSE(outcome.complete());
  }
  EXPECT_TRUE(QDir(out).isEmpty());
  EXPECT_TRUE(server.requests().isEmpty());
}

// A piece the services did not recognize or translate gets no result, and
// an older result of that name stays as it was.
TEST_F(ConvertFileTest, AFailedPieceGetsNoResult) {
  const QString lesson = source("lesson.mp3");
  const struct {
    const char *path;
    QString step;
    QString reason;
  } cases[] = {
      {LoopbackServices::RecognizePath, "recognition",
       "Not recognized. Error: the service answered with HTTP status 401: "
       "Unauthorized"},
      {LoopbackServices::TranslatePath, "translation",
       "Not translated. Error: the service answered with HTTP status 401: "
       "Unauthorized"},
      {LoopbackServices::SynthesizePath, "speech synthesis",
       "the service answered with HTTP status 401: Unauthorized"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    server.setKey("test-key");
    server.setKey(c.path, "another key");
    server.clearRequests();
    WriteFile(out + "/lesson_Es.mp3", "a good older result");

    const ConversionOutcome outcome = ConvertFile(run(), lesson, out);

    EXPECT_FALSE(outcome.complete());
    EXPECT_EQ(outcome.resultsSaved, 0);
    ASSERT_EQ(outcome.problems.size(), 1);
    EXPECT_EQ(outcome.problems.first().text(),
              out + "/lesson_Es.mp3: " + c.step + " failed: " + c.reason);
    EXPECT_EQ(ReadFile(out + "/lesson_Es.mp3"), "a good older result");
    EXPECT_EQ(server.requests().last().path, c.path)
        << "nothing is sent after the failing step";
  }
  EXPECT_TRUE(told.messages().isEmpty());
}

// A step that fails inside the conversion (here sox is nowhere on PATH) is
// told through the run as the error report box, and the conversion goes on
// at once with its next step: nobody is asked, and nothing waits for an
// answer.
TEST_F(ConvertFileTest, AnErrorReportIsToldAndNeverWaitedFor) {
  const QString lesson = source("lesson.mp3");
  QTemporaryDir emptyPath;
  ConversionOutcome outcome;
  {
    ScopedEnv path("PATH", QFile::encodeName(emptyPath.path()));
    outcome = ConvertFile(run(), lesson, out);
  }

  const QList<Message> reports = told.messages();
  ASSERT_EQ(reports.size(), 1);
  EXPECT_EQ(reports.first().title, "Application Error");
  EXPECT_EQ(reports.first().icon, MessageIcon::Exclamation);
  EXPECT_TRUE(reports.first().text.contains(
      "sox was not found on PATH. Install the Debian package sox.\r\nin "
      "Parlavent2021/08/31.ModConvert.ConvertFile at line 6\r\r"))
      << reports.first().text.toStdString();
  EXPECT_TRUE(messages.shown().isEmpty()) << "no box was shown or waited for";
  // The steps after it ran: the missing audio ended the conversion.
  EXPECT_EQ(outcome.errorsReported, 1);
  EXPECT_FALSE(outcome.complete());
  ASSERT_EQ(outcome.problems.size(), 1);
  EXPECT_EQ(outcome.problems.first().text(),
            lesson + ": reading the source failed: sox could not read it as "
                     "audio");
  EXPECT_TRUE(QDir(out).isEmpty());
  EXPECT_TRUE(server.requests().isEmpty());
}

// A result that cannot be written is no result, and it is found before any
// service is asked: the outcome names the file and the reason.
TEST_F(ConvertFileTest, AnOutputThatCannotBeWrittenIsNoResult) {
  const QString lesson = source("lesson.mp3");
  const QString longName = source(QString(250, 'n') + ".mp3"); // 254 bytes
  const struct {
    const char *name;
    QString source;
    QString folder;
    QString problem;
  } cases[] = {
      {"a folder in its place", lesson, out,
       out + "/lesson_Es.mp3: saving the result failed: the result cannot be "
             "written there, so no service was asked: a folder of that name "
             "is in its place"},
      {"a name over the file system's limit", longName, out,
       out + "/" + QString(250, 'n') +
           "_Es.mp3: saving the result failed: the result cannot be written "
           "there, so no service was asked: the name is longer than the file "
           "system allows: File name too long"},
      {"no such folder", lesson, out + "/missing",
       out + "/missing/lesson_Es.mp3: saving the result failed: the result "
             "cannot be written there, so no service was asked: cannot "
             "create a file in its folder: No such file or directory"},
  };
  QDir().mkpath(out + "/lesson_Es.mp3");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const ConversionOutcome early = ConvertFile(run(), c.source, c.folder);
    EXPECT_FALSE(early.complete());
    EXPECT_FALSE(early.servicesAsked);
    ASSERT_EQ(early.problems.size(), 1);
    EXPECT_EQ(early.problems.first().text(), c.problem);
    EXPECT_TRUE(server.requests().isEmpty());
  }
  const ConversionOutcome outcome = ConvertFile(run(), lesson, out);
  EXPECT_EQ(outcome.resultsSaved, 0);
  EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden |
                                QDir::NoDotAndDotDot),
            QStringList({"lesson_Es.mp3"}))
      << "no half-made file is left beside it";
  EXPECT_TRUE(QFileInfo(out + "/lesson_Es.mp3").isDir());

  if (::geteuid() != 0) { // root writes into read-only folders
    QDir(out + "/lesson_Es.mp3").removeRecursively();
    QFile::setPermissions(out, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const ConversionOutcome readOnly = ConvertFile(run(), lesson, out);
    QFile::setPermissions(out, QFileDevice::ReadOwner |
                                   QFileDevice::WriteOwner |
                                   QFileDevice::ExeOwner);
    EXPECT_FALSE(readOnly.complete());
    ASSERT_EQ(readOnly.problems.size(), 1);
    EXPECT_TRUE(readOnly.problems.first().reason.contains("ermission"))
        << readOnly.problems.first().reason.toStdString();
  }
}

// With the service gone for the second piece, nothing is saved: the first
// piece's new result would otherwise stand beside older pieces, and its text
// is never spoken again in the second one's place.
TEST_F(ConvertFileTest, ServiceGoneForTheSecondPiece) {
  soxWritesFlacOfSize(103500001);
  const QString lesson = source("lesson 3.mp3");
  int recognized = 0;
  server.answerWith(Recognize, [&recognized](const RecordedRequest &r) {
    if (++recognized == 2)
      return ServiceReply{503, "<HTML><BODY>Gateway error<p></BODY></HTML>",
                          "text/html"};
    return ServiceReply{
        200, LoopbackServices::RecognitionBody(
                 {"audio of " + QByteArray::number(r.bodySize) + " bytes "})};
  });

  const ConversionOutcome outcome = ConvertFile(run(), lesson, out);

  EXPECT_EQ(outcome.pieces, 2);
  EXPECT_EQ(outcome.resultsSaved, 0);
  EXPECT_EQ(outcome.piecesFailed, 1);
  EXPECT_FALSE(outcome.complete());
  EXPECT_TRUE(QDir(out).isEmpty());
  ASSERT_EQ(outcome.problems.size(), 2);
  EXPECT_EQ(outcome.problems.at(0).text().toStdString(),
            (out + "/lesson 3_Es_2.mp3: recognition failed: Not recognized. "
                   "Error: the service answered with HTTP status 503: "
                   "Gateway error")
                .toStdString());
  EXPECT_EQ(outcome.problems.at(1).text().toStdString(),
            (out + "/lesson 3_Es.mp3: saving the result failed: piece 2 of 2 "
                   "failed, so no piece was saved and older results stay as "
                   "they were")
                .toStdString());
}

bool IsLink(const QString &path) {
  struct stat info;
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 &&
         S_ISLNK(info.st_mode);
}

// A result made by the stand-in services from the one-piece MP3 (MP3 audio
// of this user, as an earlier result of this program is).
QByteArray EarlierResult(const QString &tag) {
  return ReadFile(recordings->mp3) + tag.toUtf8();
}

// The result's name owned a link to a file elsewhere: the link is replaced,
// the file it pointed at is untouched.
TEST_F(ConvertFileTest, TheResultReplacesALinkNeverItsTarget) {
  const QString lesson = source("lesson.mp3");
  QTemporaryDir elsewhere;
  const QString precious = WriteFile(elsewhere.filePath("precious.txt"), "x");
  ASSERT_TRUE(QFile::link(precious, out + "/lesson_Es.mp3"));

  const ConversionOutcome outcome = ConvertFile(run(), lesson, out);

  EXPECT_TRUE(outcome.complete());
  EXPECT_FALSE(IsLink(out + "/lesson_Es.mp3"));
  EXPECT_TRUE(ReadFile(out + "/lesson_Es.mp3").startsWith("ID3") ||
              ReadFile(out + "/lesson_Es.mp3").size() > 1000);
  EXPECT_EQ(ReadFile(precious), "x");
  EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden |
                                QDir::NoDotAndDotDot),
            QStringList({"lesson_Es.mp3"}));
}

// The pieces of one recording replace the older set all together: a stop
// in the middle changes nothing (nor does a failed piece, as above). How a
// whole new set replaces the older one is shown in result_set_test.
TEST_F(ConvertFileTest, AStopInTheMiddleOfARecordingChangesNoResult) {
  soxWritesFlacOfSize(103500001);
  const QString lesson = source("lesson 3.mp3");
  for (int i = 1; i <= 3; ++i)
    WriteFile(out + QString("/lesson 3_Es_%1.mp3").arg(i),
              EarlierResult(QString::number(i)));
  InstallStopSignals();
  auto recognized = std::make_shared<int>(0);
  server.answerWith(Recognize, [recognized](const RecordedRequest &r) {
    if (++*recognized == 2)
      ::kill(::getpid(), SIGTERM);
    return ServiceReply{
        200, LoopbackServices::RecognitionBody(
                 {"audio of " + QByteArray::number(r.bodySize) + " bytes "})};
  });

  const ConversionOutcome outcome = ConvertFile(run(), lesson, out);
  const int stop = StopSignal();
  ClearStopSignal();
  std::signal(SIGTERM, SIG_DFL);

  EXPECT_EQ(stop, SIGTERM);
  EXPECT_EQ(outcome.resultsSaved, 0);
  ASSERT_FALSE(outcome.problems.isEmpty());
  EXPECT_EQ(outcome.problems.last().text(),
            out + "/lesson 3_Es.mp3: saving the result failed: stopped "
                  "before every piece was done; no result was changed");
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(ReadFile(out + QString("/lesson 3_Es_%1.mp3").arg(i)),
              EarlierResult(QString::number(i)));
  EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden |
                                QDir::NoDotAndDotDot),
            QStringList({"lesson 3_Es_1.mp3", "lesson 3_Es_2.mp3",
                         "lesson 3_Es_3.mp3"}));
}

// One run never overwrites a result it made itself: a second source of the
// same name into the same folder (however the folder is spelled) is not
// converted, with the reason; into another folder it is.
TEST_F(ConvertFileTest, ARunNeverOverwritesItsOwnResult) {
  const QString first = source("a/talk.mp3");
  const QString second = source("b/talk.mp3");
  const QString failing = WriteFile(files.path() + "/c/notes.mp3", "no audio");
  const QString third = source("d/notes.mp3");
  RunResults results;

  EXPECT_TRUE(ConvertFile(run(), first, out, &results).complete());
  const QByteArray made = ReadFile(out + "/talk_Es.mp3");
  server.clearRequests();
  for (const QString &folder : {out, out + "/", out + "/./", out + "//"}) {
    SCOPED_TRACE(folder.toStdString());
    const ConversionOutcome outcome =
        ConvertFile(run(), second, folder, &results);
    EXPECT_FALSE(outcome.complete());
    EXPECT_EQ(outcome.resultsSaved, 0);
    ASSERT_EQ(outcome.problems.size(), 1);
    EXPECT_EQ(outcome.problems.first().text(),
              second +
                  ": saving the result failed: not converted: this run "
                  "already wrote talk_Es.mp3 in that folder from " +
                  first +
                  ", and a run never overwrites its own results; convert it "
                  "into another folder");
  }
  EXPECT_TRUE(server.requests().isEmpty()) << "nothing was sent for it";
  EXPECT_EQ(ReadFile(out + "/talk_Es.mp3"), made);

  const QString other = files.path() + "/other";
  QDir().mkpath(other);
  EXPECT_TRUE(ConvertFile(run(), second, other, &results).complete());
  // A source that made no result does not hold its names.
  EXPECT_FALSE(ConvertFile(run(), failing, out, &results).complete());
  EXPECT_TRUE(ConvertFile(run(), third, out, &results).complete());
  // Without a record each call stands alone, as before.
  EXPECT_TRUE(ConvertFile(run(), second, out).complete());
}

// sox ends with 0 when the temporary folder fills up and leaves a FLAC cut
// short; that is no audio, and nothing is sent. The full disk is a file size
// limit on the real sox (with SIGXFSZ ignored, so its writes fail as on a
// full disk).
TEST_F(ConvertFileTest, AudioCutShortByAFullTempFolderIsNoAudio) {
  const QString tone = files.filePath("tone.mp3");
  RunProgram("sox", {"-n", "-r", "44100", "-c", "1", tone, "synth", "10.7",
                     "sine", "440"});
  const QString standIn = files.filePath("sox-full-disk");
  WritePrivateFile("#!/bin/sh\nulimit -f 100\ntrap '' XFSZ\nexec sox \"$@\"\n",
                   standIn, true);
  SetResourcePathForTesting(ResSox, standIn);
  WriteFile(out + "/tone_Es.mp3", "older result");

  const ConversionOutcome outcome = ConvertFile(run(), tone, out);

  EXPECT_FALSE(outcome.complete());
  EXPECT_FALSE(outcome.audioConverted);
  ASSERT_EQ(outcome.problems.size(), 1);
  EXPECT_TRUE(QRegularExpression(
                  "^.*/tone.mp3: reading the source failed: sox: the audio "
                  "written holds [0-9.]+ s of the recording's 10.7 s \\(is the "
                  "temporary folder full\\?\\)$")
                  .match(outcome.problems.first().text())
                  .hasMatch())
      << outcome.problems.first().text().toStdString();
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_EQ(ReadFile(out + "/tone_Es.mp3"), "older result");
  EXPECT_FALSE(QFile::exists(workspace.file("message.flac")));
}

// A file this user may not read gets those words, not sox's. Root reads
// every file, so as root the check runs in a child as another user.
TEST_F(ConvertFileTest, ASourceThisUserMayNotReadIsSaidSo) {
  const QString locked = source("locked.mp3");
  const QString closed = source("closed/inside.mp3");
  ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0600), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(files.path()).constData(), 0755), 0);
  ASSERT_EQ(
      ::chmod(QFile::encodeName(files.path() + "/Talks").constData(), 0755), 0);
  ASSERT_EQ(
      ::chmod(QFile::encodeName(files.path() + "/Talks/closed").constData(),
              0700),
      0);
  const std::pair<QString, QString> cases[] = {
      {locked, "permission denied: this user may not read it"},
      {closed, "permission denied: this user may not open a folder on its "
               "path"},
  };
  for (const auto &[path, words] : cases) {
    SCOPED_TRACE(path.toStdString());
    if (::geteuid() != 0) {
      ::chmod(QFile::encodeName(path).constData(), 0);
      ::chmod(QFile::encodeName(files.path() + "/Talks/closed").constData(), 0);
      EXPECT_EQ(SourceRefusal(path), words);
      continue;
    }
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::setresgid(65534, 65534, 65534) != 0 ||
          ::setresuid(65534, 65534, 65534) != 0)
        ::_exit(1);
      const QByteArray said = SourceRefusal(path).toUtf8();
      ::_exit(::write(pipeFds[1], said.constData(), size_t(said.size())) < 0);
    }
    ::close(pipeFds[1]);
    char buffer[512];
    const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
    ::close(pipeFds[0]);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(QString::fromUtf8(buffer, got > 0 ? int(got) : 0), words);
  }
  EXPECT_EQ(SourceRefusal(source("fine.mp3")), "");
}

// Names are bytes: a source in a folder, and an output folder, whose names
// are no UTF-8 convert like any other.
TEST_F(ConvertFileTest, NamesThatAreNoUtf8Convert) {
  const QByteArray base = QFile::encodeName(files.path());
  const QByteArray talks = base + "/Talks \xff";
  const QByteArray outFolder = base + "/out \xfe";
  ASSERT_EQ(::mkdir(talks.constData(), 0700), 0);
  ASSERT_EQ(::mkdir(outFolder.constData(), 0700), 0);
  const QByteArray sourceBytes = talks + "/lesson \xe9.mp3";
  ASSERT_EQ(::link(QFile::encodeName(recordings->mp3).constData(),
                   sourceBytes.constData()),
            0);

  const ConversionOutcome outcome =
      ConvertFile(run(), DecodeName(sourceBytes), DecodeName(outFolder));

  EXPECT_TRUE(outcome.complete());
  for (const ConversionProblem &p : outcome.problems)
    ADD_FAILURE() << p.text().toStdString();
  const QByteArray result = outFolder + "/lesson \xe9_Es.mp3";
  struct stat info;
  ASSERT_EQ(::stat(result.constData(), &info), 0);
  EXPECT_GT(info.st_size, 1000);
  EXPECT_EQ(server.requests(Recognize).size(), 1);
}

} // namespace
