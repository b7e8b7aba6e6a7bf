#include "platform/stop_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace parlavent {

namespace {

// Written by the handler and read by the engine's thread; a lock-free
// atomic is safe in a handler and free of a data race between threads.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
int notifyPipe[2] = {-1, -1};

extern "C" void RecordStop(int signal) {
  stopSignal.store(signal);
  if (notifyPipe[1] >= 0) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(notifyPipe[1], &byte, 1);
    errno = saved;
  }
}

} // namespace

void InstallStopSignals() {
  if (notifyPipe[0] < 0 && ::pipe2(notifyPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    notifyPipe[0] = notifyPipe[1] = -1;
  struct sigaction action = {};
  action.sa_handler = RecordStop;
  sigemptyset(&action.sa_mask);
  // A second signal takes the default action. No SA_RESTART: a wait in
  // progress wakes up and sees the request.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() { return stopSignal.load(); }

void ClearStopSignal() { stopSignal.store(0); }

int StopSignalNotifier() { return notifyPipe[0]; }

} // namespace parlavent
