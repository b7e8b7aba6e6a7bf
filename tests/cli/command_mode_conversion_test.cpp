// Command mode end to end: the real program, sox, mp3splt and curl against
// services on loopback.
#include "cli/batch_example.h"
#include "cli/command_mode.h"
#include "tests/cli/parlavent_process.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/loopback_services.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace parlavent;
using namespace parlavent::test;

namespace {

class CommandModeConversion : public ::testing::Test {
protected:
  void SetUp() override {
    QFile::setPermissions(workspace.path(), QFileDevice::ReadOwner |
                                                QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner);
    source = files.filePath(QStringLiteral("lesson 3.mp3"));
    const QString wav = MakeSpeechWav(files.filePath(QStringLiteral("s.wav")));
    RunProgram(QStringLiteral("sox"), {wav, source});
    sourceBytes = ReadFile(source);
  }

  ProgramRun run() {
    // The child reads the same settings home as this test process.
    return RunParlavent({source, output.path()}, workspace.path(),
                        qEnvironmentVariable("XDG_CONFIG_HOME"));
  }

  // The last lines on standard error after a failed key check.
  QString KeyCheckFailure(const QString &why) const {
    return "Parlavent: " + source + ": key check: " + why +
           "; not converted\nDone.\n";
  }

  QStringList workspaceFiles() const {
    return QDir(workspace.path())
        .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  }

  LoopbackServices services{QStringLiteral("e2e-key")};
  QTemporaryDir workspace, files, output;
  QString source;
  QByteArray sourceBytes;
};

TEST_F(CommandModeConversion, WritesTheSpanishFileAndSaysDone) {
  StoreServiceSettings(services.url(), QStringLiteral("e2e-key"));
  const ProgramRun r = run();

  EXPECT_EQ(r.exitCode, ExitDone) << r.err.toStdString();
  // The last line says where the result went.
  EXPECT_EQ(r.out,
            "Done. The results are in the folder " + output.path() + "\n");
  EXPECT_EQ(r.err, "");
  const QByteArray result =
      ReadFile(output.filePath(QStringLiteral("lesson 3_Es.mp3")));
  ASSERT_FALSE(result.isEmpty());

  // Key check (3 requests), then the file itself: recognition of the
  // converted audio, its translation, and the synthesis of that translation.
  const auto recognitions = services.requests(LoopbackServices::RecognizePath);
  const auto translations = services.requests(LoopbackServices::TranslatePath);
  const auto syntheses = services.requests(LoopbackServices::SynthesizePath);
  ASSERT_EQ(recognitions.size(), 2);
  ASSERT_EQ(translations.size(), 2);
  ASSERT_EQ(syntheses.size(), 2);
  EXPECT_TRUE(recognitions.at(1).body.startsWith("fLaC"));
  EXPECT_EQ(FlacSampleRate(recognitions.at(1).body), 16000);
  EXPECT_EQ(result, LoopbackServices::AudioFor(syntheses.at(1).jsonText()));
  EXPECT_TRUE(syntheses.at(1).jsonText().contains(
      translations.at(1).jsonText().trimmed()));

  EXPECT_EQ(ReadFile(source), sourceBytes);
  for (const char *tool :
       {"curl.exe", "curl-ca-bundle.crt", "sox.exe", "mp3splt.exe"})
    EXPECT_FALSE(workspaceFiles().contains(QLatin1String(tool))) << tool;
}

TEST_F(CommandModeConversion, WrongKeyStopsAtTheKeyCheck) {
  StoreServiceSettings(services.url(), QStringLiteral("wrong-key"));
  const ProgramRun r = run();

  EXPECT_EQ(r.exitCode, ExitKeyCheckFailed);
  EXPECT_EQ(r.err.toStdString(),
            ("Incorrect. Please check your API keys. Error: Unauthorized "
             "Service: speech to text (Watson), " +
             services.url() + "\n" +
             KeyCheckFailure("speech to text (Watson, " + services.url() +
                             "): the service answered with HTTP status 401: "
                             "Unauthorized"))
                .toStdString());
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(QDir(output.path())
                  .entryList(QDir::Files | QDir::NoDotAndDotDot)
                  .isEmpty());
  const QStringList left = workspaceFiles();
  for (const char *tool :
       {"curl.exe", "curl-ca-bundle.crt", "sox.exe", "mp3splt.exe"})
    EXPECT_FALSE(left.contains(QLatin1String(tool))) << tool;
  EXPECT_EQ(ReadFile(source), sourceBytes);
}

// --keep-timing needs the recognizer's times: without them the file fails
// with a reason a user can act on, and no speech is written.
TEST_F(CommandModeConversion, KeepingTheTimingWithoutTimesFailsTheFile) {
  StoreServiceSettings(services.url(), QStringLiteral("e2e-key"));
  services.answer(LoopbackServices::RecognizePath, 200,
                  LoopbackServices::RecognitionBody({"good morning "}));
  const ProgramRun r =
      RunParlavent({"--keep-timing", source, output.path()}, workspace.path(),
                   qEnvironmentVariable("XDG_CONFIG_HOME"));
  EXPECT_EQ(r.exitCode, ExitConversionFailed);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.contains(": keeping the original timing for lesson "
                             "3_Es.mp3: the speech service gave no times, so "
                             "the original timing cannot be kept"))
      << r.err.toStdString();
  EXPECT_TRUE(services.requests(LoopbackServices::SynthesizePath).size() <= 1);
  EXPECT_TRUE(QDir(output.path())
                  .entryList(QDir::Files | QDir::NoDotAndDotDot)
                  .isEmpty());
}

