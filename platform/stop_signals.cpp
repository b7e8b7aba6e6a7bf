#include "platform/stop_signals.h"

#include <csignal>

namespace parlavent {

namespace {

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void RecordStop(int signal) { stopSignal = signal; }

} // namespace

void InstallStopSignals() {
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

} // namespace parlavent
