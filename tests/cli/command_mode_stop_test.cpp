// SIGINT and SIGTERM in the middle of a conversion: the tool that runs ends
// with the program, the run's working folder goes, no result is left, and
// the exit status tells which signal it was.
#include "cli/command_mode.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/loopback_services.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>

using namespace parlavent;
using namespace parlavent::test;

namespace {

// Processes whose command line mentions text (an orphaned curl would name
// the run's working folder in its arguments).
QStringList ProcessesMentioning(const QByteArray &text) {
  QStringList found;
  QDirIterator it("/proc", {}, QDir::Dirs | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    const QString dir = it.next();
    QFile cmdline(dir + "/cmdline");
    if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text))
      found.append(dir);
  }
  return found;
}

bool WaitFor(const std::function<bool()> &condition, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > ms)
      return false;
    QThread::msleep(20);
  }
  return true;
}

class CommandModeStop : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override {
    QFile::setPermissions(temp.path(), QFileDevice::ReadOwner |
                                           QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
    // A file name that starts with a dash: sox must take it as a path.
    source = files.filePath("-talk.mp3");
    RunProgram("sox", {MakeSpeechWav(files.filePath("s.wav")), source});
    StoreServiceSettings(services.url(), "stop-key");
    // The file's own recognition (after the key check's) never answers
    // until the test lets it go.
    services.answerWith(
        LoopbackServices::RecognizePath, [this](const RecordedRequest &) {
          if (++recognitions >= 2)
            WaitFor([this] { return released.load(); }, 60000);
          return ServiceReply{200,
                              LoopbackServices::RecognitionBody({"hello"})};
        });
  }
  void TearDown() override { released = true; }

  LoopbackServices services{"stop-key"};
  QTemporaryDir temp, files, output;
  QString source;
  std::atomic<int> recognitions{0};
  std::atomic<bool> released{false};
};

TEST_P(CommandModeStop, EndsTheToolRemovesTheWorkspaceAndLeavesNoResult) {
  const int signal = GetParam();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.insert("TEMP", temp.path());
  env.insert("XDG_CONFIG_HOME", qEnvironmentVariable("XDG_CONFIG_HOME"));
  QProcess program;
  program.setProcessEnvironment(env);
  program.setStandardInputFile(QProcess::nullDevice());
  // Started from its own folder with the source named relatively, so the
  // dash stands first in the argument.
  program.setWorkingDirectory(files.path());
  program.start(BuildDir() + "/Parlavent", {"-talk.mp3", output.path()});
  ASSERT_TRUE(program.waitForStarted());

  // The upload of the file itself is under way: sox read the dashed name.
  ASSERT_TRUE(WaitFor([this] { return recognitions.load() >= 2; }, 120000))
      << program.readAllStandardError().toStdString();
  const QByteArray tempName = QFile::encodeName(temp.path());
  ASSERT_FALSE(ProcessesMentioning(tempName).isEmpty())
      << "curl should be running";

  ::kill(pid_t(program.processId()), signal);
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 128 + signal);
  const QString err = QString::fromUtf8(program.readAllStandardError());
  EXPECT_TRUE(err.contains("Parlavent: -talk.mp3: stopped by " +
                           QString(signal == SIGINT ? "SIGINT" : "SIGTERM")))
      << err.toStdString();
  EXPECT_EQ(program.readAllStandardOutput(), ""); // no "Done."

  // No curl keeps uploading, no working file stays, no result appears.
  EXPECT_TRUE(
      WaitFor([&] { return ProcessesMentioning(tempName).isEmpty(); }, 5000))
      << ProcessesMentioning(tempName).join(' ').toStdString();
  EXPECT_EQ(
      QDir(temp.path())
          .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
      QStringList());
  released = true;
  QThread::msleep(300);
  EXPECT_EQ(
      QDir(output.path())
          .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
      QStringList());
}

INSTANTIATE_TEST_SUITE_P(Signals, CommandModeStop,
                         ::testing::Values(SIGINT, SIGTERM));

} // namespace
