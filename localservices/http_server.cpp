#include "localservices/http_server.h"

#include "localservices/worker_pool.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <limits>
#include <list>

namespace parlavent::services {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// The program's requests have heads of a few hundred bytes.
constexpr std::uint32_t kHeadLimit = 16384;
constexpr std::size_t kChunkBytes = 65536;
// After an answer that leaves a body unread, what the client still sends is
// read and dropped for a while (as long as it keeps coming, within a
// bound), so closing does not reset the connection before the client has
// read the answer.
constexpr auto kLingerIdle = std::chrono::seconds(5);
constexpr auto kLingerTotal = std::chrono::seconds(30);
// Descriptors kept for what the requests open (stored uploads, pipes).
constexpr rlim_t kSpareDescriptors = 256;

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

std::map<std::string, std::string> ParseQuery(std::string_view query) {
  std::map<std::string, std::string> params;
  while (!query.empty()) {
    const std::size_t end = std::min(query.find('&'), query.size());
    const std::string_view pair = query.substr(0, end);
    const std::size_t equals = pair.find('=');
    const std::string name =
        DecodeUrl(pair.substr(0, std::min(equals, pair.size())), true);
    const std::string value = equals == std::string_view::npos
                                  ? std::string()
                                  : DecodeUrl(pair.substr(equals + 1), true);
    if (!name.empty())
      params.emplace(name, value);
    query.remove_prefix(std::min(end + 1, query.size()));
  }
  return params;
}

// Lifts the soft limit on open files as far as allowed, and says how many
// connections that leaves room for.
std::size_t ConnectionRoom(std::size_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return std::min<std::size_t>(wanted, 512);
  const rlim_t target =
      std::min<rlim_t>(limit.rlim_max, wanted + kSpareDescriptors + 64);
  if (limit.rlim_cur < target) {
    limit.rlim_cur = target;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur <= kSpareDescriptors + 64)
    return 16;
  return std::min<std::size_t>(wanted, limit.rlim_cur - kSpareDescriptors - 64);
}

} // namespace

std::string DecodeUrl(std::string_view text, bool plusIsBlank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += (plusIsBlank && c == '+') ? ' ' : c;
  }
  return out;
}

std::string HttpRequest::header(std::string_view name) const {
  for (const auto &[key, value] : headers) {
    if (EqualsNoCase(key, name))
      return value;
  }
  return {};
}

std::string HttpRequest::param(const std::string &name) const {
  const auto it = query.find(name);
  return it == query.end() ? std::string() : it->second;
}

class Session;

struct HttpServer::Impl {
  explicit Impl(HttpServerSettings s)
      : settings(std::move(s)), acceptor(io),
        workers(settings.maxWorkers, settings.stopWait), retryAccept(io) {}

  void accept();
  void admit(tcp::socket socket);

  HttpServerSettings settings;
  // Only the I/O thread touches these; declared before io, so that they
  // are still there when io's end takes the last connections with it.
  std::size_t maxConnections = 0;
  std::size_t open = 0;
  // Connections waiting for a request's head, or dropping what follows an
  // answer: oldest first.
  std::list<std::weak_ptr<Session>> idleConnections;
  asio::io_context io{1};
  tcp::acceptor acceptor;
  WorkerPool workers;
  asio::steady_timer retryAccept;
};

// One connection: its requests one after the other.
class Session : public std::enable_shared_from_this<Session> {
public:
  Session(HttpServer::Impl *server, tcp::socket socket)
      : server_(server), stream_(std::move(socket)) {
    ++server_->open;
  }
  ~Session() {
    leaveIdle();
    --server_->open;
  }

  void readHead() {
    head_.emplace();
    head_->header_limit(kHeadLimit);
    // Each route sets its own limit below (none here: Boost 1.74 takes
    // "no limit" for a limit of nothing).
    head_->body_limit(std::numeric_limits<std::uint64_t>::max());
    request_ = {};
    body_ = {};
    bytesIn_ = 0;
    joinIdle();
    stream_.expires_after(server_->settings.headDeadline);
    http::async_read_header(
        stream_, buffer_, *head_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) {
          self->onHead(ec);
        });
  }

  // Makes room for a newer connection: ends this one, idle longest.
  void evict() {
    leaveIdle();
    stream_.close();
  }

