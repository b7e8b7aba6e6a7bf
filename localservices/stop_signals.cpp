#include "localservices/stop_signals.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <unistd.h>
#include <utility>

namespace parlavent::services {

namespace {

sigset_t StopSet() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  return stops;
}

} // namespace

StopSignals::StopSignals() {
  const sigset_t stops = StopSet();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  waiter_ = std::thread([this] { wait(); });
}

StopSignals::~StopSignals() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    action_ = nullptr;
    closing_ = true;
  }
  // Wakes the waiter, which sees that nothing is left to stop.
  pthread_kill(waiter_.native_handle(), SIGTERM);
  waiter_.join();
}

void StopSignals::onStop(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(mutex_);
  action_ = std::move(action);
}

void StopSignals::wait() {
  const sigset_t stops = StopSet();
  for (;;) {
    int signal = 0;
    if (sigwait(&stops, &signal) != 0)
      continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_)
      return;
    if (!action_) {
      // Still starting: nothing to wind down, no client served yet.
      std::fprintf(stderr, "parlavent-services: stopped while starting\n");
      std::fflush(stdout);
      std::_Exit(0);
    }
    // Once is enough: what follows a stop is the service ending.
    std::exchange(action_, [] {})();
  }
}

} // namespace parlavent::services
