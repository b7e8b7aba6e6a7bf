/*
 * Implements httplib's task queue over a shared State. enqueue queues a job and starts a detached
 * worker when fewer workers are idle than jobs wait and the thread cap allows. Each worker holds a
 * shared_ptr to State, so State outlives the pool while workers run. A worker takes jobs until it
 * sits idle for kIdleThreadLife or stopping is set; shutdown drops queued jobs and waits up to
 * stopWait for the thread count to reach zero.
 */
#include "localservices/connection_pool.h"

#include <thread>

namespace parlavent::services {

namespace {

// How long an idle thread waits for another connection before ending.
constexpr auto kIdleThreadLife = std::chrono::seconds(30);

void Work(const std::shared_ptr<ConnectionPool::State> &state) {
  ConnectionPool::State &s = *state;
  std::unique_lock lock(s.mutex);
  for (;;) {
    // Idle workers are counted while they wait, so enqueue can tell whether a new thread is
    // needed.
    ++s.idle;
    s.ready.wait_for(lock, kIdleThreadLife,
                     [&] { return !s.jobs.empty() || s.stopping; });
    --s.idle;
    // Waking by timeout with no job, or on stop, ends the thread.
    if (s.jobs.empty() || s.stopping)
      break;
    auto job = std::move(s.jobs.front());
    s.jobs.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // httplib answers failures itself; nothing may end the process here.
    }
    lock.lock();
  }
  --s.threads;
  s.ended.notify_all();
}

} // namespace

std::shared_ptr<ConnectionPool::State>
ConnectionPool::NewState(std::size_t maxThreads) {
  auto state = std::make_shared<State>();
  // A maximum of 0 still gives one thread.
  state->max = std::max<std::size_t>(1, maxThreads);
  return state;
}

std::size_t ConnectionPool::Running(State &state) {
  std::lock_guard lock(state.mutex);
  return state.threads;
}

ConnectionPool::ConnectionPool(std::shared_ptr<State> state,
                               std::chrono::milliseconds stopWait)
    : state_(std::move(state)), stopWait_(stopWait) {}

ConnectionPool::~ConnectionPool() { shutdown(); }

void ConnectionPool::enqueue(std::function<void()> fn) {
  State &s = *state_;
  std::unique_lock lock(s.mutex);
  if (s.stopping)
    return;
  s.jobs.push_back(std::move(fn));
  // For example, with 1 idle worker and 2 queued jobs, one more thread starts if threads is below
  // max.
  if (s.idle < s.jobs.size() && s.threads < s.max) {
    ++s.threads;
    try {
      std::thread([state = state_] { Work(state); }).detach();
    } catch (...) {
      --s.threads; // the threads there are take the work in turn
    }
  }
  lock.unlock();
  s.ready.notify_one();
}

void ConnectionPool::shutdown() {
  State &s = *state_;
  std::unique_lock lock(s.mutex);
  s.stopping = true;
  s.jobs.clear();
  s.ready.notify_all();
  s.ended.wait_for(lock, stopWait_, [&] { return s.threads == 0; });
}

} // namespace parlavent::services
