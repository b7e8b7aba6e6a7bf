/*
 * Builds and writes one line per answered request. The line holds UTC time with milliseconds, the
 * method and path made printable and cut to a length, the status, the byte counts and the
 * duration.
 */
#include "localservices/request_log.h"

#include "localservices/http_server.h"

#include <chrono>
#include <ctime>

namespace parlavent::services {

namespace {

// A path is outside input: keep the log one line per request.
std::string Printable(const std::string &text, std::size_t limit) {
  std::string out;
  // A path of 250 characters keeps its first 200 and gains "..."; a newline becomes '?', so no
  // path starts a new log line.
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
  // Milliseconds within the second, added after strftime, which has no field for them.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          now.time_since_epoch())
                          .count() %
                      1000;
  std::tm utc{};
  // gmtime_r fills a local struct, so parallel requests share no static result.
  gmtime_r(&seconds, &utc);
  char text[40];
  const std::size_t length =
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char full[48];
  // %.*s prints only the length strftime wrote.
  std::snprintf(full, sizeof full, "%.*s.%03dZ", static_cast<int>(length), text,
                static_cast<int>(millis));
  return full;
}

} // namespace

std::string RequestLogLine(const HttpRequest &request, int status,
                           std::uint64_t bytesIn, std::uint64_t bytesOut,
                           long long millis) {
  return UtcNow() + ' ' + Printable(request.method, 16) + ' ' +
         Printable(request.path, 200) + ' ' + std::to_string(status) +
         " in=" + std::to_string(bytesIn) + " out=" + std::to_string(bytesOut) +
         " ms=" + std::to_string(millis);
}

void WriteRequestLog(std::FILE *stream, const std::string &line) {
  // Line and newline go out in one fwrite, then a flush shows the line at once.
  const std::string whole = line + '\n';
  std::fwrite(whole.data(), 1, whole.size(), stream);
  std::fflush(stream);
}

} // namespace parlavent::services
