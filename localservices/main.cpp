// parlavent-services: speech to text, translation and text to speech on
// loopback, answering in the cloud services' shapes so Parlavent works
// offline.
#include "localservices/apertium_translator.h"
#include "localservices/basic_auth.h"
#include "localservices/http_server.h"
#include "localservices/listen_failure.h"
#include "localservices/recognition_cache.h"
#include "localservices/recognizer_pool.h"
#include "localservices/request_log.h"
#include "localservices/service_files.h"
#include "localservices/service_options.h"
#include "localservices/service_routes.h"
#include "localservices/speech_synthesizer.h"
#include "localservices/stop_signals.h"
#include "localservices/whisper_engine.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <pthread.h>
#include <thread>
#include <unistd.h>

using namespace parlavent::services;

namespace {

int Serve(const ServiceOptions &options, std::shared_ptr<SpeechEngine> engine,
          StopSignals &stops) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned decoders = options.decoders > 0 ? options.decoders : cores;
  std::unique_ptr<RecognizerPool> pool =
      engine ? std::make_unique<RecognizerPool>(decoders, std::move(engine))
             : std::make_unique<RecognizerPool>(decoders);
  RecognizerPool &recognizer = *pool;
  RecognitionCache recognitions;
  const std::string wordChoices = ServiceDataFolder() + "/" + kWordChoicesFile;
  // Warm translation programs, one per translation that may run at once:
  // as many as there are decoders, unless memory is dearer than the start.
  const unsigned warm = options.warmTranslations >= 0
                            ? static_cast<unsigned>(options.warmTranslations)
                            : decoders;
  const ApertiumTranslator translator(kApertiumModes, kTranslationTimeout,
                                      wordChoices, warm);
  if (!translator.hasModel("en-es")) {
    std::fprintf(stderr, "parlavent-services: warning: Apertium's eng-spa "
                         "pair is not installed; translation will fail\n");
  } else if (!translator.choosesWords()) {
    std::error_code error;
    const std::string why =
        std::filesystem::is_regular_file(wordChoices, error)
            ? "the eng-spa mode has no bilingual lookup to run the "
              "word-choice rules " +
                  wordChoices + " after"
            : "the word-choice rules " + wordChoices +
                  " are missing (reinstall parlavent-services)";
    std::fprintf(stderr,
                 "parlavent-services: warning: %s; translation takes "
                 "Apertium's first Spanish word where it offers several\n",
                 why.c_str());
  }
  SpeechSynthesizer synthesizer;
  const BasicAuth auth(options.key);

  HttpServerSettings settings;
  settings.host = options.host;
  settings.port = options.port;
  settings.route = [engines = Engines{recognizer, recognitions, translator,
                                      synthesizer, options.recognizer},
                    &auth](const HttpRequest &request) {
    return PlanRequest(request, engines, auth);
  };
  settings.errorReply = ErrorReply;
  settings.log = [](const HttpRequest &request, int status,
                    std::uint64_t bytesIn, std::uint64_t bytesOut,
                    long long millis) {
    WriteRequestLog(stderr,
                    RequestLogLine(request, status, bytesIn, bytesOut, millis));
  };
  HttpServer server(std::move(settings));
  const int port = server.listen();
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

  stops.onStop([&server, &recognizer, &synthesizer] {
    // Whatever clients are doing, queued work goes.
    recognizer.stop();
    synthesizer.cancel();
    server.stop();
  });
  const bool clean = server.run();
  if (!clean)
    server.stop();
  stops.onStop([] {});
  // Requests still being handled (an engine that does not give up) would
  // outlive what they use: end here without tearing anything down.
  if (server.stopWorkers() > 0) {
    std::fflush(stdout);
    std::_Exit(clean ? 0 : 1);
  }
  return clean ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  // Before any thread starts, so all of them inherit the block; a stop
  // during a slow start (a large model) ends the service at once.
  StopSignals stops;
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
    // Which kernels run tells a slow machine from a slow build.
    std::fprintf(stderr, "parlavent-services: recognizer %s\n",
                 WhisperRunsOn().c_str());
  }
  try {
    return Serve(parsed.options, std::move(engine), stops);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "parlavent-services: %s\n", e.what());
    return 1;
  }
}
