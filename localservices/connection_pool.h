#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace parlavent::services {

// httplib's task queue with a thread per open connection, started as
// clients come (up to a limit) and ended after a while idle: clients that
// hold connections open without sending do not keep others waiting, as they
// did with a fixed handful of threads. A thread that cannot start leaves the
// work to the threads there are.
class ConnectionPool : public httplib::TaskQueue {
public:
  // What the threads share; it outlives the pool while a thread runs.
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable ended;
    std::deque<std::function<void()>> jobs;
    std::size_t max = 1;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool stopping = false;
  };

  ConnectionPool(std::shared_ptr<State> state,
                 std::chrono::milliseconds stopWait);
  ~ConnectionPool() override;
  void enqueue(std::function<void()> fn) override;
  // Waits at most stopWait for the connections being served to end.
  void shutdown() override;

  static std::shared_ptr<State> NewState(std::size_t maxThreads);
  // Threads still serving a connection after shutdown(): then the process
  // must end without tearing down what they use.
  static std::size_t Running(State &state);

private:
  std::shared_ptr<State> state_;
  const std::chrono::milliseconds stopWait_;
};

} // namespace parlavent::services
