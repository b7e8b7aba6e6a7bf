// parlavent-services under abuse, on loopback: a key check while 300
// clients trickle their heads, peak memory while oversized bodies are
// posted eight at a time, and the processor time that audio with many
// channels at a high rate costs. Prints figures and the load average.
//
//   build/bench/abusive_clients [SECONDS_OF_TRICKLING]
#include "tests/localservices/load_client.h"
#include "tests/localservices/test_flac.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace parlavent::test;
using Clock = std::chrono::steady_clock;

// Seconds since start as a fraction, from the steady clock, so a change of the system time cannot
// skew the figures.
double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The first three fields of /proc/loadavg, the 1-, 5- and 15-minute load averages, joined by
// spaces; they come out blank if the file cannot be read.
std::string Load() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Standard base64 with '=' padding, for the Basic authorization head that Oversized writes by
// hand. Each group of up to three bytes is packed into 24 bits, with zeros filling a short group;
// a group of n bytes yields n+1 digits and 3-n '=' signs, so "ab" gives three digits and one '='.
std::string Base64(const std::string &in) {
  static const char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, in.size() - i);
    unsigned v = 0;
    for (std::size_t k = 0; k < 3; ++k)
      v = v << 8 | (k < n ? static_cast<unsigned char>(in[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k)
      out += k <= n ? digits[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

// A started service: pid stays -1 when the pipe cannot be made, and port stays 0 when no port was
// read, which main treats as a failed start.
struct Service {
  pid_t pid = -1;
  int port = 0;
  std::string key;
};

// Forks the service program with its key in the environment and port 0 requested, then learns the
// port from the first line the child writes to its standard output.
Service Start(const std::string &program) {
  Service s;
  // A fresh key each run: 32 hex digits from two 64-bit draws, which with the terminator fill
  // key[33].
  std::mt19937_64 random{std::random_device{}()};
  char key[33];
  std::snprintf(key, sizeof key, "%016llx%016llx",
                static_cast<unsigned long long>(random()),
                static_cast<unsigned long long>(random()));
  s.key = key;
  int out[2];
  if (::pipe(out) != 0)
    return s;
  s.pid = ::fork();
  // In the child, standard output goes to the pipe and standard error to /dev/null; if execl
  // returns, the child exits with 127.
  if (s.pid == 0) {
    ::dup2(out[1], 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2); // its request log
    ::setenv("PARLAVENT_SERVICES_KEY", key, 1);
    // One decoder: the smallest service, whose memory shows most clearly
    // what the requests add.
    ::execl(program.c_str(), program.c_str(), "--port", "0", "--decoders", "1",
            static_cast<char *>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent has closed its write end, so this read sees end of file if the child dies before
  // writing; bytes are read one at a time up to the first newline.
  std::string line;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n')
    line += c;
  ::close(out[0]);
  // The port follows the last colon of that line: a line ending in ':45678' gives 45678, and a
  // line with no colon leaves port 0.
  const std::size_t colon = line.rfind(':');
  if (colon != std::string::npos)
    s.port = std::atoi(line.c_str() + colon + 1);
  return s;
}

// The program's key check: the three services on fresh connections.
double KeyCheck(const Service &s, const std::string &flac, std::string &fault) {
  const auto start = Clock::now();
  httplib::Client client("127.0.0.1", s.port);
  client.set_basic_auth("apikey", s.key.c_str());
  client.set_connection_timeout(60, 0);
  client.set_read_timeout(120, 0);
  // One request each to recognize, translate and synthesize; the returned time covers all three
  // together.
  auto r1 = client.Post("/v1/recognize?model=en-US_NarrowbandModel%20", flac,
                        "audio/flac");
  auto r2 = client.Post("/v3/translate?version=2018-05-01",
                        R"({"text": ["Hello, world"], "model_id":"en-es"})",
                        "application/json");
  auto r3 = client.Post("/v1/synthesize?voice=es-ES_EnriqueV3Voice",
                        {{"Accept", "audio/mp3"}}, R"({"text":"Hola, mundo"})",
                        "application/json");
  // Cleared after the requests, so a string reused across checks holds only this check's failures,
  // and stays empty when all three answered 200.
  fault.clear();
  if (!r1 || r1->status != 200)
    fault += " recognize failed";
  if (!r2 || r2->status != 200)
    fault += " translate failed";
  if (!r3 || r3->status != 200)
    fault += " synthesize failed";
  return Since(start);
}

// 300 clients without a key that send one byte of a head every 3 s and
// connect again when cut off; key checks every 10 s meanwhile.
void Trickling(const Service &s, const std::string &flac, int seconds) {
  constexpr int kClients = 300;
  // A head of about 4 kB that never reaches the blank line ending it, so the service never gets a
  // complete request from these clients.
  const std::string head = "POST /v3/translate HTTP/1.1\r\nHost: x\r\nX-Pad: " +
                           std::string(4000, 'a');
  std::atomic<bool> done{false};
  std::atomic<long> cutOff{0};
  // One thread drives all 300 sockets in turn without blocking: an unconnected slot connects and
  // waits for the next pass, and a connected one sends the next byte of its head.
  std::thread tricklers([&] {
    std::vector<int> fds(kClients, -1);
    std::vector<std::size_t> sent(kClients, 0);
    while (!done) {
      for (int i = 0; i < kClients && !done; ++i) {
        if (fds[i] < 0) {
          fds[i] = ConnectToLoopback(s.port);
          sent[i] = 0;
          continue;
        }
        pollfd p{fds[i], POLLIN, 0};
        char byte = 0;
        // A slot is cut off when the service has closed it (readable, and recv returns 0 or fails)
        // or the send fails; sent[i] modulo the head length wraps, so a long run repeats the head.
        const bool closed =
            (::poll(&p, 1, 0) == 1 && ::recv(fds[i], &byte, 1, 0) <= 0) ||
            ::send(fds[i], &head[sent[i] % head.size()], 1, MSG_NOSIGNAL) != 1;
        // Marked -1, the slot connects again on the next pass and starts its head over.
        if (closed) {
          ::close(fds[i]);
          fds[i] = -1;
          ++cutOff;
        } else {
          ++sent[i];
        }
      }
      // One byte per client every 3 s.
      for (int t = 0; t < 30 && !done; ++t)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const int fd : fds) {
      if (fd >= 0)
        ::close(fd);
    }
  });
  const auto start = Clock::now();
  std::printf("\n%d trickling clients for %d s (goal: every key check within "
              "12 s)\n",
              kClients, seconds);
  // Five seconds first, so the tricklers are connected before the first key check.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  double worst = 0;
  int checks = 0;
  // A key check about every 10 s plus its own duration; a seconds value of 0 leaves only the
  // initial wait and no checks.
  while (Since(start) < seconds) {
    std::string fault;
    const double took = KeyCheck(s, flac, fault);
    worst = std::max(worst, took);
    ++checks;
    std::printf("  at %5.1f s: key check %.2f s%s  (load %s)\n", Since(start),
                took, fault.c_str(), Load().c_str());
    std::this_thread::sleep_for(std::chrono::seconds(10));
  }
  // The thread's 3 s wait is cut into 30 sleeps that each test done, so it stops within about 100
  // ms; after join the cut-off count printed below is final.
  done = true;
  tricklers.join();
  std::printf("  %d key checks, slowest %.2f s; trickling connections cut "
              "off %ld times; service threads %s\n",
              checks, worst, cutOff.load(),
              ProcessStatusField(s.pid, "Threads:").c_str());
}

// Eight posts at once of 100 MB each, announced or chunked.
void Oversized(const Service &s) {
  std::printf("\noversized bodies, 8 at a time (goal: service peak under "
              "200 MB)\n  peak before: %llu kB\n",
              static_cast<unsigned long long>(PeakKb(s.pid)));
  // These raw sockets write the Basic authorization head themselves: user apikey with the
  // service's key.
  const std::string auth =
      "Authorization: Basic " + Base64("apikey:" + s.key) + "\r\n";
  const std::uint64_t hundredMb = 100ull * 1024 * 1024;
  // A chunk's size line '10000' is hex for 65,536 bytes; for an announced body substr(7, 0x10000)
  // drops that 7-character line and keeps exactly the 65,536 bytes. 100 MB is 1,600 such pieces.
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
  for (const char *path : {"/v3/translate", "/v1/synthesize"}) {
    for (const bool chunked : {false, true}) {
      const auto start = Clock::now();
      std::vector<std::future<std::uint64_t>> posts;
      for (int i = 0; i < 8; ++i) {
        // Eight posts run at once on their own threads; a post returns the bytes it had sent when
        // a 413 arrived, or all ones for any other answer or none within 60 s.
        posts.push_back(std::async(std::launch::async, [&] {
          const int fd = ConnectToLoopback(s.port);
          if (fd < 0)
            return std::uint64_t{0};
          const std::string head =
              std::string("POST ") + path + " HTTP/1.1\r\nHost: x\r\n" + auth +
              "Content-Type: application/json\r\n" +
              (chunked
                   ? std::string("Transfer-Encoding: chunked\r\n")
                   : "Content-Length: " + std::to_string(hundredMb) + "\r\n") +
              "\r\n";
          ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
          std::uint64_t sent = 0;
          // Sending stops once the socket turns readable, taken as an early answer, or when a send
          // fails because the service closed the connection.
          while (sent < hundredMb) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) == 1)
              break; // answered
            const std::string &piece =
                chunked ? chunk : chunk.substr(7, 0x10000);
            if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) <= 0)
              break;
            sent += 0x10000;
          }
          char answer[64] = {};
          pollfd p{fd, POLLIN, 0};
          if (::poll(&p, 1, 60000) == 1)
            ::recv(fd, answer, sizeof answer - 1, 0);
          ::close(fd);
          // The answer buffer is zero-filled and read with one byte to spare, so strstr always
          // finds a terminator.
          return std::strstr(answer, " 413 ") != nullptr ? sent
                                                         : ~std::uint64_t{0};
        }));
      }
      // most is the largest amount any 413 post got out before its answer; all413 fails if a
      // single post got another answer.
      std::uint64_t most = 0;
      bool all413 = true;
      for (auto &p : posts) {
        const std::uint64_t sent = p.get();
        all413 = all413 && sent != ~std::uint64_t{0};
        if (sent != ~std::uint64_t{0})
          most = std::max(most, sent);
      }
      std::printf("  %-15s %-9s all 413: %s, most sent before the answer: "
                  "%llu kB, %.2f s, peak now %llu kB\n",
                  path, chunked ? "chunked" : "announced",
                  all413 ? "yes" : "NO",
                  static_cast<unsigned long long>(most / 1024), Since(start),
                  static_cast<unsigned long long>(PeakKb(s.pid)));
    }
  }
}