private:
  void joinIdle() {
    if (!idle_) {
      server_->idleConnections.push_back(weak_from_this());
      idleAt_ = std::prev(server_->idleConnections.end());
      idle_ = true;
    }
  }

  void leaveIdle() {
    if (idle_) {
      server_->idleConnections.erase(idleAt_);
      idle_ = false;
    }
  }

  void onHead(beast::error_code ec) {
    leaveIdle();
    if (ec == http::error::header_limit) {
      answer(server_->settings.errorReply({}, 431), true);
      return;
    }
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::operation_aborted ||
        ec == asio::error::connection_reset || ec == asio::error::eof ||
        ec == asio::error::bad_descriptor) {
      return; // gone, silent, or too slow: nothing to answer
    }
    if (ec) {
      answer(server_->settings.errorReply({}, 400), true);
      return;
    }
    started_ = Clock::now();
    const auto &head = head_->get();
    const std::string_view target(head.target().data(), head.target().size());
    const std::size_t question = target.find('?');
    request_.method = std::string(head.method_string());
    request_.path = DecodeUrl(target.substr(0, question), false);
    if (question != std::string_view::npos)
      request_.query = ParseQuery(target.substr(question + 1));
    for (const auto &field : head)
      request_.headers.emplace_back(std::string(field.name_string()),
                                    std::string(field.value()));
    if (const auto length = head_->content_length())
      request_.contentLength = *length;
    keepAlive_ = head.keep_alive();
    const bool hasBody =
        head_->chunked() || request_.contentLength.value_or(0) > 0;

    plan_ = server_->settings.route(request_);
    if (plan_.answerNow) {
      answer(*plan_.answerNow, hasBody);
      return;
    }
    if (request_.contentLength && *request_.contentLength > plan_.bodyLimit) {
      answer(plan_.overLimit, true);
      return;
    }
    if (EqualsNoCase(request_.header("Expect"), "100-continue")) {
      static const std::string continueLine = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.expires_after(server_->settings.writeDeadline);
      asio::async_write(
          stream_, asio::buffer(continueLine),
          [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (!ec)
              self->readBody();
          });
      return;
    }
    readBody();
  }

  void readBody() {
    if (plan_.spoolBody) {
      body_.spooled = std::make_unique<SpooledBytes>();
      raw_.emplace(std::move(*head_));
      raw_->body_limit(plan_.bodyLimit);
      chunk_.resize(kChunkBytes);
      readChunk();
    } else {
      text_.emplace(std::move(*head_));
      text_->body_limit(plan_.bodyLimit);
      if (text_->is_done()) {
        handle();
        return;
      }
      stream_.expires_after(server_->settings.bodyIdle);
      http::async_read(
          stream_, buffer_, *text_,
          [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->onText(ec);
          });
    }
  }

  void onText(beast::error_code ec) {
    if (ec) {
      bodyFailed(ec);
      return;
    }
    body_.text = std::move(text_->get().body());
    bytesIn_ = body_.text.size();
    handle();
  }

  void readChunk() {
    if (raw_->is_done()) {
      handle();
      return;
    }
    raw_->get().body().data = chunk_.data();
    raw_->get().body().size = chunk_.size();
    stream_.expires_after(server_->settings.bodyIdle);
    http::async_read(
        stream_, buffer_, *raw_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) {
          self->onChunk(ec);
        });
  }

  void onChunk(beast::error_code ec) {
    if (ec == http::error::need_buffer)
      ec = {};
    if (ec) {
      bodyFailed(ec);
      return;
    }
    const std::size_t got = chunk_.size() - raw_->get().body().size;
    bytesIn_ += got;
    // Once storing fails the rest is still read, so that it is not taken
    // for the connection's next request; the route says why.
    if (got > 0 && body_.spooled->ok())
      body_.spooled->append(chunk_.data(), got);
    readChunk();
  }

  void bodyFailed(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      answer(plan_.overLimit, true);
    } else if (ec == http::error::partial_message ||
               ec == beast::error::timeout || ec == asio::error::eof ||
               ec == asio::error::connection_reset ||
               ec == asio::error::operation_aborted) {
      // The client went away or stalled mid-body: no one to answer.
    } else {
      answer(server_->settings.errorReply(request_.path, 400), true);
    }
  }

  // The route's work, off the I/O thread.
  void handle() {
    std::vector<char>().swap(chunk_);
    // The worker lets go of the connection in the post, so that only the
    // I/O thread ever ends one.
    server_->workers.enqueue([self = shared_from_this()]() mutable {
      Reply reply;
      try {
        reply = self->plan_.handle(self->request_, self->body_);
      } catch (...) {
        reply = self->server_->settings.errorReply(self->request_.path, 500);
      }
      self->body_ = {};
      auto &io = self->server_->io;
      asio::post(io,
                 [self = std::move(self), reply = std::move(reply)]() mutable {
                   self->answer(std::move(reply), false);
                 });
    });
  }

  // Writes the answer; bodyUnread: the rest of what the client sends is
  // not a request, so the connection ends after the answer.
  void answer(Reply reply, bool bodyUnread) {
    const bool close = bodyUnread || !keepAlive_;
    response_ = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(reply.status), 11);
    response_->set(http::field::content_type, reply.contentType);
    response_->body() = std::move(reply.body);
    response_->keep_alive(!close);
    response_->prepare_payload();
    // The answer to HEAD is the head alone: a body there would be read as
    // the start of the connection's next answer.
    if (request_.method == "HEAD")
      response_->body().clear();
    if (server_->settings.log && !request_.method.empty()) {
      const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                              Clock::now() - started_)
                              .count();
      // The bytes that came, not the length a refused body declared.
      server_->settings.log(request_, reply.status, bytesIn_,
                            response_->body().size(), millis);
    }
    stream_.expires_after(server_->settings.writeDeadline);
    http::async_write(
        stream_, *response_,
        [self = shared_from_this(), close](beast::error_code ec, std::size_t) {
          self->response_.reset();
          if (ec)
            return;
          if (close)
            self->linger();
          else
            self->readHead();
        });
  }

  void linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // Idle again: a newcomer may take its place.
    joinIdle();
    lingerEnd_ = Clock::now() + kLingerTotal;
    chunk_.resize(kChunkBytes);
    drain();
  }

  void drain() {
    stream_.expires_at(std::min(Clock::now() + kLingerIdle, lingerEnd_));
    stream_.async_read_some(
        asio::buffer(chunk_),
        [self = shared_from_this()](beast::error_code ec, std::size_t) {
          if (!ec)
            self->drain();
        });
  }

  HttpServer::Impl *server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> head_;
  std::optional<http::request_parser<http::string_body>> text_;
  std::optional<http::request_parser<http::buffer_body>> raw_;
  std::vector<char> chunk_;
  HttpRequest request_;
  RoutePlan plan_;
  RequestBody body_;
  std::shared_ptr<http::response<http::string_body>> response_;
  std::uint64_t bytesIn_ = 0;
  bool keepAlive_ = false;
  Clock::time_point started_ = Clock::now();
  Clock::time_point lingerEnd_;
  std::list<std::weak_ptr<Session>>::iterator idleAt_;
  bool idle_ = false;
};