TEST_F(CommandModeConversion, ASourceThatIsNotAudioTellsTheScript) {
  StoreServiceSettings(services.url(), QStringLiteral("e2e-key"));
  WriteFile(source, "this is not an MP3 file");
  const ProgramRun r = run();
  EXPECT_EQ(r.exitCode, ExitConversionFailed);
  EXPECT_EQ(r.out, "");
  // The failure's line names the file, the step and sox's own reason.
  EXPECT_TRUE(r.err.contains("Parlavent: " + source +
                             ": reading the source: sox could not read it as "
                             "audio: sox FAIL "))
      << r.err.toStdString();
  EXPECT_TRUE(r.err.endsWith("\nDone.\n")) << r.err.toStdString();
  EXPECT_EQ(ReadFile(source), QByteArray("this is not an MP3 file"));
}

TEST_F(CommandModeConversion, UnreachableServicesFailTheKeyCheck) {
  // A port nothing listens on: no answer at all.
  StoreServiceSettings(QStringLiteral("http://127.0.0.1:9"),
                       QStringLiteral("e2e-key"));
  const ProgramRun r = run();
  EXPECT_EQ(r.exitCode, ExitKeyCheckFailed);
  EXPECT_TRUE(r.err.startsWith(
      "Incorrect. Please check your API keys. Nothing answers at "
      "http://127.0.0.1:9: the speech to text service is not running there, "
      "or the address is wrong. Error: curl: (7) Failed to connect to "
      "127.0.0.1 "))
      << r.err.toStdString();
  // On this computer: the offline services are named, and how to start them.
  EXPECT_TRUE(r.err.contains(
      " Service: speech to text (Watson), http://127.0.0.1:9 The offline "
      "services on "
      "this computer are not running: nothing answers at "
      "http://127.0.0.1:9. Start them with: systemctl --user start "
      "parlavent-services or, "))
      << r.err.toStdString();
  EXPECT_TRUE(
      r.err.contains("\nParlavent: " + source +
                     ": key check: speech to text "
                     "(Watson, http://127.0.0.1:9): curl: (7) Failed to "
                     "connect to 127.0.0.1 port 9"))
      << r.err.toStdString();
  EXPECT_TRUE(r.err.endsWith("; not converted\nDone.\n"))
      << r.err.toStdString();
  EXPECT_EQ(r.out, "");
}

// Each step that fails is named with its reason, and the status tells a
// script whether trying the same file again may help: a busy or failing
// service (429, 5xx) may mend, an answer that is not complete or a recording
// with no speech in it will not. The key check's calls go through.
TEST_F(CommandModeConversion, EveryFailureSaysWhyAndWhetherToRetry) {
  StoreServiceSettings(services.url(), QStringLiteral("e2e-key"));
  struct Case {
    const char *path;
    ServiceReply reply;
    QString line;
    int exit;
  };
  const Case cases[] = {
      {LoopbackServices::TranslatePath,
       {500, R"({"code":500, "error": "Model overloaded"})"},
       ": translation for lesson 3_Es.mp3: Not translated. Error: the "
       "service answered with HTTP status 500: Model overloaded\n",
       ExitServiceMayMend},
      {LoopbackServices::RecognizePath,
       {429, R"({"code":429, "error": "Too many requests"})"},
       ": recognition for lesson 3_Es.mp3: Not recognized. Error: the "
       "service asks to slow down (HTTP status 429",
       ExitServiceMayMend},
      {LoopbackServices::RecognizePath,
       {200, LoopbackServices::RecognitionBody({"cut "}).left(40)},
       ": recognition for lesson 3_Es.mp3: Not recognized. Error: the "
       "answer is not complete JSON (",
       ExitConversionFailed},
      {LoopbackServices::RecognizePath,
       {200, LoopbackServices::RecognitionBody({})},
       ": recognition for lesson 3_Es.mp3: ",
       ExitConversionFailed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line.toStdString());
    services.restoreDefaultAnswers();
    const ServiceReply failing = c.reply;
    int calls = 0;
    services.answerWith(c.path, [failing, &calls](const RecordedRequest &r) {
      if (++calls == 1)
        return r.path == LoopbackServices::TranslatePath
                   ? ServiceReply{200, LoopbackServices::TranslationBody(
                                           {"Hola, mundo"})}
                   : ServiceReply{200,
                                  LoopbackServices::RecognitionBody({"hi "})};
      return failing;
    });
    const ProgramRun r = run();
    EXPECT_EQ(r.exitCode, c.exit) << r.err.toStdString();
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.contains("Parlavent: " + source + c.line))
        << r.err.toStdString();
    EXPECT_EQ(r.err.contains("may convert when tried again"),
              c.exit == ExitServiceMayMend)
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("see the message")) << r.err.toStdString();
    EXPECT_TRUE(r.err.endsWith("\nDone.\n")) << r.err.toStdString();
    EXPECT_FALSE(
        QFile::exists(output.filePath(QStringLiteral("lesson 3_Es.mp3"))));
  }
}

