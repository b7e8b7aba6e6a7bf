#include "localservices/request_log.h"

#include <httplib.h>

#include <chrono>
#include <ctime>
#include <optional>

namespace parlavent::services {

namespace {

using Clock = std::chrono::steady_clock;

thread_local std::optional<Clock::time_point> requestStart;

// A path is outside input: keep the log one line per request.
std::string Printable(const std::string &text, std::size_t limit) {
  std::string out;
  for (const char c : text.substr(0, limit)) {
    const auto byte = static_cast<unsigned char>(c);
    out += (byte < 32 || byte == 127) ? '?' : c;
  }
  if (text.size() > limit)
    out += "...";
  return out;
}

std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          now.time_since_epoch())
                          .count() %
                      1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  const std::size_t length =
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char full[48];
  std::snprintf(full, sizeof full, "%.*s.%03dZ", static_cast<int>(length), text,
                static_cast<int>(millis));
  return full;
}

// Bodies are read through a content reader and never land in req.body:
// the declared length is what came in.
std::size_t BytesIn(const httplib::Request &req) {
  if (!req.body.empty())
    return req.body.size();
  const std::string length = req.get_header_value("Content-Length");
  return static_cast<std::size_t>(std::strtoull(length.c_str(), nullptr, 10));
}

} // namespace

void MarkRequestStart() { requestStart = Clock::now(); }

std::string RequestLogLine(const httplib::Request &req,
                           const httplib::Response &res, long long millis) {
  return UtcNow() + ' ' + Printable(req.method, 16) + ' ' +
         Printable(req.path, 200) + ' ' + std::to_string(res.status) +
         " in=" + std::to_string(BytesIn(req)) +
         " out=" + std::to_string(res.body.size()) +
         " ms=" + std::to_string(millis);
}

void InstallRequestLog(httplib::Server &server, std::FILE *stream) {
  server.set_logger(
      [stream](const httplib::Request &req, const httplib::Response &res) {
        long long millis = 0;
        if (requestStart) {
          millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                       Clock::now() - *requestStart)
                       .count();
          requestStart.reset();
        }
        // One write per line, so lines of parallel requests never mix.
        const std::string line = RequestLogLine(req, res, millis) + '\n';
        std::fwrite(line.data(), 1, line.size(), stream);
        std::fflush(stream);
      });
}

} // namespace parlavent::services
