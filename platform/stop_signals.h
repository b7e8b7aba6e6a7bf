#pragma once

namespace parlavent {

// SIGINT and SIGTERM ask a run to stop. The handler only records the signal
// (and puts the default action back, so a second one ends the program at
// once); the process runner ends its tool and the run unwinds, removing its
// working folder.
void InstallStopSignals();

// The signal that asked to stop, or 0.
int StopSignal();

// Forgets a recorded signal (tests).
void ClearStopSignal();

// A stop asked for by the program itself (the window's "Stop Converting"):
// the running tool is ended as for a signal, and no new one starts, until
// the request is cleared. Safe from any thread.
void RequestStop();
void ClearStopRequest();
// A signal or a request asks to stop.
bool StopRequested();

// A descriptor that becomes readable when a stop signal arrives (one byte
// per signal), so an event loop can react to it; -1 before
// InstallStopSignals.
int StopSignalNotifier();

} // namespace parlavent
