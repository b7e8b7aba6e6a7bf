// The real parlavent-services under load and abuse: the same answer every
// time, short requests answered during a long recognition, clients that
// hold connections open, a stop whatever clients do, audio that decodes to
// far more than it weighs, and uploads that outweigh memory.
#include "tests/localservices/service_process.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace parlavent::test;

namespace {

// sox's FLAC of a file, made the way the program makes it.
std::string Flac(ScopedWorkspace &ws, const QStringList &inputs,
                 const QString &name, const QStringList &effects = {}) {
  const QString out = ws.file(name);
  QProcess sox;
  sox.start("sox", inputs + QStringList{out} + effects);
  EXPECT_TRUE(sox.waitForFinished(120000));
  EXPECT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
  return ReadFile(out).toStdString();
}

std::string Recognize(const ServiceProcess &service, const std::string &flac) {
  auto res = service.client()->Post("/v1/recognize", flac, "audio/flac");
  if (!res)
    return "no answer";
  return std::to_string(res->status) + " " + res->body;
}

std::uint64_t PeakKb(qint64 pid) {
  QFile status(QString("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly))
    return 0;
  for (const QByteArray &line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:"))
      return line.mid(6).trimmed().split(' ').first().toULongLong();
  }
  return 0;
}

// A connection that sends part of a request's headers and then nothing.
int OpenIdle(int port, const char *start) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  (void)!::write(fd, start, std::strlen(start));
  return fd;
}

TEST(ServiceLoad, TheSameAudioGetsTheSameAnswerWhateverCameBefore) {
  ScopedWorkspace ws;
  const QDir samples(BuildDir() + "/Samples");
  const QStringList mp3s = samples.entryList({"*.mp3"}, QDir::Files);
  ASSERT_GE(mp3s.size(), 2);
  const std::string first =
      Flac(ws, {samples.filePath(mp3s[0])}, "first.flac", {"rate", "16k"});
  const std::string other =
      Flac(ws, {samples.filePath(mp3s[1])}, "other.flac", {"rate", "16k"});
  std::string reference;
  for (const char *decoders : {"1", "2"}) {
    ServiceProcess service({"--decoders", decoders});
    ASSERT_TRUE(service.ready()) << service.firstLine().toStdString();
    const std::string fresh = Recognize(service, first);
    ASSERT_EQ(fresh.rfind("200 ", 0), 0u) << fresh;
    if (reference.empty())
      reference = fresh;
    EXPECT_EQ(fresh, reference) << decoders << " decoders, first request";
    Recognize(service, other);
    EXPECT_EQ(Recognize(service, first), reference)
        << decoders << " decoders, after another recording";
    // At the same time as others.
    auto a = std::async(std::launch::async,
                        [&] { return Recognize(service, other); });
    auto b = std::async(std::launch::async,
                        [&] { return Recognize(service, first); });
    auto c = std::async(std::launch::async,
                        [&] { return Recognize(service, other); });
    EXPECT_EQ(b.get(), reference) << decoders << " decoders, concurrent";
    EXPECT_EQ(a.get(), c.get());
    EXPECT_TRUE(service.stop());
  }
}

// One decoder, a recording of two minutes, and a key check sent while it
// is being recognized: the key check's piece takes its turn.
TEST(ServiceLoad, AShortRequestIsAnsweredDuringALongRecognition) {
  ScopedWorkspace ws;
  const QDir samples(BuildDir() + "/Samples");
  const QStringList mp3s = samples.entryList({"*.mp3"}, QDir::Files);
  ASSERT_FALSE(mp3s.isEmpty());
  QStringList inputs;
  for (int i = 0; i < 8; ++i)
    inputs << samples.filePath(mp3s[0]);
  const std::string longFlac = Flac(ws, inputs, "long.flac", {"rate", "16k"});
  const std::string keyCheck =
      ReadFile(BuildDir() + "/test.flac").toStdString();
  ServiceProcess service({"--decoders", "1"});
  ASSERT_TRUE(service.ready());
  std::atomic<bool> longDone{false};
  auto longRun = std::async(std::launch::async, [&] {
    const std::string answer = Recognize(service, longFlac);
    longDone = true;
    return answer;
  });
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_FALSE(longDone) << "the long recording was too quick to show it";
  const std::string answer = Recognize(service, keyCheck);
  EXPECT_EQ(answer.rfind("200 ", 0), 0u) << answer;
  EXPECT_FALSE(longDone) << "the key check waited for the long recording";
  EXPECT_EQ(longRun.get().rfind("200 ", 0), 0u);
  EXPECT_TRUE(service.stop());
}

// Clients that connect and send part of their headers, then nothing (or a
// byte now and then), no longer keep others waiting; and the service still
// stops at once.
TEST(ServiceLoad, IdleConnectionsNeitherBlockOthersNorTheStop) {
  ServiceProcess service;
  ASSERT_TRUE(service.ready());
  std::vector<int> idle;
  for (int i = 0; i < 100; ++i) {
    const int fd =
        OpenIdle(service.port(), "POST /v3/translate HTTP/1.1\r\nHo");
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  QElapsedTimer timer;
  timer.start();
  auto res = service.client()->Post(
      "/v3/translate", R"({"text": ["Hello, world"], "model_id":"en-es"})",
      "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_LT(timer.elapsed(), 30000) << "answered only after the idle clients";

  timer.restart();
  EXPECT_TRUE(service.stop());
  EXPECT_LT(timer.elapsed(), 15000);
  for (const int fd : idle)
    ::close(fd);
}

// Concatenated FLAC silence: a few megabytes that decode to hours. The
// service refuses it in its error layout without holding the audio.
TEST(ServiceLoad, AudioLongerThanFourHoursIsRefusedInBoundedMemory) {
  ScopedWorkspace ws;
  const std::string minute =
      Flac(ws, {"-n", "-r", "16000", "-c", "1", "-b", "16"}, "silence.flac",
           {"trim", "0", "60"});
  std::string bomb;
  for (int i = 0; i < 4 * 60 + 5; ++i)
    bomb += minute;
  ServiceProcess service({"--decoders", "1"});
  ASSERT_TRUE(service.ready());
  const std::uint64_t before = PeakKb(service.pid());
  auto res = service.client()->Post("/v1/recognize", bomb, "audio/flac");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_NE(res->body.find("longer than the 240 minutes"), std::string::npos)
      << res->body;
  const std::uint64_t after = PeakKb(service.pid());
  // Four hours of 16-bit samples would be 460 MB.
  EXPECT_LT(after - before, 100u * 1024)
      << "peak grew from " << before << " kB to " << after << " kB";
  EXPECT_TRUE(service.stop());
}

// Three quarters of an hour of faint noise: a long upload with nothing to
// recognize. The upload goes to a file as it arrives, so the service's
// peak does not grow by its size.
TEST(ServiceLoad, ALongUploadDoesNotStayInMemory) {
  ScopedWorkspace ws;
  const std::string faint =
      Flac(ws, {"-n", "-r", "16000", "-c", "1", "-b", "16"}, "faint.flac",
           {"synth", "2700", "whitenoise", "vol", "0.003"});
  ASSERT_GT(faint.size(), 30u * 1024 * 1024);
  ServiceProcess service({"--decoders", "1"});
  ASSERT_TRUE(service.ready());
  const std::uint64_t before = PeakKb(service.pid());
  EXPECT_EQ(Recognize(service, faint),
            "200 {\n   \"results\": [], \n   \"result_index\": 0\n}");
  const std::uint64_t after = PeakKb(service.pid());
  EXPECT_LT(after - before, 15u * 1024)
      << "peak grew from " << before << " kB to " << after << " kB for "
      << faint.size() / 1024 << " kB of upload";
  EXPECT_TRUE(service.stop());
}

} // namespace
