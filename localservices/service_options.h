#pragma once

#include <string>
#include <vector>

namespace parlavent::services {

struct ServiceOptions {
  std::string host = "127.0.0.1";
  int port = 8080; // 0 picks a free port
  std::string key;
  unsigned decoders = 0;                   // 0: one per core
  int warmTranslations = -1;               // -1: as many as decoders
  std::string recognizer = "pocketsphinx"; // or "whisper"
  std::string whisperModel;                // the ggml file, for whisper
};

struct ParsedOptions {
  ServiceOptions options;
  bool showHelp = false;
  bool showVersion = false;
  bool recognizerGiven = false; // --recognizer was on the command line
  std::string error;            // empty when the command line is usable
};

// Reads --host, --port, --key, --decoders, --warm-translations, --help and
// --version; the key may
// also come from PARLAVENT_SERVICES_KEY (the option wins). A missing key is an
// error: the service never runs open.
ParsedOptions ParseServiceOptions(const std::vector<std::string> &args,
                                  const char *environmentKey);

// Fills in the recognizer and its model from PARLAVENT_SERVICES_RECOGNIZER
// and PARLAVENT_SERVICES_WHISPER_MODEL (the environment file the set-up
// writes) where the command line left them out, then checks the choice.
void ApplyRecognizerEnvironment(ParsedOptions &parsed,
                                const char *environmentRecognizer,
                                const char *environmentModel);

std::string ServiceUsage();
// "parlavent-services VERSION" and a line end.
std::string ServiceVersion();

} // namespace parlavent::services
