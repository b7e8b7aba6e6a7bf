/*
 * Turns the command line and two environment values into ServiceOptions, plus the help and version
 * texts. ParseServiceOptions reads the arguments and the key first. ApplyRecognizerEnvironment
 * then runs on its result: it does nothing when an error is already set, and otherwise fills in
 * and checks the recognizer and its model. Errors come back as text in ParsedOptions.error, never
 * by throwing, and the first bad option ends the parse.
 */
#include "localservices/service_options.h"

#include <charconv>

namespace parlavent::services {

namespace {

// Accepts only a whole decimal text within [low, high]: "8080" passes, "80x" fails because ptr
// stops short of end, an empty text fails with invalid_argument, and one too large for long fails
// with result_out_of_range. After a range failure, value holds the out-of-range number, which
// callers ignore.
bool ParseNumber(const std::string &text, long low, long high, long &value) {
  const char *end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= low && value <= high;
}

} // namespace

std::string ServiceUsage() {
  return "Usage: parlavent-services [OPTION]...\n"
         "Offline stand-in for the three cloud services Parlavent calls: "
         "speech to text\n"
         "(pocketsphinx, or whisper.cpp), English to Spanish translation "
         "(Apertium) and\n"
         "text to speech "
         "(espeak-ng and LAME), answering over HTTP in the services' "
         "shapes.\n"
         "\n"
         "Options:\n"
         "  --host ADDRESS  address to listen on (default 127.0.0.1, this "
         "machine only;\n"
         "                  another address lets other machines in, with "
         "the key as the\n"
         "                  only guard and no encryption)\n"
         "  --port PORT     port to listen on (default 8080); 0 picks a "
         "free port\n"
         "  --key KEY       the API key every request must carry (HTTP "
         "Basic, user\n"
         "                  \"apikey\"); prefer PARLAVENT_SERVICES_KEY, "
         "since a key on the\n"
         "                  command line shows in the process list\n"
         "  --decoders N    recognitions that run at once, 1 to 64 "
         "(default: one per core)\n"
         "  --warm-translations N\n"
         "                  sets of translation programs kept running "
         "between texts,\n"
         "                  0 to 64 (default: as many as decoders); each "
         "holds about\n"
         "                  115 MB of dictionaries and ends after a minute "
         "unused; 0\n"
         "                  starts them for each text (about 0.5 s a "
         "text)\n"
         "  --recognizer NAME\n"
         "                  pocketsphinx (the default) or whisper\n"
         "  --whisper-model FILE\n"
         "                  the whisper.cpp model (ggml-*.bin) for "
         "--recognizer whisper;\n"
         "                  parlavent-services-setup --whisper-model "
         "base.en fetches one\n"
         "  -h, --help      show this help and exit\n"
         "  --version       show the version and exit\n"
         "\n"
         "Environment:\n"
         "  PARLAVENT_SERVICES_KEY  the API key, when --key is not given; "
         "one of the two\n"
         "                          is required\n"
         "  PARLAVENT_SERVICES_RECOGNIZER, PARLAVENT_SERVICES_WHISPER_MODEL\n"
         "                          --recognizer and --whisper-model, when "
         "not given\n"
         "  TMPDIR                  where uploads wait while they are "
         "recognized, in files\n"
         "                          with no name (default /tmp)\n"
         "\n"
         "When ready it prints \"parlavent-services listening on "
         "http://ADDRESS:PORT\" on\n"
         "standard output. Each request then gives one line on standard "
         "error: UTC time,\n"
         "method, path, status, bytes in and out, milliseconds (never a key "
         "or a body).\n"
         "GET /healthz needs no key: 200 once the engines are loaded, 503 "
         "when the\n"
         "English to Spanish translation is not installed (for HAProxy, "
         "podman and\n"
         "Kubernetes health checks).\n"
         "SIGINT or SIGTERM stops it. Exit status: 0 after a stop, 1 when it "
         "cannot\n"
         "listen or fails, 2 for a wrong command line or a whisper model it "
         "cannot use.\n";
}

// PARLAVENT_VERSION comes from the build and is appended as text.
std::string ServiceVersion() {
  return std::string("parlavent-services ") + PARLAVENT_VERSION + "\n";
}

ParsedOptions ParseServiceOptions(const std::vector<std::string> &args,
                                  const char *environmentKey) {
  ParsedOptions parsed;
  ServiceOptions &o = parsed.options;
  bool keyGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool hasValue = false;
    // Only arguments that start with "--" are split at the first '=', so "--port=0" gives "--port"
    // and "0", while "-h=x" stays whole and is reported unknown.
    if (const auto eq = name.find('=');
        name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    // Help and version take no value (one given with '=' is dropped) and do not end the loop, so a
    // later unknown option still returns an error.
    if (name == "--help" || name == "-h") {
      parsed.showHelp = true;
      continue;
    }
    if (name == "--version") {
      parsed.showVersion = true;
      continue;
    }
    if (name != "--host" && name != "--port" && name != "--key" &&
        name != "--decoders" && name != "--warm-translations" &&
        name != "--recognizer" && name != "--whisper-model") {
      parsed.error = "unknown option " + name;
      return parsed;
    }
    if (!hasValue) {
      // The next argument is taken as the value whatever it looks like, so "--key --port" sets the
      // key to "--port"; an option with no argument left is an error.
      if (i + 1 >= args.size()) {
        parsed.error = "option " + name + " needs a value";
        return parsed;
      }
      value = args[++i];
    }
    long number = 0;
    if (name == "--host") {
      if (value.empty()) {
        parsed.error = "--host needs an address";
        return parsed;
      }
      o.host = value;
    } else if (name == "--port") {
      if (!ParseNumber(value, 0, 65535, number)) {
        parsed.error = "--port needs a number from 0 to 65535";
        return parsed;
      }
      o.port = static_cast<int>(number);
    } else if (name == "--decoders") {
      if (!ParseNumber(value, 1, 64, number)) {
        parsed.error = "--decoders needs a number from 1 to 64";
        return parsed;
      }
      o.decoders = static_cast<unsigned>(number);
    } else if (name == "--warm-translations") {
      if (!ParseNumber(value, 0, 64, number)) {
        parsed.error = "--warm-translations needs a number from 0 to 64";
        return parsed;
      }
      o.warmTranslations = static_cast<int>(number);
    } else if (name == "--recognizer") {
      // Stored unchecked; ApplyRecognizerEnvironment validates it.
      o.recognizer = value;
      parsed.recognizerGiven = true;
    } else if (name == "--whisper-model") {
      if (value.empty()) {
        parsed.error = "--whisper-model needs a file";
        return parsed;
      }
      o.whisperModel = value;
    } else {
      // Only --key is left after the check on names above. An empty "--key=" still counts as
      // given, so the environment key is not used and the missing-key error follows.
      o.key = value;
      keyGiven = true;
    }
  }
  // The command-line key wins over the environment one; a repeated option keeps its last value.
  if (!keyGiven && environmentKey != nullptr)
    o.key = environmentKey;
  // Help or version alone need no key.
  if (o.key.empty() && !parsed.showHelp && !parsed.showVersion)
    parsed.error = "no key: give --key KEY or set PARLAVENT_SERVICES_KEY";
  return parsed;
}

void ApplyRecognizerEnvironment(ParsedOptions &parsed,
                                const char *environmentRecognizer,
                                const char *environmentModel) {
  if (!parsed.error.empty())
    return;
  ServiceOptions &o = parsed.options;
  // Read before any environment value is applied, so only a command-line model counts here.
  const bool modelGiven = !o.whisperModel.empty();
  // An empty environment recognizer is ignored; an empty environment model below is not, and gives
  // the missing-model error.
  if (!parsed.recognizerGiven && environmentRecognizer != nullptr &&
      *environmentRecognizer != '\0')
    o.recognizer = environmentRecognizer;
  if (o.recognizer != "pocketsphinx" && o.recognizer != "whisper") {
    parsed.error = "--recognizer must be pocketsphinx or whisper, not \"" +
                   o.recognizer + "\"";
    return;
  }
  // A command-line model with pocketsphinx is an error, but the environment model is never read on
  // this path, so a leftover one causes no error.
  if (o.recognizer == "pocketsphinx") {
    if (modelGiven)
      parsed.error = "--whisper-model goes with --recognizer whisper";
    o.whisperModel.clear();
    return;
  }
  // With --recognizer whisper and no --whisper-model, the environment file is used; with neither,
  // the error below follows.
  if (!modelGiven && environmentModel != nullptr)
    o.whisperModel = environmentModel;
  if (o.whisperModel.empty())
    parsed.error = "--recognizer whisper needs --whisper-model FILE (or "
                   "PARLAVENT_SERVICES_WHISPER_MODEL)";
}

} // namespace parlavent::services
