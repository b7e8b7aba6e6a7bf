#pragma once

#include <functional>
#include <mutex>
#include <thread>

namespace parlavent::services {

// SIGINT and SIGTERM, taken on a thread of their own from the very start.
// Until the server is up a stop ends the process at once, so a long model
// load or a stuck start never holds it; once serving, a stop runs the
// action that winds the server down.
class StopSignals {
public:
  // Blocks both signals in the calling thread, so that every thread started
  // after it inherits the block, and starts the waiting thread.
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals &) = delete;
  StopSignals &operator=(const StopSignals &) = delete;

  // What a stop does while serving; it runs once. Replaced with one that
  // does nothing before what it uses goes away: the replacement waits for a
  // running action to end.
  void onStop(std::function<void()> action);

private:
  void wait();

  std::mutex mutex_;
  std::function<void()> action_;
  bool closing_ = false;
  std::thread waiter_;
};

} // namespace parlavent::services
