#pragma once

#include <QString>

namespace parlavent::test {

// A port on 127.0.0.1 that is bound but never listened on, for the life of
// the object: no other program can take it, and every connection to it is
// refused at once, as when a service on this computer is not running.
class ClosedLoopbackPort {
public:
  ClosedLoopbackPort();
  ~ClosedLoopbackPort();
  ClosedLoopbackPort(const ClosedLoopbackPort &) = delete;
  ClosedLoopbackPort &operator=(const ClosedLoopbackPort &) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  QString url() const;

private:
  int socket_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 that was free a moment ago, for a program the test
// starts on it; 0 when none could be found.
int FreeLoopbackPort();

} // namespace parlavent::test
