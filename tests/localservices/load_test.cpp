// The real parlavent-services under load and abuse: the same answer every
// time, short requests answered during a long recognition, clients that
// hold connections open, a stop whatever clients do, audio that decodes to
// far more than it weighs, and uploads that outweigh memory.
#include "tests/localservices/load_client.h"
#include "tests/localservices/service_process.h"
#include "tests/localservices/service_requests.h"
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
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace parlavent::test;

namespace {

// A connection that sends part of a request's headers and then nothing.
int OpenIdle(int port, const char *start) {
  const int fd = ConnectToLoopback(port);
  if (fd >= 0)
    (void)!::write(fd, start, std::strlen(start));
  return fd;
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
    ASSERT_NO_FATAL_FAILURE(ExpectTheSameAnswerWhateverCameBefore(
        service, first, other, {other, first, other}, reference,
        std::string(decoders) + " decoders"));
    EXPECT_TRUE(service.stop());
  }
}

// Sends a recording the way a slow or busy client does: in writes of
// `chunk` bytes with a short stall now and then, with its length announced
// or (withLength false) in chunked transfer encoding.
std::string RecognizeInChunks(const ServiceProcess &service,
                              const std::string &flac, std::size_t chunk,
                              bool withLength) {
  const auto write = [&flac, chunk](std::size_t offset,
                                    httplib::DataSink &sink) {
    if (offset % 65536 < chunk) // about every 64 kB
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    const std::size_t n = std::min(chunk, flac.size() - offset);
    return sink.write(flac.data() + offset, n);
  };
  auto client = service.client();
  QElapsedTimer timer;
  timer.start();
  httplib::Result res =
      withLength
          ? client->Post(
                "/v1/recognize", flac.size(),
                [&](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                  return write(offset, sink);
                },
                "audio/flac")
          : client->Post(
                "/v1/recognize",
                [&](std::size_t offset, httplib::DataSink &sink) {
                  if (offset >= flac.size()) {
                    sink.done();
                    return true;
                  }
                  return write(offset, sink);
                },
                "audio/flac");
  if (!res)
    return "no answer: " + httplib::to_string(res.error()) + " after " +
           std::to_string(timer.elapsed()) + " ms";
  return std::to_string(res->status) + " " + res->body;
}

// Threads that keep every core busy for as long as they live. Threads, not
// child processes: they end with the test however it ends, where a child
// left behind by a killed test burns on.
class CpuBurners {
public:
  explicit CpuBurners(int count) {
    for (int i = 0; i < count; ++i)
      burners_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
  }
  ~CpuBurners() {
    stop_ = true;
    for (auto &t : burners_)
      t.join();
  }
  CpuBurners(const CpuBurners &) = delete;
  CpuBurners &operator=(const CpuBurners &) = delete;
  int running() const { return static_cast<int>(burners_.size()); }

private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> burners_;
};

// Requests of other recordings sent one after another from a few threads
// until stopped (and at most 25 each).
class OtherTraffic {
public:
  OtherTraffic(const ServiceProcess &service,
               std::vector<std::string> recordings)
      : recordings_(std::move(recordings)) {
    for (std::size_t t = 0; t < recordings_.size(); ++t) {
      threads_.emplace_back([this, &service, t] {
        for (int i = 0; i < 25 && !stop_; ++i) {
          if (Recognize(service, recordings_[t]).rfind("200 ", 0) == 0)
            ++answered_;
        }
      });
    }
  }
  ~OtherTraffic() { finish(); }
  int finish() {
    stop_ = true;
    for (auto &t : threads_) {
      if (t.joinable())
        t.join();
    }
    return answered_;
  }

private:
  std::vector<std::string> recordings_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
};

