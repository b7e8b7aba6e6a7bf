#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace parlavent::services {

// Threads for the requests being handled, started as work comes (up to a
// limit) and ended after a while idle; work beyond the limit waits its turn.
// A thread that cannot start leaves the work to the threads there are.
class WorkerPool {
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

  WorkerPool(std::size_t maxThreads, std::chrono::milliseconds stopWait);
  ~WorkerPool();
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;

  // Ignored once stopping.
  void enqueue(std::function<void()> fn);
  // Drops queued work and waits at most stopWait for the running work.
  void shutdown();
  // Threads still at work after shutdown(): then the process must end
  // without tearing down what they use.
  std::size_t running() const;

private:
  std::shared_ptr<State> state_;
  const std::chrono::milliseconds stopWait_;
};

} // namespace parlavent::services
