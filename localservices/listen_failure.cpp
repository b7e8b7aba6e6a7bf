/*
 * Tells why listening on host:port failed by repeating the attempt with plain sockets. It resolves
 * the address, then for each result tries socket, SO_REUSEADDR, bind and listen, keeping the error
 * of the last attempt. Explain turns common errno values into advice a user can act on.
 */
#include "localservices/listen_failure.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace parlavent::services {

namespace {

std::string Explain(int error, int port) {
  switch (error) {
  case EADDRINUSE:
    return "address already in use (another program, perhaps another "
           "parlavent-services, listens there; choose another --port)";
  case EACCES:
  case EPERM:
    // The privileged-port advice is only given for ports 1 to 1023; port 0 gets the plain message.
    return port > 0 && port < 1024
               ? "permission denied (ports below 1024 need privileges; "
                 "choose --port 1024 or higher)"
               : "permission denied";
  case EADDRNOTAVAIL:
    return "this machine has no such address (see --host)";
  default:
    return std::strerror(error);
  }
}

} // namespace

std::string ListenFailureReason(const std::string &host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo *found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc =
          ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
      rc != 0)
    return std::string("cannot resolve the address: ") + ::gai_strerror(rc);

  int error = 0;
  for (addrinfo *a = found; a != nullptr; a = a->ai_next) {
    // Reset for each address, so the loop ends with 0 as soon as one address binds and listens.
    error = 0;
    const int sock =
        ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (sock < 0) {
      error = errno;
      continue;
    }
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const bool bound = ::bind(sock, a->ai_addr, a->ai_addrlen) == 0;
    if (!bound)
      error = errno;
    else if (::listen(sock, 1) != 0)
      error = errno;
    ::close(sock);
    if (error == 0)
      break;
  }
  ::freeaddrinfo(found);
  // Every step succeeded on some address this time, so the earlier failure was momentary.
  if (error == 0)
    return "the address was busy for a moment; try again";
  return Explain(error, port);
}

} // namespace parlavent::services
