#include "localservices/service_options.h"

#include <charconv>

namespace parlavent::services {

namespace {

bool ParseNumber(const std::string &text, long low, long high, long &value) {
  const char *end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= low && value <= high;
}

} // namespace

std::string ServiceUsage() {
  return "Usage: parlavent-services [--host ADDRESS] [--port PORT] "
         "[--key KEY] [--decoders N]\n"
         "Offline speech to text, translation and text to speech on "
         "127.0.0.1:8080 by default.\n"
         "The key (user \"apikey\") comes from --key or the environment "
         "variable PARLAVENT_SERVICES_KEY.\n"
         "--port 0 picks a free port; the address is printed when the "
         "service is ready.\n";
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
    if (const auto eq = name.find('=');
        name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    if (name == "--help" || name == "-h") {
      parsed.showHelp = true;
      continue;
    }
    if (name != "--host" && name != "--port" && name != "--key" &&
        name != "--decoders") {
      parsed.error = "unknown option " + name;
      return parsed;
    }
    if (!hasValue) {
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
    } else {
      o.key = value;
      keyGiven = true;
    }
  }
  if (!keyGiven && environmentKey != nullptr)
    o.key = environmentKey;
  if (o.key.empty() && !parsed.showHelp)
    parsed.error = "no key: give --key KEY or set PARLAVENT_SERVICES_KEY";
  return parsed;
}

} // namespace parlavent::services
