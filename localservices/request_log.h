#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace parlavent::services {

struct HttpRequest;

// One line per answered request: UTC time, method, path, status, bytes in
// and out, milliseconds. Never a header (the key) and never a body; the
// path leaves out the query, and control characters are shown as '?'.
std::string RequestLogLine(const HttpRequest &request, int status,
                           std::uint64_t bytesIn, std::uint64_t bytesOut,
                           long long millis);

// Writes the line to `stream` in one piece, so lines of parallel requests
// never mix.
void WriteRequestLog(std::FILE *stream, const std::string &line);

} // namespace parlavent::services
