#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

namespace httplib {
class Client;
}

namespace parlavent::test {

// The real build/parlavent-services on a free loopback port with a fresh
// random key, started for the life of the object.
class ServiceProcess {
public:
  // childSetup runs in the child before the program starts (limits, say).
  explicit ServiceProcess(const QStringList &extraArgs = {},
                          std::function<void()> childSetup = {});
  ~ServiceProcess();

  bool ready() const { return port_ > 0; }
  int port() const { return port_; }
  const std::string &key() const { return key_; }
  QString url() const;
  QString firstLine() const { return firstLine_; }
  // A client that sends the right key.
  std::unique_ptr<httplib::Client> client() const;
  // Sends the signal (SIGTERM by default) and waits; true when the service
  // ended by itself with exit code 0.
  bool stop(int signal = 15);
  bool running() const { return process_.state() != QProcess::NotRunning; }
  qint64 pid() const { return process_.processId(); }
  QByteArray errors() { return process_.readAllStandardError(); }

private:
  QProcess process_;
  std::string key_;
  int port_ = 0;
  QString firstLine_;
};

QString ServicesProgram();
std::string RandomKey();

// A run of the service that ended by itself: its exit code (-1 when it
// crashed or was still running after a minute) and what it wrote.
struct EndedService {
  int exitCode = -1;
  QByteArray out, err;
};

// Runs the service with a fresh random key (and extraEnv) in its
// environment until it ends by itself, as a refused start or --help does.
EndedService RunServicesToEnd(const QStringList &args,
                              const QProcessEnvironment &extraEnv = {});

} // namespace parlavent::test
