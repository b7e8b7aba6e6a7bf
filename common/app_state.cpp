/*
 * Holds a process-wide busy flag, which only the BusyGuard that first set it clears, and
 * CommandLineText.
 */
#include "common/app_state.h"

namespace parlavent {

namespace {
bool busy = false;
} // namespace

bool IsBusy() { return busy; }

BusyGuard::BusyGuard() : held_(!busy) { busy = true; }

BusyGuard::~BusyGuard() {
  if (held_)
    busy = false;
}

QString CommandLineText;

} // namespace parlavent
