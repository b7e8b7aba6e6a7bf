// parlavent-services: speech to text, translation and text to speech on
// loopback, answering in the cloud services' shapes so Parlavent works
// offline.
#include "localservices/apertium_translator.h"
#include "localservices/basic_auth.h"
#include "localservices/connection_pool.h"
#include "localservices/listen_failure.h"
#include "localservices/recognizer_pool.h"
#include "localservices/request_log.h"
#include "localservices/service_options.h"
#include "localservices/service_routes.h"
#include "localservices/speech_synthesizer.h"
#include "localservices/whisper_engine.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace parlavent::services;

namespace {

constexpr std::size_t kMaxConnections = 256;
constexpr int kReadTimeoutSeconds = 5;
// How long a stop waits for the connections being served.
constexpr auto kStopWait = std::chrono::seconds(2);

int Serve(const ServiceOptions &options, std::shared_ptr<SpeechEngine> engine) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned decoders = options.decoders > 0 ? options.decoders : cores;
  std::unique_ptr<RecognizerPool> pool =
      engine ? std::make_unique<RecognizerPool>(decoders, std::move(engine))
             : std::make_unique<RecognizerPool>(decoders);
  RecognizerPool &recognizer = *pool;
  const ApertiumTranslator translator;
  if (!translator.hasModel("en-es"))
    std::fprintf(stderr, "parlavent-services: warning: Apertium's eng-spa "
                         "pair is not installed; translation will fail\n");
  SpeechSynthesizer synthesizer;
  const BasicAuth auth(options.key);

  // A thread per connection, so clients that keep connections open (or
  // trickle their headers) cannot hold off the rest; each read waits at most
  // a few seconds.
  const auto connections = ConnectionPool::NewState(kMaxConnections);
  httplib::Server server;
  server.new_task_queue = [connections] {
    return new ConnectionPool(connections, kStopWait);
  };
  server.set_read_timeout(kReadTimeoutSeconds, 0);
  server.set_keep_alive_timeout(kReadTimeoutSeconds);
  InstallRoutes(server, Engines{recognizer, translator, synthesizer}, auth);
  InstallRequestLog(server, stderr);

  // httplib listens with a backlog of 5, too few for a burst of clients:
  // keep the socket to widen it after binding. Only SO_REUSEADDR, so no
  // other process can share the port.
  int listening = -1;
  server.set_socket_options([&listening](int sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listening = sock;
  });
  int port = options.port;
  if (port == 0)
    port = server.bind_to_any_port(options.host);
  else if (!server.bind_to_port(options.host, port))
    port = -1;
  if (port >= 0 && listening >= 0)
    ::listen(listening, SOMAXCONN);
  if (port < 0) {
    std::fprintf(stderr, "parlavent-services: cannot listen on %s:%d: %s\n",
                 options.host.c_str(), options.port,
                 ListenFailureReason(options.host, options.port).c_str());
    return 1;
  }
  const bool v6 = options.host.find(':') != std::string::npos;
  std::printf("parlavent-services listening on http://%s%s%s:%d\n",
              v6 ? "[" : "", options.host.c_str(), v6 ? "]" : "", port);
  std::fflush(stdout);

  // SIGINT and SIGTERM are blocked in every thread and taken here. A signal
  // may come before the accept loop runs, when stop() has nothing to stop
  // yet: keep asking until the loop has ended.
  std::atomic<bool> ended{false};
  std::thread stopper([&server, &ended, &recognizer, &synthesizer] {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    int signal = 0;
    sigwait(&stops, &signal);
    // Whatever clients are doing, queued work goes.
    recognizer.stop();
    synthesizer.cancel();
    while (!ended) {
      server.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const bool clean = server.listen_after_bind();
  ended = true;
  if (!clean)
    ::kill(::getpid(), SIGTERM); // the stopper still waits for a signal
  stopper.join();
  // Connections still open (a client that never finishes sending) would
  // outlive what they use: end here without tearing anything down.
  if (ConnectionPool::Running(*connections) > 0) {
    std::fflush(stdout);
    std::_Exit(clean ? 0 : 1);
  }
  return clean ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  // Before any thread starts, so all of them inherit it.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  ParsedOptions parsed =
      ParseServiceOptions(std::vector<std::string>(argv + 1, argv + argc),
                          std::getenv("PARLAVENT_SERVICES_KEY"));
  ApplyRecognizerEnvironment(parsed,
                             std::getenv("PARLAVENT_SERVICES_RECOGNIZER"),
                             std::getenv("PARLAVENT_SERVICES_WHISPER_MODEL"));
  if (parsed.showHelp) {
    std::fputs(ServiceUsage().c_str(), stdout);
    return 0;
  }
  if (parsed.showVersion) {
    std::fputs(ServiceVersion().c_str(), stdout);
    return 0;
  }
  // The engines' child processes have no business with the key.
  ::unsetenv("PARLAVENT_SERVICES_KEY");
  if (!parsed.error.empty()) {
    std::fprintf(stderr,
                 "parlavent-services: %s\n"
                 "Try 'parlavent-services --help' for more information.\n",
                 parsed.error.c_str());
    return 2;
  }
  // A model that cannot be used is a wrong start, told in one line before
  // anything listens.
  std::shared_ptr<SpeechEngine> engine;
  if (parsed.options.recognizer == "whisper") {
    try {
      engine = LoadWhisperEngine(parsed.options.whisperModel);
    } catch (const std::exception &e) {
      std::fprintf(stderr, "parlavent-services: %s\n", e.what());
      return 2;
    }
  }
  try {
    return Serve(parsed.options, std::move(engine));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "parlavent-services: %s\n", e.what());
    return 1;
  }
}
