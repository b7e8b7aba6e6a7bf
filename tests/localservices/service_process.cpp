/*
 * Starts the parlavent-services program for tests, either run to completion with its output
 * captured or kept running as a ServiceProcess. Every start gets a fresh random key in
 * PARLAVENT_SERVICES_KEY and a parent-death SIGKILL, so the child dies with the test. A
 * ServiceProcess learns its port only from an exact listening line on stdout. client() builds
 * authenticated clients for that port, and stop() or the destructor ends the process.
 */
#include "tests/localservices/service_process.h"

#include "engine/service_commands.h"
#include "tests/support/test_env.h"

#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <httplib.h>

#include <csignal>
#include <sys/prctl.h>

namespace parlavent::test {

QString ServicesProgram() { return BuildDir() + "/parlavent-services"; }

std::string RandomKey() {
  static const char digits[] = "0123456789abcdef";
  std::string key;
  // Forty hex digits drawn from Qt's global generator.
  for (int i = 0; i < 40; ++i)
    key += digits[QRandomGenerator::global()->bounded(16)];
  return key;
}

EndedService RunServicesToEnd(const QStringList &args,
                              const QProcessEnvironment &extraEnv) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("PARLAVENT_SERVICES_KEY", QString::fromStdString(RandomKey()));
  // These are inserted after the key, so extraEnv can replace system variables and even the key.
  for (const QString &name : extraEnv.keys())
    env.insert(name, extraEnv.value(name));
  p.setProcessEnvironment(env);
  p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  p.start(ServicesProgram(), args);
  EndedService ended;
  // On a timeout the child is killed and reaped, and exitCode keeps its default.
  const bool finished = p.waitForFinished(60000);
  if (!finished) {
    p.kill();
    p.waitForFinished();
  }
  if (finished && p.exitStatus() == QProcess::NormalExit)
    ended.exitCode = p.exitCode();
  // Output is read only after the process has ended, so everything it wrote is kept.
  ended.out = p.readAllStandardOutput();
  ended.err = p.readAllStandardError();
  return ended;
}

ServiceProcess::ServiceProcess(const QStringList &extraArgs,
                               std::function<void()> childSetup)
    : key_(RandomKey()) {
  // A test that is killed takes its service (and the key in its
  // environment) with it.
  process_.setChildProcessModifier([childSetup] {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // childSetup runs in the child before the program starts, for example to lower its descriptor
    // limit.
    if (childSetup)
      childSetup();
  });
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("PARLAVENT_SERVICES_KEY", QString::fromStdString(key_));
  process_.setProcessEnvironment(env);
  process_.start(ServicesProgram(), QStringList{"--port", "0"} + extraArgs);
  // If the program never starts, port_ and firstLine_ stay unset.
  if (!process_.waitForStarted(10000))
    return;
  // The model loads before the address line appears.
  QByteArray out;
  // Output chunks are appended until a newline arrives or a minute passes with nothing new.
  while (!out.contains('\n') && process_.waitForReadyRead(60000))
    out += process_.readAllStandardOutput();
  // With no newline, indexOf gives -1 and left keeps the whole buffer.
  firstLine_ = QString::fromUtf8(out.left(out.indexOf('\n')));
  const auto match = QRegularExpression("^parlavent-services listening on "
                                        "http://127\\.0\\.0\\.1:(\\d+)$")
                         .match(firstLine_);
  if (match.hasMatch())
    port_ = match.captured(1).toInt();
}

ServiceProcess::~ServiceProcess() {
  if (running()) {
    // kill() sends SIGKILL, and the wait is bounded to ten seconds.
    process_.kill();
    process_.waitForFinished(10000);
  }
}

QString ServiceProcess::url() const {
  return QString("http://127.0.0.1:%1").arg(port_);
}

std::unique_ptr<httplib::Client> ServiceProcess::client() const {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
  c->set_basic_auth("apikey", key_.c_str());
  // The service sends nothing until a recognition is done, which on a
  // busy machine, queued behind others on one decoder, can take long: wait
  // as long as the program's own calls do.
  c->set_read_timeout(StallSecondsLimit, 0);
  c->set_write_timeout(60, 0);
  return c;
}

bool ServiceProcess::stop(int signal) {
  if (!running())
    return false;
  ::kill(static_cast<pid_t>(process_.processId()), signal);
  if (!process_.waitForFinished(60000))
    return false;
  // Death by a signal is a CrashExit, so it counts as a failed stop like a non-zero exit code
  // does.
  return process_.exitStatus() == QProcess::NormalExit &&
         process_.exitCode() == 0;
}

} // namespace parlavent::test
