// scripts/convert-archive.sh over a small tree: the real GNU parallel and
// Parlavent against services on loopback.
#include "cli/command_mode.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/loopback_services.h"
#include "tests/support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace parlavent;
using namespace parlavent::test;

namespace {

struct ScriptRun {
  int exitCode = -1;
  QString err;
};

class ConvertArchive : public ::testing::Test {
protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable(QStringLiteral("parallel")).isEmpty())
      GTEST_SKIP() << "GNU parallel is not installed (scripts/install-deps.sh "
                      "installs it)";
    const QString wav = MakeSpeechWav(files.filePath(QStringLiteral("s.wav")));
    speech = files.filePath(QStringLiteral("speech.mp3"));
    RunProgram(QStringLiteral("sox"), {wav, speech});
    StoreServiceSettings(services.url(), QStringLiteral("archive-key"));
  }

  // A test that failed early lets a waiting answer go at once.
  void TearDown() override { release = true; }

  QString source(const QString &name) {
    const QString path = src.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile::copy(speech, path);
    return path;
  }

  // Starts the script in a session of its own, as a terminal's foreground
  // job is: a Ctrl-C reaches every process of it.
  void start(QProcess &script, const QString &from, const QString &to) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("TEMP"), temp.path());
    script.setProcessEnvironment(env);
    script.setStandardInputFile(QProcess::nullDevice());
    script.setChildProcessModifier([] { ::setsid(); });
    script.start(QStringLiteral("bash"),
                 {SourceDir() + QStringLiteral("/scripts/convert-archive.sh"),
                  QStringLiteral("-j"), QStringLiteral("1"),
                  QStringLiteral("--backoff"), QStringLiteral("0.2"),
                  QStringLiteral("--program"),
                  BuildDir() + QStringLiteral("/Parlavent"), from, to});
  }

  ScriptRun run(const QString &from, const QString &to) {
    QProcess script;
    start(script, from, to);
    ScriptRun result;
    if (!script.waitForFinished(600000)) {
      script.kill();
      script.waitForFinished();
      return result;
    }
    result.exitCode = script.exitCode();
    result.err = QString::fromUtf8(script.readAllStandardError());
    return result;
  }

  QStringList report(const QString &to) const {
    return QString::fromUtf8(
               ReadFile(to + QStringLiteral("/convert-archive.csv")))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  int recognitions() const {
    return int(services.requests(LoopbackServices::RecognizePath).size());
  }

  // What the services' scripted answers count and wait for; made before
  // the services, so they outlive every answer.
  std::atomic<int> calls{0};
  std::atomic<bool> release{false};
  LoopbackServices services{QStringLiteral("archive-key")};
  QTemporaryDir files, src, out, temp;
  QString speech;
};

