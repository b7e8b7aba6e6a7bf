// scripts/services-pool.sh: three real parlavent-services behind the real
// HAProxy on loopback, and Parlavent's command mode converting through it,
// twelve at once.
#include "cli/command_mode.h"
#include "tests/cli/parlavent_process.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/closed_port.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace parlavent;
using namespace parlavent::test;

namespace {

constexpr int Services = 3;
constexpr int Conversions = 12;
// Under way when a service is killed.
constexpr int Interrupted = 6;
const QString Key = QStringLiteral("pool-test-key");

// Requests of a path that one service's log shows.
int LoggedRequests(const QString &log, const QByteArray &what) {
  return int(ReadFile(log).count(what));
}

class ServicesPool : public ::testing::Test {
protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable(QStringLiteral("haproxy")).isEmpty())
      GTEST_SKIP() << "haproxy is not installed (scripts/install-deps.sh "
                      "installs it)";
    port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PARLAVENT_SERVICES_KEY"), Key);
    pool.setProcessEnvironment(env);
    pool.setStandardInputFile(QProcess::nullDevice());
    pool.setStandardErrorFile(state.filePath(QStringLiteral("pool.err")));
    pool.start(
        QStringLiteral("bash"),
        {SourceDir() + QStringLiteral("/scripts/services-pool.sh"),
         QStringLiteral("-n"), QString::number(Services),
         QStringLiteral("--bind"), QStringLiteral("127.0.0.1:%1").arg(port),
         QStringLiteral("--state"), state.path(), QStringLiteral("--program"),
         BuildDir() + QStringLiteral("/parlavent-services"),
         QStringLiteral("--"), QStringLiteral("--decoders"),
         QStringLiteral("1")});
    QByteArray said;
    for (int i = 0; i < 240 && !said.contains('\n'); ++i) {
      pool.waitForReadyRead(500);
      said += pool.readAllStandardOutput();
      if (pool.state() == QProcess::NotRunning)
        break;
    }
    ASSERT_TRUE(said.startsWith("parlavent pool listening on http://"))
        << said.toStdString()
        << ReadFile(state.filePath(QStringLiteral("pool.err"))).toStdString();
    url = QStringLiteral("http://127.0.0.1:%1").arg(port);

    // Six seconds of a real speaker: recognized on every decoder alike.
    speech = files.filePath(QStringLiteral("speech.mp3"));
    RunProgram(QStringLiteral("sox"),
               {SourceDir() + QStringLiteral("/Samples/weather_report.mp3"),
                speech, QStringLiteral("trim"), QStringLiteral("0"),
                QStringLiteral("6")});
    StoreServiceSettings(url, Key);
  }

  void TearDown() override {
    if (pool.state() != QProcess::NotRunning) {
      pool.terminate();
      if (!pool.waitForFinished(60000))
        pool.kill();
    }
  }

  QString serviceLog(int k) const {
    return state.filePath(QStringLiteral("service-%1.log").arg(k));
  }

  // Starts one conversion per source into folder, all at once.
  std::vector<std::unique_ptr<QProcess>> start(const QStringList &sources,
                                               const QString &folder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("TEMP"), temp.path());
    std::vector<std::unique_ptr<QProcess>> runs;
    for (const QString &source : sources) {
      auto process = std::make_unique<QProcess>();
      process->setProcessEnvironment(env);
      process->setStandardInputFile(QProcess::nullDevice());
      process->start(BuildDir() + QStringLiteral("/Parlavent"),
                     {source, folder});
      runs.push_back(std::move(process));
    }
    return runs;
  }

  QStringList sources(const QString &folder, int count) {
    QStringList names;
    QDir().mkpath(folder);
    for (int i = 1; i <= count; ++i) {
      names.append(folder + QStringLiteral("/talk %1.mp3").arg(i));
      QFile::copy(speech, names.last());
    }
    return names;
  }

  int port = 0;
  QString url, speech;
  QProcess pool;
  QTemporaryDir state, files, temp;
};

