// The real parlavent-services under load and abuse: the same answer every
// time, short requests answered during a long recognition, clients that
// hold connections open, a stop whatever clients do, audio that decodes to
// far more than it weighs, and uploads that outweigh memory.
#include "tests/localservices/service_process.h"
#include "tests/localservices/test_flac.h"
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
#include <poll.h>
#include <sys/resource.h>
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

// User and system CPU time the process has used, in seconds.
double CpuSeconds(qint64 pid) {
  QFile stat(QString("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly))
    return 0;
  const QByteArray text = stat.readAll();
  // Fields after the command's closing parenthesis; utime and stime are
  // the 12th and 13th of them.
  const QList<QByteArray> fields =
      text.mid(text.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13)
    return 0;
  return (fields[11].toDouble() + fields[12].toDouble()) /
         static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string BasicKey(const ServiceProcess &service) {
  return "Basic " + QByteArray::fromStdString("apikey:" + service.key())
                        .toBase64()
                        .toStdString();
}

bool SendAll(int fd, const std::string &data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n =
        ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// What the service answers on the connection, until it closes it (within
// a minute).
std::string ReadUntilClosed(int fd) {
  std::string answer;
  char buffer[4096];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 60000) == 1) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
      break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  return answer;
}

std::string StatusLine(const std::string &answer) {
  return answer.substr(0, answer.find("\r\n"));
}

std::string Body(const std::string &answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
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

// A head sent a byte at a time, each in time to keep a per-read timeout
// happy, is still cut off: the whole head has a deadline.
TEST(ServiceLoad, AHeadThatTricklesIsCutOffAtItsDeadline) {
  ServiceProcess service;
  ASSERT_TRUE(service.ready());
  const int fd = OpenIdle(service.port(), "P");
  ASSERT_GE(fd, 0);
  const std::string rest = "OST /v3/translate HTTP/1.1\r\nHost: x\r\n"
                           "X-Padding: " +
                           std::string(200, 'a');
  QElapsedTimer timer;
  timer.start();
  bool cutOff = false;
  for (const char c : rest) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) == 1) {
      char byte = 0;
      cutOff = ::recv(fd, &byte, 1, 0) <= 0;
      break;
    }
    if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) {
      cutOff = true;
      break;
    }
  }
  ::close(fd);
  EXPECT_TRUE(cutOff) << "still open after " << timer.elapsed() << " ms";
  std::printf("trickled head cut off after %lld ms\n",
              static_cast<long long>(timer.elapsed()));
  EXPECT_TRUE(service.stop());
}

