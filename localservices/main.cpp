// parlavent-services: speech to text, translation and text to speech on
// loopback, answering in the cloud services' shapes so Parlavent works
// offline.
#include "localservices/apertium_translator.h"
#include "localservices/basic_auth.h"
#include "localservices/recognizer_pool.h"
#include "localservices/service_options.h"
#include "localservices/service_routes.h"
#include "localservices/speech_synthesizer.h"

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <pthread.h>
#include <thread>
#include <unistd.h>

using namespace parlavent::services;

namespace {

// Enough handler threads that short requests are not stuck behind long
// recognitions; the engines themselves decide how many cores work.
constexpr std::size_t kHandlerThreads = 16;

int Serve(const ServiceOptions &options) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  RecognizerPool recognizer(options.decoders > 0 ? options.decoders : cores);
  const ApertiumTranslator translator;
  if (!translator.hasModel("en-es"))
    std::fprintf(stderr, "parlavent-services: warning: Apertium's eng-spa "
                         "pair is not installed; translation will fail\n");
  SpeechSynthesizer synthesizer;
  const BasicAuth auth(options.key);

  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kHandlerThreads); };
  InstallRoutes(server, Engines{recognizer, translator, synthesizer}, auth);

  int port = options.port;
  if (port == 0)
    port = server.bind_to_any_port(options.host);
  else if (!server.bind_to_port(options.host, port))
    port = -1;
  if (port < 0) {
    std::fprintf(stderr, "parlavent-services: cannot listen on %s:%d\n",
                 options.host.c_str(), options.port);
    return 1;
  }
  const bool v6 = options.host.find(':') != std::string::npos;
  std::printf("parlavent-services listening on http://%s%s%s:%d\n",
              v6 ? "[" : "", options.host.c_str(), v6 ? "]" : "", port);
  std::fflush(stdout);

  // SIGINT and SIGTERM are blocked in every thread and taken here.
  std::thread stopper([&server] {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    int signal = 0;
    sigwait(&stops, &signal);
    server.stop();
  });
  const bool clean = server.listen_after_bind();
  if (server.is_running() || !clean)
    ::kill(::getpid(), SIGTERM); // wakes the stopper if listening failed
  stopper.join();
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

  const ParsedOptions parsed = ParseServiceOptions(
      std::vector<std::string>(argv + 1, argv + argc),
      std::getenv("PARLAVENT_SERVICES_KEY"));
  if (parsed.showHelp) {
    std::fputs(ServiceUsage().c_str(), stdout);
    return 0;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "parlavent-services: %s\n%s", parsed.error.c_str(),
                 ServiceUsage().c_str());
    return 2;
  }
  try {
    return Serve(parsed.options);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "parlavent-services: %s\n", e.what());
    return 1;
  }
}
