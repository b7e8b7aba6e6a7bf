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

// A descriptor that becomes readable when a stop signal arrives (one byte
// per signal), so an event loop can react to it; -1 before
// InstallStopSignals.
int StopSignalNotifier();

} // namespace parlavent
