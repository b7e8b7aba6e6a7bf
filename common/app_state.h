#pragma once

#include <QString>

namespace parlavent {

// Program-wide state, on the thread that owns the windows. A run's own
// state is in its context (engine/run_context.h).

// True while a conversion run or the settings window's key test is under way.
bool IsBusy();

// Holds Busy for its lifetime, so every way out of a run or a key test clears
// it again. When Busy is already held the guard holds nothing: the caller
// checks held() and returns at once.
class BusyGuard {
public:
  BusyGuard();
  ~BusyGuard();
  BusyGuard(const BusyGuard &) = delete;
  BusyGuard &operator=(const BusyGuard &) = delete;

  bool held() const { return held_; }

private:
  bool held_;
};

// The program's argument text with tabs turned into blanks.
extern QString CommandLineText;

} // namespace parlavent
