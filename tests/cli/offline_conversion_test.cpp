// The whole job offline: Parlavent in command mode converts every delivered
// sample through the real parlavent-services. A recording proxy between the
// two shows what passed from one service to the next.
#include "cli/command_mode.h"
#include "engine/service_answers.h"
#include "engine/service_commands.h"
#include "tests/cli/parlavent_process.h"
#include "tests/engine/engine_test_support.h"
#include "tests/localservices/service_process.h"
#include "tests/support/loopback_services.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>

using namespace parlavent;
using namespace parlavent::test;

namespace {

struct Exchange {
  QByteArray path;
  RecordedRequest request;
  QByteArray response;
};

// Forwards every request to the real service and keeps both sides.
class RecordingProxy {
public:
  explicit RecordingProxy(const ServiceProcess &service)
      : port_(service.port()), proxy_(QString::fromStdString(service.key())) {
    for (const char *path :
         {LoopbackServices::RecognizePath, LoopbackServices::TranslatePath,
          LoopbackServices::SynthesizePath})
      proxy_.answerWith(path, [this, path](const RecordedRequest &request) {
        return forward(path, request);
      });
  }

  QString url() const { return proxy_.url(); }
  QList<Exchange> exchanges() const {
    QMutexLocker lock(&mutex_);
    return exchanges_;
  }

private:
  ServiceReply forward(const char *path, const RecordedRequest &request) {
    httplib::Client client("127.0.0.1", port_);
    // Waits as long as the program's own curl waits for an answer.
    client.set_read_timeout(StallSecondsLimit, 0);
    httplib::Headers headers;
    for (const auto &[name, value] : request.headers)
      if (name.compare("content-length", Qt::CaseInsensitive) != 0 &&
          name.compare("content-type", Qt::CaseInsensitive) != 0 &&
          name.compare("host", Qt::CaseInsensitive) != 0)
        headers.emplace(name.toStdString(), value.toStdString());
    const auto result = client.Post(
        request.target.toStdString(), headers, request.body.toStdString(),
        request.header("Content-Type").toStdString());
    ServiceReply reply{502, "proxy: no answer"};
    if (result) {
      reply.status = result->status;
      reply.body = QByteArray::fromStdString(result->body);
      reply.contentType =
          QByteArray::fromStdString(result->get_header_value("Content-Type"));
    }
    QMutexLocker lock(&mutex_);
    exchanges_.append({path, request, reply.body});
    return reply;
  }

  int port_;
  mutable QMutex mutex_;
  QList<Exchange> exchanges_;
  // Last, so its server has stopped before what it records goes.
  LoopbackServices proxy_;
};

TEST(OfflineConversion, EverySampleBecomesSpanishSpeech) {
  ServiceProcess service;
  ASSERT_TRUE(service.ready()) << service.errors().toStdString();
  RecordingProxy proxy(service);
  StoreServiceSettings(proxy.url(), QString::fromStdString(service.key()));

  const QFileInfoList samples =
      QDir(SourceDir() + QStringLiteral("/Samples"))
          .entryInfoList({QStringLiteral("*.mp3")}, QDir::Files, QDir::Name);
  ASSERT_GE(samples.size(), 3);

  for (const QFileInfo &sample : samples) {
    SCOPED_TRACE(sample.fileName().toStdString());
    QTemporaryDir workspace, output;
    QFile::setPermissions(workspace.path(), QFileDevice::ReadOwner |
                                                QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner);
    const qsizetype before = proxy.exchanges().size();

    const ProgramRun r =
        RunParlavent({sample.absoluteFilePath(), output.path()},
                     workspace.path(), qEnvironmentVariable("XDG_CONFIG_HOME"));
    ASSERT_EQ(r.exitCode, ExitDone) << r.err.toStdString();
    EXPECT_EQ(r.out,
              "Done. The results are in the folder " + output.path() + "\n");

    const QString result =
        output.filePath(sample.completeBaseName() + QStringLiteral("_Es.mp3"));
    const double english = SoxSeconds(sample.absoluteFilePath());
    const double spanish = SoxSeconds(result);
    EXPECT_GT(spanish, english * 0.5);
    EXPECT_LT(spanish, english * 3.0);

    // Key check (three calls), then this file's recognition, translation
    // and synthesis, in that order.
    const QList<Exchange> calls = proxy.exchanges().mid(before);
    ASSERT_EQ(calls.size(), 6);
    const Exchange &recognition = calls.at(3);
    const Exchange &translation = calls.at(4);
    const Exchange &synthesis = calls.at(5);
    ASSERT_EQ(recognition.path, LoopbackServices::RecognizePath);
    ASSERT_EQ(translation.path, LoopbackServices::TranslatePath);
    ASSERT_EQ(synthesis.path, LoopbackServices::SynthesizePath);

    const QByteArray heard = ReadRecognition(200, recognition.response).text;
    const QByteArray said = ReadTranslation(200, translation.response).text;
    EXPECT_GT(heard.split(' ').size(), 10);
    EXPECT_EQ(translation.request.jsonText(), heard);
    EXPECT_EQ(synthesis.request.jsonText(), said);
    EXPECT_NE(said.toLower(), heard.toLower());
    EXPECT_EQ(ReadFile(result), synthesis.response);
  }
}

} // namespace

