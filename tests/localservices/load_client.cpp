/*
 * Helpers that open raw TCP connections to a local service and read a process's memory and
 * processor use from /proc. ConnectToLoopback hands the caller a descriptor to close, and the
 * /proc readers fall back to "?" or 0 when a file or field is missing.
 */
#include "tests/localservices/load_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace parlavent::test {

int ConnectToLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On failure the socket is closed here, so the caller owns a descriptor only when the result is
  // non-negative.
  if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string ProcessStatusField(long pid, const char *name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // rfind(name, 0) matches only at the start of a line. The remainder keeps its whitespace and
    // unit, as in "\t  1234 kB".
    if (line.rfind(name, 0) == 0)
      return line.substr(std::strlen(name));
  }
  return "?";
}

std::uint64_t PeakKb(long pid) {
  // strtoull skips the leading whitespace and stops at " kB". A "?" parses to 0.
  return std::strtoull(ProcessStatusField(pid, "VmHWM:").c_str(), nullptr, 10);
}

double CpuSeconds(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // The last ')' is used because the command name in parentheses may itself contain one.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos)
    return 0;
  // Fields after the command's closing parenthesis; utime and stime are
  // the 12th and 13th of them.
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  int i = 0;
  for (; i < 13 && rest >> field; ++i) {
    if (i == 11 || i == 12)
      ticks += std::atof(field.c_str());
  }
  // Fewer than 13 fields means utime or stime was missing, so no partial sum is returned.
  if (i < 13)
    return 0;
  // Ticks become seconds; for example, 250 ticks at 100 per second gives 2.5 s.
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

} // namespace parlavent::test