// A busy service is tried again and mends; a file that is not audio is not
// tried again; the tree's shape is kept; a rerun skips what is complete and
// converts what changed since.
TEST_F(ConvertArchive, RetriesOnlyWhatMayMendAndResumes) {
  source(QStringLiteral("lessons/friday.mp3"));
  source(QStringLiteral("lessons/week 1/monday.mp3"));
  WriteFile(src.filePath(QStringLiteral("notes.mp3")), "not audio");
  // The second recognition is the first file's (after its key check).
  services.answerWith(
      LoopbackServices::RecognizePath, [&](const RecordedRequest &) {
        if (++calls == 2)
          return ServiceReply{503, R"({"code":503,"error":"Busy"})"};
        return ServiceReply{
            200, LoopbackServices::RecognitionBody({"good morning "})};
      });

  const ScriptRun first = run(src.path(), out.path());
  EXPECT_EQ(first.exitCode, 1) << first.err.toStdString();
  const QStringList rows = report(out.path());
  ASSERT_EQ(rows.size(), 4) << rows.join('\n').toStdString();
  EXPECT_EQ(rows.at(0), "source,status,exit,seconds,attempts,results,reason");
  EXPECT_TRUE(
      QRegularExpression(
          R"(^lessons/friday\.mp3,converted,0,[0-9.]+,2,lessons/friday_Es\.mp3,$)")
          .match(rows.at(1))
          .hasMatch())
      << rows.at(1).toStdString();
  EXPECT_TRUE(
      QRegularExpression(R"(^lessons/week 1/monday\.mp3,converted,0,[0-9.]+,1,)"
                         R"(lessons/week 1/monday_Es\.mp3,$)")
          .match(rows.at(2))
          .hasMatch())
      << rows.at(2).toStdString();
  EXPECT_TRUE(QRegularExpression(R"(^notes\.mp3,failed,1,[0-9.]+,1,,)"
                                 R"(Parlavent: .*notes\.mp3: reading the )")
                  .match(rows.at(3))
                  .hasMatch())
      << rows.at(3).toStdString();
  // The services' speech for the text of each.
  for (const char *result :
       {"lessons/friday_Es.mp3", "lessons/week 1/monday_Es.mp3"})
    EXPECT_TRUE(ReadFile(out.filePath(QString::fromUtf8(result)))
                    .endsWith("good morning"))
        << result;
  EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("notes_Es.mp3"))));
  EXPECT_TRUE(first.err.contains(
      "1 failed, 0 may convert on a rerun. Report: " + out.path() +
      "/convert-archive.csv"))
      << first.err.toStdString();

  // friday changes: it is converted again; monday is complete and newer
  // than its source, and no service hears of it.
  const QString friday = src.filePath(QStringLiteral("lessons/friday.mp3"));
  RunProgram(QStringLiteral("touch"),
             {QStringLiteral("-d"),
              QStringLiteral("@%1").arg(QDateTime::currentSecsSinceEpoch() + 5),
              friday});
  const QByteArray monday =
      ReadFile(out.filePath(QStringLiteral("lessons/week 1/monday_Es.mp3")));
  const int before = recognitions();
  const ScriptRun second = run(src.path(), out.path());
  EXPECT_EQ(second.exitCode, 1) << second.err.toStdString();
  const QStringList again = report(out.path());
  ASSERT_EQ(again.size(), 4);
  EXPECT_TRUE(again.at(1).startsWith("lessons/friday.mp3,converted,0,"))
      << again.at(1).toStdString();
  EXPECT_EQ(again.at(2), "lessons/week 1/monday.mp3,skipped,0,0,0,lessons/week "
                         "1/monday_Es.mp3,");
  EXPECT_TRUE(again.at(3).startsWith("notes.mp3,failed,1,"));
  // friday's key check and conversion, and notes' key check.
  EXPECT_EQ(recognitions() - before, 3);
  EXPECT_EQ(
      ReadFile(out.filePath(QStringLiteral("lessons/week 1/monday_Es.mp3"))),
      monday);
}

// Ctrl-C while a conversion waits on the speech service: everything stops,
// no result is written, and the report says what was stopped and what was
// not started.
TEST_F(ConvertArchive, CtrlCStopsCleanly) {
  source(QStringLiteral("a.mp3"));
  source(QStringLiteral("b.mp3"));
  services.answerWith(
      LoopbackServices::RecognizePath, [&](const RecordedRequest &) {
        // The first file's recognition (after its key check) hangs until
        // the test lets go, a minute at most.
        if (++calls == 2)
          for (int i = 0; i < 600 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return ServiceReply{
            200, LoopbackServices::RecognitionBody({"good morning "})};
      });
  QProcess script;
  start(script, src.path(), out.path());
  ASSERT_TRUE(Eventually([&] { return calls >= 2; }));
  const pid_t group = pid_t(script.processId());
  ASSERT_EQ(::kill(-group, SIGINT), 0);
  const bool ended = script.waitForFinished(120000);
  release = true;
  ASSERT_TRUE(ended);
  EXPECT_EQ(script.exitCode(), 130)
      << script.readAllStandardError().toStdString();
  // Nothing of the run is left running.
  EXPECT_TRUE(
      Eventually([&] { return ::kill(-group, 0) == -1 && errno == ESRCH; }));
  const QStringList rows = report(out.path());
  ASSERT_EQ(rows.size(), 3) << rows.join('\n').toStdString();
  EXPECT_TRUE(rows.at(1).startsWith("a.mp3,stopped,"))
      << rows.at(1).toStdString();
  EXPECT_EQ(rows.at(2), "b.mp3,not-started,,0,0,,");
  EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("a_Es.mp3"))));
  EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("b_Es.mp3"))));
  // Parlavent's working folders went with it.
  EXPECT_EQ(QDir(temp.path() + QStringLiteral("/parlavent-") +
                 QString::number(::getuid()))
                .entryList(QDir::Dirs | QDir::NoDotAndDotDot),
            QStringList());
}

} // namespace