// Few descriptors, many idle clients: the connection idle longest makes
// room, so a client with a request is still served.
TEST(ServiceLoad, WhenConnectionsRunOutTheLongestIdleMakesRoom) {
  // Room for about 80 connections beside what requests open.
  ServiceProcess service({}, [] {
    const rlimit few{400, 400};
    ::setrlimit(RLIMIT_NOFILE, &few);
  });
  ASSERT_TRUE(service.ready());
  std::vector<int> idle;
  for (int i = 0; i < 200; ++i) {
    const int fd = OpenIdle(service.port(), "POST /v1/recognize HTTP/1.1\r\n");
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  for (int round = 0; round < 3; ++round) {
    auto res = service.client()->Post(
        "/v3/translate", R"({"text": ["Hello, world"], "model_id":"en-es"})",
        "application/json");
    ASSERT_TRUE(res) << "round " << round << ": "
                     << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200) << res->body;
  }
  // The oldest idle connections were the ones closed.
  int closed = 0;
  for (const int fd : idle) {
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    if (::poll(&p, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0)
      ++closed;
    ::close(fd);
  }
  EXPECT_GE(closed, 100);
  EXPECT_TRUE(service.stop());
}

// Bodies over a path's limit, eight at a time: announced ones are refused
// before a byte of them is sent, chunked ones once they pass the limit, and
// the service's peak memory stays low.
TEST(ServiceLoad, BodiesOverAPathsLimitAreRefusedBeforeTheyAreHeld) {
  ServiceProcess service({"--decoders", "1"});
  ASSERT_TRUE(service.ready());
  const std::uint64_t before = PeakKb(service.pid());
  const std::string key = BasicKey(service);
  const std::uint64_t hundredMb = 100ull * 1024 * 1024;
  struct Case {
    const char *path;
    bool chunked;
    std::string status;
    std::string body;
  } cases[] = {
      {"/v3/translate", false, "HTTP/1.1 413 Payload Too Large",
       "{\n  \"code\" : 413,\n  \"error\" : \"Request body exceeds the "
       "limit of 311296 bytes.\"\n}"},
      {"/v1/synthesize", false, "HTTP/1.1 413 Payload Too Large",
       "{\n   \"code_description\": \"Payload Too Large\", \n   \"code\": "
       "413, \n   \"error\": \"Request body exceeds the limit of 31744 "
       "bytes.\"\n}"},
      {"/v1/recognize", false, "HTTP/1.1 413 Payload Too Large", ""},
      {"/v3/translate", true, "HTTP/1.1 413 Payload Too Large", ""},
      {"/v1/synthesize", true, "HTTP/1.1 413 Payload Too Large", ""},
  };
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
  for (const auto &c : cases) {
    const std::string name =
        std::string(c.path) + (c.chunked ? " chunked" : " announced");
    std::vector<std::future<std::pair<std::string, std::uint64_t>>> posts;
    for (int i = 0; i < 8; ++i) {
      posts.push_back(std::async(std::launch::async, [&, i] {
        const std::string length =
            c.chunked
                ? "Transfer-Encoding: chunked\r\n"
                : "Content-Length: " +
                      std::to_string(
                          hundredMb +
                          (std::string(c.path) == "/v1/recognize" ? 1 : 0)) +
                      "\r\n";
        const int fd = OpenIdle(service.port(), "");
        std::uint64_t sent = 0;
        if (fd < 0)
          return std::make_pair(std::string("no connection"), sent);
        SendAll(fd, std::string("POST ") + c.path +
                        " HTTP/1.1\r\nHost: x\r\nAuthorization: " + key +
                        "\r\nContent-Type: application/json\r\n" + length +
                        "\r\n");
        // Chunks until the service answers or stops reading.
        while (c.chunked && sent < hundredMb) {
          pollfd p{fd, POLLIN, 0};
          if (::poll(&p, 1, 0) == 1 || !SendAll(fd, chunk))
            break;
          sent += 0x10000;
        }
        std::string answer = ReadUntilClosed(fd);
        ::close(fd);
        (void)i;
        return std::make_pair(answer, sent);
      }));
    }
    for (auto &post : posts) {
      const auto [answer, sent] = post.get();
      EXPECT_EQ(StatusLine(answer), c.status) << name;
      if (!c.body.empty()) {
        EXPECT_EQ(Body(answer), c.body) << name;
      }
      EXPECT_NE(Body(answer).find("Request body exceeds the limit"),
                std::string::npos)
          << name << ": " << answer;
      if (c.chunked) {
        EXPECT_LT(sent, hundredMb) << name << ": the whole body was taken";
      }
    }
  }
  const std::uint64_t peak = PeakKb(service.pid());
  std::printf("service peak %llu kB before and %llu kB after 40 oversized "
              "posts\n",
              static_cast<unsigned long long>(before),
              static_cast<unsigned long long>(peak));
  EXPECT_LT(peak, 200u * 1024);
  EXPECT_LT(peak - before, 40u * 1024);
  EXPECT_TRUE(service.stop());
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

// Silence at 192 kHz in eight channels, a few hundred kilobytes that hold
// more samples than four hours of speech at 48 kHz in stereo: refused with
// a JSON error after bounded work.
TEST(ServiceLoad, ManyChannelsAtAHighRateAreRefusedAfterBoundedWork) {
  const std::string minute = parlavent::test::ToneFlac(192000, 8, 60, 0);
  ASSERT_FALSE(minute.empty());
  std::string bomb;
  for (int i = 0; i < 16; ++i)
    bomb += minute;
  ServiceProcess service({"--decoders", "1"});
  ASSERT_TRUE(service.ready());
  const double before = CpuSeconds(service.pid());
  auto res = service.client()->Post("/v1/recognize", bomb, "audio/flac");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_NE(res->body.find("more samples than the service decodes"),
            std::string::npos)
      << res->body;
  std::printf("%zu kB of FLAC at 192 kHz x 8 refused after %.1f s of service "
              "CPU\n",
              bomb.size() / 1024, CpuSeconds(service.pid()) - before);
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
