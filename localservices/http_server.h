#pragma once

#include "localservices/recording_bytes.h"
#include "localservices/service_reply.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace parlavent::services {

// A request as the routes see it, once its head is in.
struct HttpRequest {
  std::string method;
  std::string path; // percent-decoded, without the query
  std::map<std::string, std::string> query; // decoded; the first of a name
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::uint64_t> contentLength;

  // The first header of that name (any letter case), empty when missing.
  std::string header(std::string_view name) const;
  std::string param(const std::string &name) const;
};

// A request body: text held in memory, or a recording stored as it came.
struct RequestBody {
  std::string text;
  std::unique_ptr<SpooledBytes> spooled;
};

// What to do with a request after its head: answer at once without reading
// the body, or read a body of at most bodyLimit bytes and hand it to handle
// (on a worker thread, where it may take minutes).
struct RoutePlan {
  std::optional<Reply> answerNow;
  std::uint64_t bodyLimit = 0;
  bool spoolBody = false;
  Reply overLimit; // for a body past bodyLimit, announced or sent
  std::function<Reply(const HttpRequest &, RequestBody &)> handle;
};

struct HttpServerSettings {
  std::string host = "127.0.0.1";
  int port = 0; // 0 picks a free port
  // From the first byte a connection may send to the end of a request's
  // head (and between requests on a kept connection).
  std::chrono::milliseconds headDeadline{10000};
  // The most a body may rest between two reads.
  std::chrono::milliseconds bodyIdle{30000};
  std::chrono::milliseconds writeDeadline{120000};
  std::size_t maxConnections = 2048;
  std::size_t maxWorkers = 256;
  // How long a stop waits for requests being handled.
  std::chrono::milliseconds stopWait{2000};
  std::function<RoutePlan(const HttpRequest &)> route;
  // The answer to a request that is not HTTP, or a head over the limit;
  // `path` may be empty.
  std::function<Reply(const std::string &path, int status)> errorReply;
  // Called once per answered request.
  std::function<void(const HttpRequest &, int status, std::uint64_t bytesIn,
                     std::uint64_t bytesOut, long long millis)>
      log;
};

// HTTP/1.1 on one I/O thread, handlers on worker threads. A connection costs
// no thread until its request's head is complete, and a head must arrive
// within the deadline, so clients that connect and trickle or send nothing
// cannot hold off the rest; when connections run out, the one waiting
// longest for its head makes room. Bodies past a route's limit are refused
// before they are read (announced) or as soon as they pass it (chunked).
class HttpServer {
public:
  explicit HttpServer(HttpServerSettings settings);
  ~HttpServer();
  HttpServer(const HttpServer &) = delete;
  HttpServer &operator=(const HttpServer &) = delete;

  // Binds and listens; the port, or -1 (errno says why).
  int listen();
  // Serves until stop(); false when serving failed.
  bool run();
  // From any thread, also before run().
  void stop();
  // After run(): drops queued work, waits a moment for the requests being
  // handled, and says how many still are; then the process must end
  // without tearing down what they use.
  std::size_t stopWorkers();

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

// %XX decoded; '+' becomes a blank when plusIsBlank (queries).
std::string DecodeUrl(std::string_view text, bool plusIsBlank);

} // namespace parlavent::services