// Audio whose samples in all channels far outweigh its bytes.
void ManyChannels(const Service &s) {
  std::printf("\naudio with many channels at high rates\n");
  httplib::Client client("127.0.0.1", s.port);
  client.set_basic_auth("apikey", s.key.c_str());
  client.set_read_timeout(600, 0);
  // Each case is a tone in 8 channels at the given rate, repeated copies times in one body, so the
  // decoded samples far exceed the upload's size.
  struct Case {
    const char *name;
    unsigned rate;
    double minutes;
    int copies;
  } cases[] = {{"655,350 Hz x 8, 1 min", 655350, 1, 1},
               {"192,000 Hz x 8, 16 min", 192000, 1, 16},
               {"48,000 Hz x 8, 60 min", 48000, 5, 12}};
  for (const auto &c : cases) {
    const std::string piece = ToneFlac(c.rate, 8, c.minutes * 60, 0);
    std::string flac;
    for (int i = 0; i < c.copies; ++i)
      flac += piece;
    // Service CPU is the change in the process's processor seconds across this one request; a
    // status of 0 printed means no response.
    const double before = CpuSeconds(s.pid);
    const auto start = Clock::now();
    auto r = client.Post("/v1/recognize", flac, "audio/flac");
    std::printf("  %-24s %6zu kB: %d in %.2f s, %.2f s of service CPU\n",
                c.name, flac.size() / 1024, r ? r->status : 0, Since(start),
                CpuSeconds(s.pid) - before);
  }
}

} // namespace