TEST_F(ServicesPool, SpreadsConversionsAndNamesWhatALostServiceFailed) {
  // The health route needs no key, through the pool as on each service;
  // the services' routes still do.
  httplib::Client client("127.0.0.1", port);
  const auto health = client.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->body,
            R"({"status":"ok","recognizer":"pocketsphinx","decoders":1})");
  const auto refused = client.Post("/v1/recognize", "x", "audio/flac");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);

  // Twelve at once: twelve results, and every service took a share.
  const QString out = files.filePath(QStringLiteral("out"));
  QDir().mkpath(out);
  const QStringList first =
      sources(files.filePath(QStringLiteral("first")), Conversions);
  auto runs = start(first, out);
  for (int i = 0; i < Conversions; ++i) {
    QProcess &run = *runs[size_t(i)];
    ASSERT_TRUE(run.waitForFinished(600000)) << i;
    EXPECT_EQ(run.exitCode(), ExitDone)
        << run.readAllStandardError().toStdString();
    const QString result = out + QStringLiteral("/talk %1_Es.mp3").arg(i + 1);
    EXPECT_GT(SoxSeconds(result), 0.5) << result.toStdString();
  }
  int before[Services + 1] = {};
  for (int k = 1; k <= Services; ++k) {
    before[k] = LoggedRequests(serviceLog(k), " /v1/recognize 200 ");
    // Each conversion and each key check sends one recognition.
    EXPECT_GE(before[k], 1) << "service " << k << " took no recognition";
  }
  int all = 0;
  for (int k = 1; k <= Services; ++k)
    all += before[k];
  EXPECT_EQ(all, 2 * Conversions);

  // Service 2 dies while the next six are under way: whatever it held
  // fails, and only what was written is reported converted.
  const QString lostOut = files.filePath(QStringLiteral("lost-out"));
  QDir().mkpath(lostOut);
  const QStringList second =
      sources(files.filePath(QStringLiteral("second")), Interrupted);
  runs = start(second, lostOut);
  Eventually([&] {
    return LoggedRequests(serviceLog(2), " /v1/recognize ") > before[2];
  });
  const qint64 victim =
      ReadFile(state.filePath(QStringLiteral("service-2.pid")))
          .trimmed()
          .toLongLong();
  ASSERT_GT(victim, 0);
  ASSERT_EQ(::kill(pid_t(victim), SIGKILL), 0);
  int failed = 0;
  for (int i = 0; i < Interrupted; ++i) {
    QProcess &run = *runs[size_t(i)];
    ASSERT_TRUE(run.waitForFinished(600000)) << i;
    const QString err = QString::fromUtf8(run.readAllStandardError());
    const QString result =
        lostOut + QStringLiteral("/talk %1_Es.mp3").arg(i + 1);
    if (run.exitCode() == ExitDone) {
      EXPECT_GT(SoxSeconds(result), 0.5) << result.toStdString();
      continue;
    }
    ++failed;
    EXPECT_FALSE(QFile::exists(result)) << result.toStdString();
    // The file is named; a lost service is worth a retry (or, when the key
    // check was what it dropped, the key check's own status).
    EXPECT_TRUE(err.contains("Parlavent: " + second.at(i) + ": "))
        << err.toStdString();
    EXPECT_TRUE(run.exitCode() == ExitServiceMayMend ||
                run.exitCode() == ExitKeyCheckFailed)
        << run.exitCode() << " " << err.toStdString();
  }
  RecordProperty("failed_after_the_kill", failed);

  // The pool goes on with the two that are left.
  const ProgramRun after = RunParlavent(
      {speech, lostOut}, temp.path(), qEnvironmentVariable("XDG_CONFIG_HOME"));
  EXPECT_EQ(after.exitCode, ExitDone) << after.err.toStdString();
}

} // namespace