// The speech service goes away after the key check: the connection is
// refused, nothing is written, and the status says a retry may help.
TEST_F(CommandModeConversion, AServiceThatWentAwayMayBeTriedAgain) {
  auto speech = std::make_shared<LoopbackServices>(QStringLiteral("e2e-key"));
  StoreServiceSettings(services.url(), QStringLiteral("e2e-key"));
  StoreServiceSetting(QStringLiteral("URLID"), speech->url());
  std::mutex mutex;
  // The key check's synthesis is its last call; the speech service has
  // answered the check by then and stops listening.
  services.answerWith(
      LoopbackServices::SynthesizePath, [&](const RecordedRequest &r) {
        const std::lock_guard<std::mutex> lock(mutex);
        speech.reset();
        return ServiceReply{200, LoopbackServices::AudioFor(r.jsonText())};
      });
  const ProgramRun r = run();
  EXPECT_EQ(r.exitCode, ExitServiceMayMend) << r.err.toStdString();
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.contains("Parlavent: " + source +
                             ": recognition for lesson 3_Es.mp3: Not "
                             "recognized. Error: curl: (7) "))
      << r.err.toStdString();
  EXPECT_TRUE(r.err.endsWith("\nDone.\n")) << r.err.toStdString();
  EXPECT_FALSE(
      QFile::exists(output.filePath(QStringLiteral("lesson 3_Es.mp3"))));
  const std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(speech, nullptr);
}

// Names are bytes: a source in a folder, and an output folder, whose names
// are no UTF-8 are found and converted. The shell makes the bytes, since a
// QProcess argument cannot hold them.
// batch.sh started without a terminal (as from a file manager): every
// file's messages and its record go to the log, and the end sums them up
// once; nothing else is shown.
TEST_F(CommandModeConversion, ABatchWithoutATerminalSumsUpAtTheEnd) {
  StoreServiceSettings(services.url(), QStringLiteral("e2e-key"));
  const QString program = BuildDir() + QStringLiteral("/Parlavent");
  const QString log = files.filePath(QStringLiteral("batch.log"));
  const QString missing = files.filePath(QStringLiteral("missing.mp3"));
  const QString out = output.path();
  const QString script = WriteFile(files.filePath(QStringLiteral("batch.sh")),
                                   "#!/bin/sh\n" + BatchHeader(program, log) +
                                       BatchLine(program, source, out) +
                                       BatchLine(program, missing, out));
  const ProgramRun r = RunParlavent({script}, workspace.path(),
                                    qEnvironmentVariable("XDG_CONFIG_HOME"),
                                    300000, {}, QStringLiteral("/bin/sh"));

  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(QString::fromUtf8(ReadFile(log)),
            "Done. The results are in the folder " + out + "\n" +
                "Converted: " + source + " (results in " + out + ")\n" +
                "Source file " + missing + " does not exists.\n" +
                "Not converted: " + missing + "\n" +
                "batch.sh has finished: 1 of 2 files converted. Not "
                "converted: missing.mp3. The results are in the folder " +
                out + ". The messages of every file are in " + log +
                ". Done.\n");
  EXPECT_TRUE(QFile::exists(out + QStringLiteral("/lesson 3_Es.mp3")));
}

TEST_F(CommandModeConversion, NamesThatAreNoUtf8Convert) {
  StoreServiceSettings(services.url(), QStringLiteral("e2e-key"));
  const QByteArray base = QFile::encodeName(files.path());
  ASSERT_EQ(::mkdir((base + "/Talks \xff").constData(), 0700), 0);
  ASSERT_EQ(::mkdir((base + "/out \xfe").constData(), 0700), 0);
  ASSERT_EQ(::link(QFile::encodeName(source).constData(),
                   (base + "/Talks \xff/lesson \xe9.mp3").constData()),
            0);
  const QString script = QStringLiteral(
      "exec \"$1\" \"$(printf '%b' \"$2\")\" \"$(printf '%b' \"$3\")\"");
  const ProgramRun r =
      RunParlavent({"-c", script, "sh", BuildDir() + "/Parlavent",
                    files.path() + "/Talks \\0377/lesson \\0351.mp3",
                    files.path() + "/out \\0376"},
                   workspace.path(), qEnvironmentVariable("XDG_CONFIG_HOME"),
                   300000, {}, "/bin/sh");

  EXPECT_EQ(r.exitCode, ExitDone) << r.err.toStdString();
  EXPECT_TRUE(r.out.startsWith("Done. The results are in the folder "));
  EXPECT_EQ(r.out.count('\n'), 1);
  struct stat info;
  ASSERT_EQ(::stat((base + "/out \xfe/lesson \xe9_Es.mp3").constData(), &info),
            0);
  EXPECT_GT(info.st_size, 1000);
}

} // namespace
