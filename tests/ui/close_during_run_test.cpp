// Closing the main window, or SIGTERM to the program, in the middle of a
// run or of the settings window's key test ends the program, and neither a
// tool it started nor the working folder (with its key file) outlives it.
// This test adopts orphans (a child subreaper), so a tool left behind by the
// ended program shows up here.
#include "tests/engine/engine_test_support.h"
#include "tests/support/child_processes.h"
#include "tests/support/test_env.h"
#include "tests/ui/window_test_main.h"

#include <QProcess>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace parlavent;
using namespace parlavent::test;

namespace {

// 'R', 'S', 'Z' ... for a live or zombie process; 0 once it is gone.
char ProcessState(qint64 pid) {
  const std::optional<ProcessEntry> process = ReadProcess(pid);
  return process ? process->state : 0;
}

// Gone, or dead and reaped here (an orphan that died after adoption).
bool Ended(qint64 pid) {
  const char state = ProcessState(pid);
  if (state == 'Z')
    ::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG);
  return ProcessState(pid) == 0;
}

} // namespace

class CloseDuringRunTest : public QObject {
  Q_OBJECT

private slots:
  void noToolOrKeyOutlivesTheProgram_data() {
    QTest::addColumn<QString>("work");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("status");
    QTest::newRow("run, closed") << "run"
                                 << "close" << 0;
    QTest::newRow("run, SIGTERM") << "run"
                                  << "signal" << 128 + SIGTERM;
    QTest::newRow("key test, closed") << "keytest"
                                      << "close" << 0;
    QTest::newRow("key test, SIGTERM") << "keytest"
                                       << "signal" << 128 + SIGTERM;
  }
  void noToolOrKeyOutlivesTheProgram() {
    QFETCH(QString, work);
    QFETCH(QString, end);
    QFETCH(int, status);
    QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    // Recognition answers only when the test lets it, so curl is still
    // waiting when the window closes.
    std::atomic<bool> release{false};
    LoopbackServices server;
    server.answerWith(LoopbackServices::RecognizePath, [&](const RecordedRequest
                                                               &) {
      for (int i = 0; i < 600 && !release; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return ServiceReply{200, LoopbackServices::RecognitionBody({"hello"})};
    });
    StoreServiceSettings(server.url(), QStringLiteral("test-key"));
    QTemporaryDir program, files;
    WriteFile(program.filePath("test.flac"), "fLaC" + QByteArray(300, '\x11'));
    const QString source = files.filePath("city_trip.mp3");
    QVERIFY(QFile::copy(SourceDir() + "/Samples/city_trip.mp3", source));

    QProcess driver;
    driver.setProgram(BuildDir() + "/tests/bin/close_during_run_driver");
    driver.setArguments({source, program.path(), work, end});
    driver.start();
    QVERIFY(driver.waitForStarted());
    QByteArray printed;
    if (end == "signal") {
      // The tool's id comes first; then the signal, as a desktop's log-out
      // or `kill` sends it.
      for (int i = 0; i < 600 && !printed.contains('\n'); ++i)
        if (driver.waitForReadyRead(100))
          printed += driver.readAllStandardOutput();
      QVERIFY2(printed.contains('\n'), driver.readAllStandardError());
      ::kill(pid_t(driver.processId()), SIGTERM);
    }
    const bool ended = driver.waitForFinished(120000);
    const QByteArray errors = driver.readAllStandardError();
    bool numeric = false;
    printed += driver.readAllStandardOutput();
    const qint64 tool = printed.trimmed().toLongLong(&numeric);
    // The service still holds its answer: a tool that was not stopped would
    // still be waiting for it now.
    bool toolEnded = false;
    for (int i = 0; i < 100 && numeric && !(toolEnded = Ended(tool)); ++i)
      QTest::qWait(20);
    release = true;
    QVERIFY2(ended, errors.constData());
    QVERIFY2(driver.exitStatus() == QProcess::NormalExit &&
                 driver.exitCode() == status,
             errors.constData());
    QVERIFY2(numeric && tool > 0, errors.constData());
    QVERIFY2(toolEnded, "a tool outlived the program");
    // The run's working folder went with the program.
    const QString privateFolder =
        qEnvironmentVariable("TEMP") +
        QStringLiteral("/parlavent-%1").arg(::getuid());
    QVERIFY2(QDir(privateFolder)
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                 .isEmpty(),
             qPrintable(privateFolder));
    // And no other process of the ended program was left to us.
    QCOMPARE(server.requests(LoopbackServices::TranslatePath).size(), 0);
    QVERIFY(QDir(files.path()).entryList({"*_Es*"}, QDir::Files).isEmpty());
  }
};

PARLAVENT_WINDOW_TEST_MAIN(CloseDuringRunTest)
#include "close_during_run_test.moc"
