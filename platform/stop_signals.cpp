#include "platform/stop_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace parlavent {

namespace {

volatile std::sig_atomic_t stopSignal = 0;
std::atomic<bool> stopRequest{false};
int notifyPipe[2] = {-1, -1};

extern "C" void RecordStop(int signal) {
  stopSignal = signal;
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

int StopSignal() { return stopSignal; }

void ClearStopSignal() { stopSignal = 0; }

void RequestStop() { stopRequest = true; }

void ClearStopRequest() { stopRequest = false; }

bool StopRequested() { return stopSignal != 0 || stopRequest; }

int StopSignalNotifier() { return notifyPipe[0]; }

} // namespace parlavent
