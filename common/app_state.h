#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace parlavent {

class ProgressBar;

// Program-wide state. Everything runs on the one window thread.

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

// The current step of a conversion, shown in the progress bar.
extern QString StatusText;
// Error message of the last failing service response ("Error: \r\n\r\n" +
// message).
extern QByteArray ServiceError;
// The program's argument text with tabs turned into blanks.
extern QString CommandLineText;

// The main window's progress bar; null when no window exists (command mode).
extern ProgressBar *MainProgressBar;
// Number of items in the main window's file list; unset means no list (0).
extern std::function<int()> FileListCount;

// FileListCount(), or 0 when no list is attached.
int CurrentFileCount();

} // namespace parlavent
