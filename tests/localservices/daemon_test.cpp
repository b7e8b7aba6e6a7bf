// parlavent-services as a long-running service: its version and help, one
// log line per request that never holds a key or a body, and a reason when
// it cannot listen.
#include "tests/localservices/service_process.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace parlavent::test;

namespace {

// A loopback socket that holds a port for the life of the object.
class HeldPort {
public:
  HeldPort() {
    sock_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(sock_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::listen(sock_, 1) == 0 &&
        ::getsockname(sock_, reinterpret_cast<sockaddr *>(&a), &length) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~HeldPort() { ::close(sock_); }
  int port() const { return port_; }

private:
  int sock_ = -1;
  int port_ = 0;
};

TEST(ServicesDaemon, VersionAndHelpExplainEveryOption) {
  const EndedService version = RunServicesToEnd({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "parlavent-services " PARLAVENT_VERSION "\n");

  const EndedService help = RunServicesToEnd({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char *word :
       {"--host", "--port", "--key", "--decoders", "--warm-translations",
        "--help", "--version", "PARLAVENT_SERVICES_KEY", "Exit"})
    EXPECT_TRUE(help.out.contains(word)) << word;

  const EndedService wrong = RunServicesToEnd({"--colour"});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_TRUE(wrong.out.isEmpty());
  EXPECT_TRUE(wrong.err.startsWith("parlavent-services: unknown option "
                                   "--colour\nTry 'parlavent-services "
                                   "--help'"));
}

TEST(ServicesDaemon, LogsOneLinePerRequestWithoutKeysOrBodies) {
  ServiceProcess service;
  ASSERT_TRUE(service.ready()) << service.firstLine().toStdString();
  const std::string body =
      R"({"text": ["The zebra crossing"], "model_id": "en-es"})";
  auto translated =
      service.client()->Post("/v3/translate", body, "application/json");
  ASSERT_TRUE(translated);
  ASSERT_EQ(translated->status, 200);

  httplib::Client stranger("127.0.0.1", service.port());
  stranger.set_basic_auth("apikey", "wrong-key-zzz");
  stranger.set_read_timeout(120, 0);
  auto refused = stranger.Post("/v3/translate", body, "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);

  auto missing = service.client()->Get("/no/such%0Apath?text=secretquery");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);

  ASSERT_TRUE(service.stop());
  const QString log = QString::fromUtf8(service.errors());
  const QStringList lines = log.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3) << log.toStdString();

  const QString stamp = R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )";
  const QString expected[] = {
      stamp + QString(R"(POST /v3/translate 200 in=%1 out=%2 ms=\d+$)")
                  .arg(body.size())
                  .arg(translated->body.size()),
      // Refused before its body was read: no bytes came in.
      stamp + QString(R"(POST /v3/translate 401 in=0 out=%1 ms=\d+$)")
                  .arg(refused->body.size()),
      stamp + QString(R"(GET /no/such\?path 404 in=0 out=%1 ms=\d+$)")
                  .arg(missing->body.size()),
  };
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(QRegularExpression(expected[i]).match(lines[i]).hasMatch())
        << lines[i].toStdString() << "\n  vs " << expected[i].toStdString();
  for (const char *secret : {service.key().c_str(), "wrong-key-zzz", "zebra",
                             "secretquery", "cebra"})
    EXPECT_FALSE(log.contains(secret)) << secret;
}

// True once the process blocks SIGTERM, its first act in main.
bool BlocksStops(qint64 pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("SigBlk:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
  return false;
}

// Loading the decoders takes seconds on a slow machine (longer with a big
// whisper model): a stop then ends the service at once, not after loading.
TEST(ServicesDaemon, AStopWhileStartingEndsItAtOnce) {
  QProcess service;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("PARLAVENT_SERVICES_KEY",
                     QString::fromStdString(RandomKey()));
  service.setProcessEnvironment(environment);
  service.start(ServicesProgram(), {"--port", "0", "--decoders", "2"});
  ASSERT_TRUE(service.waitForStarted(10000));
  for (int i = 0; i < 1000 && !BlocksStops(service.processId()); ++i)
    ::usleep(10000);
  ASSERT_TRUE(BlocksStops(service.processId()));
  ::kill(pid_t(service.processId()), SIGTERM);
  ASSERT_TRUE(service.waitForFinished(60000));
  EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(service.exitCode(), 0);
  if (service.readAllStandardOutput().contains("listening"))
    GTEST_SKIP() << "the service was up before the stop arrived";
  EXPECT_EQ(service.readAllStandardError(),
            "parlavent-services: stopped while starting\n");
}

TEST(ServicesDaemon, SaysWhyItCannotListen) {
  HeldPort held;
  ASSERT_GT(held.port(), 0);
  const QString port = QString::number(held.port());
  const EndedService busy = RunServicesToEnd({"--port", port});
  EXPECT_EQ(busy.exitCode, 1);
  EXPECT_TRUE(busy.err.startsWith(
      "parlavent-services: cannot listen on 127.0.0.1:" + port.toUtf8() +
      ": address already in use"))
      << busy.err.constData();

  // 192.0.2.1 is kept for documentation: no machine has it.
  const EndedService foreign =
      RunServicesToEnd({"--host", "192.0.2.1", "--port", "0"});
  EXPECT_EQ(foreign.exitCode, 1);
  EXPECT_TRUE(foreign.err.contains("this machine has no such address"))
      << foreign.err.constData();
}

// Root may bind any port, and some systems open low ports to everyone: the
// case shows only for an ordinary user where low ports are guarded.
TEST(ServicesDaemon, SaysWhenALowPortNeedsPrivileges) {
  int firstOpenPort = 1024;
  std::ifstream("/proc/sys/net/ipv4/ip_unprivileged_port_start") >>
      firstOpenPort;
  if (::geteuid() == 0 || firstOpenPort <= 1)
    GTEST_SKIP() << "low ports are open to this user";
  const EndedService low = RunServicesToEnd({"--port", "1"});
  EXPECT_EQ(low.exitCode, 1);
  EXPECT_TRUE(low.err.contains("cannot listen on 127.0.0.1:1: permission "
                               "denied (ports below 1024 need privileges"))
      << low.err.constData();
}

} // namespace

namespace {

// The programs the service runs now, by name.
QStringList ChildrenOf(qint64 pid) {
  QStringList names;
  const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
  for (const QString &task :
       tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    std::ifstream children(
        tasks.filePath(task + QStringLiteral("/children")).toStdString());
    for (long child = 0; children >> child;) {
      std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
      std::string name;
      std::getline(comm, name);
      names << QString::fromStdString(name);
    }
  }
  return names;
}

} // namespace

// Where memory is dearer than Apertium's start, no translation programs
// stay after the answer; by default a warm set does.
TEST(ServicesDaemon, WarmTranslationsCanBeTurnedOff) {
  const std::string body =
      R"({"text": ["The zebra crossing"], "model_id": "en-es"})";
  for (const bool warm : {false, true}) {
    ServiceProcess service(warm ? QStringList{}
                                : QStringList{"--warm-translations", "0"});
    ASSERT_TRUE(service.ready()) << service.firstLine().toStdString();
    auto translated =
        service.client()->Post("/v3/translate", body, "application/json");
    ASSERT_TRUE(translated);
    ASSERT_EQ(translated->status, 200);
    EXPECT_TRUE(translated->body.find("cebra") != std::string::npos)
        << translated->body;
    EXPECT_EQ(ChildrenOf(service.pid()).contains("lt-proc"), warm)
        << ChildrenOf(service.pid()).join(' ').toStdString();
  }
}
