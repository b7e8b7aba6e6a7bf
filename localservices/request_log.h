#pragma once

#include <cstdio>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace parlavent::services {

// Marks the start of the request this thread handles; called first thing
// for every request, so the log can give its duration.
void MarkRequestStart();

// One line per answered request: UTC time, method, path, status, bytes in
// and out, milliseconds. Never a header (the key) and never a body; the
// path leaves out the query, and control characters are shown as '?'.
std::string RequestLogLine(const httplib::Request &req,
                           const httplib::Response &res, long long millis);

// Writes RequestLogLine for every request to `stream`.
void InstallRequestLog(httplib::Server &server, std::FILE *stream);

} // namespace parlavent::services