// The same recording, byte for byte the same answer (words and
// confidences): from a fresh service and from one that has recognized
// other recordings, with one decoder or several, while other requests run
// and the machine's cores are all busy, whatever the size of the writes
// the upload arrives in.
TEST(ServiceLoad, TheSameRecordingGetsTheSameAnswerOnABusyMachine) {
  ScopedWorkspace ws;
  const QDir samples(BuildDir() + "/Samples");
  const QStringList mp3s = samples.entryList({"*.mp3"}, QDir::Files);
  ASSERT_GE(mp3s.size(), 2);
  // A voice the recognizer was not tuned to, then a sample: many pieces,
  // short ones joined to their neighbours among them.
  const QString robot = ws.file("robot.wav");
  QProcess espeak;
  espeak.start("espeak-ng",
               {"-v", "en-us", "-w", robot,
                "Please turn off the lights. I will see you on Monday at "
                "the station. Can you help me carry these boxes upstairs?"});
  ASSERT_TRUE(espeak.waitForFinished(60000));
  ASSERT_EQ(espeak.exitCode(), 0);
  Flac(ws, {robot}, "robot.flac", {"rate", "16k", "channels", "1"});
  Flac(ws, {samples.filePath(mp3s[0])}, "sample.flac",
       {"rate", "16k", "channels", "1", "trim", "0", "8"});
  const std::string speech =
      Flac(ws, {ws.file("robot.flac"), ws.file("sample.flac")}, "speech.flac");
  const std::vector<std::string> others = {
      ReadFile(BuildDir() + "/test.flac").toStdString(),
      Flac(ws, {samples.filePath(mp3s[1])}, "other.flac",
           {"rate", "16k", "trim", "0", "4"})};

  std::string reference;
  {
    ServiceProcess service({"--decoders", "1"});
    ASSERT_TRUE(service.ready()) << service.firstLine().toStdString();
    reference = Recognize(service, speech);
    ASSERT_EQ(reference.rfind("200 ", 0), 0u) << reference;
    ASSERT_NE(reference.find("transcript"), std::string::npos);
    EXPECT_TRUE(service.stop());
  }

  const CpuBurners burners(
      static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));
  ASSERT_GT(burners.running(), 0);
  const struct {
    QStringList args;
    std::size_t freshChunk;
    std::size_t laterChunk;
    bool laterWithLength;
  } runs[] = {
      {{"--decoders", "1"}, 13, 65536, false},
      {{"--decoders", "3"}, 1000, 7, true},
      {{}, 65536, 4096, false}, // as many decoders as cores
  };
  for (const auto &run : runs) {
    const std::string name = run.args.join(' ').toStdString();
    ServiceProcess service(run.args);
    ASSERT_TRUE(service.ready()) << service.firstLine().toStdString();
    EXPECT_EQ(RecognizeInChunks(service, speech, run.freshChunk, true),
              reference)
        << name << ": fresh service, writes of " << run.freshChunk;
    // Queued behind and between the others' pieces, on whichever decoder.
    OtherTraffic traffic(service, others);
    EXPECT_EQ(
        RecognizeInChunks(service, speech, run.laterChunk, run.laterWithLength),
        reference)
        << name << ": during other requests, writes of " << run.laterChunk
        << (run.laterWithLength ? "" : ", chunked");
    EXPECT_GT(traffic.finish(), 0) << name;
    EXPECT_EQ(Recognize(service, speech), reference)
        << name << ": after the other requests";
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

// HEAD gets the head alone: a body after it would be read as the start of
// the next answer on a kept connection.
TEST(ServiceLoad, AHeadRequestGetsNoBody) {
  ServiceProcess service;
  ASSERT_TRUE(service.ready());
  const int fd = ConnectToLoopback(service.port());
  ASSERT_GE(fd, 0);
  const std::string key = "Authorization: " + BasicKey(service) + "\r\n";
  ASSERT_TRUE(SendAll(fd, "HEAD /v1/recognize HTTP/1.1\r\nHost: x\r\n" + key +
                              "\r\nGET /v3/translate HTTP/1.1\r\nHost: x\r\n" +
                              key + "Connection: close\r\n\r\n"));
  const std::string answers = ReadUntilClosed(fd);
  ::close(fd);
  const std::size_t second = answers.find("\r\n\r\n") + 4;
  ASSERT_GT(second, 4u) << answers;
  EXPECT_EQ(StatusLine(answers), "HTTP/1.1 404 Not Found");
  EXPECT_NE(answers.find("Content-Length: 34\r\n"), std::string::npos);
  EXPECT_EQ(StatusLine(answers.substr(second)), "HTTP/1.1 404 Not Found")
      << answers;
  EXPECT_EQ(Body(answers.substr(second)),
            R"({"code":404, "error": "Not Found"})");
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