int main(int argc, char **argv) {
  // Ignored so a write to a socket the service has closed returns an error instead of ending the
  // benchmark.
  std::signal(SIGPIPE, SIG_IGN);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  std::string self = argv[0];
  // The build folder is the parent of the binary's folder: build/bench/abusive_clients gives
  // build/bench/.., where test.flac and parlavent-services are looked for.
  const std::string build = self.substr(0, self.rfind('/')) + "/..";
  std::ifstream in(build + "/test.flac", std::ios::binary);
  const std::string flac((std::istreambuf_iterator<char>(in)), {});
  if (flac.empty()) {
    std::fprintf(stderr, "cannot read %s/test.flac\n", build.c_str());
    return 1;
  }
  const Service s = Start(build + "/parlavent-services");
  if (s.port <= 0) {
    std::fprintf(stderr, "parlavent-services did not start\n");
    return 1;
  }
  std::printf("parlavent-services (one decoder) on port %d; load %s; %u "
              "cores\n",
              s.port, Load().c_str(), std::thread::hardware_concurrency());
  // A baseline key check with no other clients, to compare the checks under trickling against.
  std::string fault;
  std::printf("key check with no other clients: %.2f s%s\n",
              KeyCheck(s, flac, fault), fault.c_str());
  Trickling(s, flac, seconds);
  Oversized(s);
  ManyChannels(s);
  std::printf("\nload at the end: %s\n", Load().c_str());
  ::kill(s.pid, SIGTERM);
  // waitpid reaps the terminated service so it does not outlive the benchmark; its exit status is
  // not examined.
  int status = 0;
  ::waitpid(s.pid, &status, 0);
  return 0;
}
