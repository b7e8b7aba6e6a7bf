/*
 * Test environment helpers. ScopedWorkspace points TEMP at a fresh owner-only folder, opens a run
 * there and restores TEMP when it goes away. The rest are helpers for polling, files and build
 * paths.
 */
#include "tests/support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <stdexcept>

namespace parlavent::test {

ScopedWorkspace::ScopedWorkspace(RunContext::Setup setup)
    : oldTemp_(qgetenv("TEMP")), hadTemp_(qEnvironmentVariableIsSet("TEMP")) {
  if (!dir_.isValid())
    throw std::runtime_error("cannot create a temporary folder");
  // Restricted to the owner before TEMP names the folder and before the run is created inside it.
  QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner |
                                         QFileDevice::WriteOwner |
                                         QFileDevice::ExeOwner);
  qputenv("TEMP", QFile::encodeName(dir_.path()));
  run_ = std::make_unique<RunContext>(StoredCredentials(), setup);
}

RunContext &ScopedWorkspace::run() {
  // Reread on every call, so settings a test stores after construction reach the run.
  run_->setCredentials(StoredCredentials());
  return *run_;
}

ScopedWorkspace::~ScopedWorkspace() {
  // The run is ended while TEMP still names its folder; dir_ itself is removed after this body.
  run_.reset();
  if (hadTemp_)
    qputenv("TEMP", oldTemp_);
  else
    qunsetenv("TEMP");
}

bool Eventually(const std::function<bool()> &condition) {
  QElapsedTimer clock;
  clock.start();
  // Polls every 10 ms; a condition already true on the first call returns at once.
  while (!condition()) {
    if (clock.elapsed() > 60000)
      return false;
    QThread::msleep(10);
  }
  return true;
}

QString WriteFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      f.write(bytes) != bytes.size())
    throw std::runtime_error("cannot write " + path.toStdString());
  return path;
}

QByteArray ReadFile(const QString &path) {
  QFile f(path);
  // A missing or unreadable file gives an empty array, not an error.
  if (!f.open(QIODevice::ReadOnly))
    return {};
  return f.readAll();
}

QString BuildDir() { return qEnvironmentVariable("PARLAVENT_BUILD_DIR"); }
QString SourceDir() { return qEnvironmentVariable("PARLAVENT_SOURCE_DIR"); }

} // namespace parlavent::test