void HttpServer::Impl::admit(tcp::socket socket) {
  if (open >= maxConnections) {
    // The connection idle longest makes room, so idle clients cannot keep a
    // newcomer out; when every connection is at work, the newcomer is
    // turned away.
    std::shared_ptr<Session> oldest;
    while (!oldest && !idleConnections.empty()) {
      oldest = idleConnections.front().lock();
      if (!oldest)
        idleConnections.pop_front();
    }
    if (!oldest)
      return; // the socket closes here
    oldest->evict();
  }
  beast::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  std::make_shared<Session>(this, std::move(socket))->readHead();
}

void HttpServer::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (!acceptor.is_open())
      return;
    if (ec) {
      // Out of descriptors, say: try again shortly instead of spinning.
      retryAccept.expires_after(std::chrono::milliseconds(100));
      retryAccept.async_wait([this](beast::error_code waitError) {
        if (!waitError)
          accept();
      });
      return;
    }
    admit(std::move(socket));
    accept();
  });
}

HttpServer::HttpServer(HttpServerSettings settings)
    : impl_(std::make_unique<Impl>(std::move(settings))) {}

HttpServer::~HttpServer() = default;

int HttpServer::listen() {
  Impl &s = *impl_;
  beast::error_code ec;
  tcp::resolver resolver(s.io);
  const auto found = resolver.resolve(
      s.settings.host, std::to_string(s.settings.port),
      tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || found.empty()) {
    errno = EADDRNOTAVAIL;
    return -1;
  }
  const tcp::endpoint where = found.begin()->endpoint();
  // Only SO_REUSEADDR, so no other process can share the port; a long
  // backlog for bursts of clients.
  if (s.acceptor.open(where.protocol(), ec) ||
      s.acceptor.set_option(tcp::acceptor::reuse_address(true), ec) ||
      s.acceptor.bind(where, ec) ||
      s.acceptor.listen(asio::socket_base::max_listen_connections, ec)) {
    errno = ec.value();
    beast::error_code ignored;
    s.acceptor.close(ignored);
    return -1;
  }
  return s.acceptor.local_endpoint(ec).port();
}

bool HttpServer::run() {
  Impl &s = *impl_;
  if (!s.acceptor.is_open())
    return false;
  s.maxConnections = ConnectionRoom(s.settings.maxConnections);
  s.accept();
  try {
    s.io.run();
  } catch (const std::exception &) {
    return false;
  }
  return true;
}

void HttpServer::stop() { impl_->io.stop(); }

std::size_t HttpServer::stopWorkers() {
  impl_->workers.shutdown();
  return impl_->workers.running();
}

} // namespace parlavent::services
