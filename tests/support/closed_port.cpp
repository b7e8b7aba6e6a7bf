#include "tests/support/closed_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace parlavent::test {

ClosedLoopbackPort::ClosedLoopbackPort()
    : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (socket_ < 0)
    throw std::runtime_error("cannot make a socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, and getsockname then writes the chosen one back into
  // address.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(socket_, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
      ::getsockname(socket_, reinterpret_cast<sockaddr *>(&address), &length) !=
          0) {
    ::close(socket_);
    throw std::runtime_error("cannot bind a loopback port");
  }
  port_ = ntohs(address.sin_port);
}

ClosedLoopbackPort::~ClosedLoopbackPort() { ::close(socket_); }

QString ClosedLoopbackPort::url() const {
  return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  // This stays 0 when bind or getsockname fails.
  return port;
}

} // namespace parlavent::test