namespace {

// The exchange on path whose response (or its scanned text) matches.
const Exchange *Find(const QList<Exchange> &calls, const char *path,
                     const std::function<bool(const Exchange &)> &matches) {
  const Exchange *found = nullptr;
  for (const Exchange &call : calls)
    if (call.path == path && matches(call)) {
      if (found)
        return nullptr; // not one of a kind
      found = &call;
    }
  return found;
}

// Three command-mode runs at once (xargs -P3) with one TEMP: each works in
// its own folder, each result is its own source's speech, and the user's
// own files in TEMP are left alone.
TEST(OfflineConversion, ThreeRunsAtOnceEachSpeakTheirOwnSource) {
  ServiceProcess service;
  ASSERT_TRUE(service.ready()) << service.errors().toStdString();
  RecordingProxy proxy(service);
  StoreServiceSettings(proxy.url(), QString::fromStdString(service.key()));
  const QFileInfoList samples =
      QDir(SourceDir() + QStringLiteral("/Samples"))
          .entryInfoList({QStringLiteral("*.mp3")}, QDir::Files, QDir::Name)
          .mid(0, 3);
  ASSERT_EQ(samples.size(), 3);

  QTemporaryDir temp, shared, scratch;
  QFile::setPermissions(temp.path(), QFileDevice::ReadOwner |
                                         QFileDevice::WriteOwner |
                                         QFileDevice::ExeOwner);
  const QString usersFile = WriteFile(temp.filePath("mine.flac"), "the user's");
  const QString separate[] = {scratch.filePath("a"), scratch.filePath("b"),
                              scratch.filePath("c")};
  for (const QString &folder : separate)
    QDir().mkpath(folder);

  for (const bool sameFolder : {true, false}) {
    SCOPED_TRACE(sameFolder ? "one output folder" : "three output folders");
    QByteArray list;
    for (int i = 0; i < 3; ++i)
      list += QFile::encodeName(samples.at(i).absoluteFilePath()) + '\0' +
              QFile::encodeName(sameFolder ? shared.path() : separate[i]) +
              '\0';
    const QString listFile = WriteFile(scratch.filePath("list"), list);
    const qsizetype before = proxy.exchanges().size();

    QProcess xargs;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("TEMP", temp.path());
    xargs.setProcessEnvironment(env);
    xargs.setStandardInputFile(listFile);
    xargs.start("xargs", {"-0", "-n2", "-P3",
                          BuildDir() + QStringLiteral("/Parlavent")});
    ASSERT_TRUE(xargs.waitForFinished(600000));
    const QString err = QString::fromUtf8(xargs.readAllStandardError());
    ASSERT_EQ(xargs.exitCode(), 0) << err.toStdString();
    const QList<QByteArray> lines =
        xargs.readAllStandardOutput().trimmed().split('\n');
    EXPECT_EQ(lines.size(), 3);
    for (const QByteArray &line : lines)
      EXPECT_TRUE(line.startsWith("Done. The results are in the folder "))
          << line.toStdString();
    EXPECT_EQ(err, "");

    // Result -> its synthesis -> the translation that gave that text -> the
    // recognition that gave that English -> the audio sent, which is as
    // long as this source.
    const QList<Exchange> calls = proxy.exchanges().mid(before);
    for (int i = 0; i < 3; ++i) {
      const QFileInfo &sample = samples.at(i);
      SCOPED_TRACE(sample.fileName().toStdString());
      const QString result = (sameFolder ? shared.path() : separate[i]) +
                             QLatin1Char('/') + sample.completeBaseName() +
                             QStringLiteral("_Es.mp3");
      const QByteArray speech = ReadFile(result);
      ASSERT_FALSE(speech.isEmpty());
      const Exchange *synthesis =
          Find(calls, LoopbackServices::SynthesizePath,
               [&](const Exchange &e) { return e.response == speech; });
      ASSERT_NE(synthesis, nullptr);
      const Exchange *translation =
          Find(calls, LoopbackServices::TranslatePath, [&](const Exchange &e) {
            return ReadTranslation(200, e.response).text ==
                   synthesis->request.jsonText();
          });
      ASSERT_NE(translation, nullptr);
      const Exchange *recognition =
          Find(calls, LoopbackServices::RecognizePath, [&](const Exchange &e) {
            return ReadRecognition(200, e.response).text ==
                   translation->request.jsonText();
          });
      ASSERT_NE(recognition, nullptr);
      const QString sent =
          WriteFile(scratch.filePath(QStringLiteral("sent%1.flac").arg(i)),
                    recognition->request.body);
      EXPECT_NEAR(SoxSeconds(sent), SoxSeconds(sample.absoluteFilePath()), 0.1);
    }
    // Every run's folder is gone; the user's file is as it was.
    EXPECT_EQ(
        QDir(temp.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({"mine.flac"}));
    EXPECT_EQ(ReadFile(usersFile), "the user's");
  }
}

} // namespace

namespace {

// The cue times of a SubRip text, in seconds, in order.
QList<QPair<double, double>> CueTimes(const QByteArray &srt) {
  QList<QPair<double, double>> times;
  const auto seconds = [](const QByteArray &t) {
    return t.mid(0, 2).toInt() * 3600 + t.mid(3, 2).toInt() * 60 +
           t.mid(6, 2).toInt() + t.mid(9, 3).toInt() / 1000.0;
  };
  for (const QByteArray &line : srt.split('\n'))
    if (line.contains(" --> "))
      times.append({seconds(line.left(12)), seconds(line.mid(17, 12))});
  return times;
}

// --texts through the real services (pocketsphinx, apertium): the lines
// match, the subtitles lie inside the recording, and ffmpeg reads both
// subtitle files and writes WebVTT without a warning.
TEST(OfflineConversion, TextsBesideTheSpeech) {
  ServiceProcess service;
  ASSERT_TRUE(service.ready()) << service.errors().toStdString();
  StoreServiceSettings(service.url(), QString::fromStdString(service.key()));
  const QString sample =
      SourceDir() + QStringLiteral("/Samples/weather_report.mp3");
  QTemporaryDir workspace, output;

  const ProgramRun r =
      RunParlavent({QStringLiteral("--texts"), sample, output.path()},
                   workspace.path(), qEnvironmentVariable("XDG_CONFIG_HOME"));
  ASSERT_EQ(r.exitCode, ExitDone) << r.err.toStdString();
  EXPECT_EQ(r.out,
            "Done. The results are in the folder " + output.path() + "\n");
  EXPECT_EQ(QDir(output.path()).entryList(QDir::Files, QDir::Name),
            QStringList({"weather_report_En.srt", "weather_report_En.txt",
                         "weather_report_Es.mp3", "weather_report_Es.srt",
                         "weather_report_Es.txt"}));
  const QString stem = output.filePath("weather_report");
  const QList<QByteArray> english = ReadFile(stem + "_En.txt").split('\n');
  const QList<QByteArray> spanish = ReadFile(stem + "_Es.txt").split('\n');
  EXPECT_GT(english.size(), 2);
  EXPECT_EQ(spanish.size(), english.size());

  const double length = SoxSeconds(sample);
  for (const char *language : {"_En", "_Es"}) {
    SCOPED_TRACE(language);
    const QString srt = stem + language + ".srt";
    const auto times = CueTimes(ReadFile(srt));
    ASSERT_GE(times.size(), english.size() - 1);
    double last = 0;
    for (const auto &[start, end] : times) {
      EXPECT_GE(start, last);
      EXPECT_GE(end, start);
      EXPECT_LE(end - start, 7.0);
      last = start;
    }
    EXPECT_LE(times.last().second, length + 0.5);

    QProcess ffmpeg;
    const QString vtt = workspace.filePath(QString(language) + ".vtt");
    ffmpeg.start("ffmpeg", {"-nostdin", "-v", "warning", "-i", srt, "-y", vtt});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    EXPECT_EQ(ffmpeg.exitCode(), 0);
    EXPECT_EQ(ffmpeg.readAllStandardError(), "");
    const QByteArray webVtt = ReadFile(vtt);
    EXPECT_TRUE(webVtt.startsWith("WEBVTT")) << webVtt.toStdString();
    EXPECT_EQ(webVtt.count(" --> "), times.size());
  }
}

} // namespace

namespace {

// --keep-timing (with --texts) through the real services: a recording of
// three English sentences at known times, pauses between, gives Spanish
// speech whose every utterance starts within 0.1 s of its English one,
// found by silence detection on both, and as long as the source; the texts
// are written beside it.
TEST(OfflineConversion, KeepTimingStartsEachUtteranceOnTime) {
  ServiceProcess service;
  ASSERT_TRUE(service.ready()) << service.errors().toStdString();
  StoreServiceSettings(service.url(), QString::fromStdString(service.key()));
  QTemporaryDir workspace, output, made;
  // Each sentence alone, its own silence cut, then laid out with pauses.
  // Each over 1.5 s, which the service's recognizer keeps as an utterance.
  const QStringList sentences = {
      "good morning everybody and welcome to the weather report",
      "the weather is fine today with sunshine over the whole country",
      "we will see you all again tomorrow at the same time"};
  QStringList parts;
  for (qsizetype i = 0; i < sentences.size(); ++i) {
    const QString spoken = made.filePath(QString("said%1.wav").arg(i));
    RunProgram("flite", {"-t", sentences.at(i), "-o", spoken});
    const QString part = made.filePath(QString("part%1.wav").arg(i));
    RunProgram("sox", {spoken, "-r", "16000", part, "silence", "1", "0.01",
                       "-50d", "reverse", "silence", "1", "0.01", "-50d",
                       "reverse", "pad", i == 0 ? "1.5" : "3", "0"});
    parts.append(part);
  }
  const QString sample = made.filePath("three sentences.mp3");
  RunProgram("sox", parts + QStringList{sample, "pad", "0", "2"});

  const ProgramRun r = RunParlavent(
      {QStringLiteral("--keep-timing"), "--texts", sample, output.path()},
      workspace.path(), qEnvironmentVariable("XDG_CONFIG_HOME"));
  ASSERT_EQ(r.exitCode, ExitDone) << r.err.toStdString();
  EXPECT_EQ(QDir(output.path()).entryList(QDir::Files).size(), 5);

  const QString result = output.filePath("three sentences_Es.mp3");
  // Words part at short pauses; the sentences at long ones.
  const QList<Sound> english = SoundsIn(sample, made.path(), 1.0);
  const QList<Sound> spanish = SoundsIn(result, made.path(), 1.0);
  ASSERT_EQ(english.size(), sentences.size());
  ASSERT_EQ(spanish.size(), english.size()) << r.err.toStdString();
  for (qsizetype i = 0; i < english.size(); ++i)
    EXPECT_NEAR(spanish.at(i).start, english.at(i).start, 0.1) << i;
  EXPECT_NEAR(SoxSeconds(result), SoxSeconds(sample), 0.1);
}

} // namespace
