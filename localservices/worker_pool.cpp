/*
 * Runs queued jobs on detached threads that all share one State through a shared_ptr, so the state
 * outlives the pool while a thread is still inside a job. enqueue queues the job and starts a
 * thread only when there are fewer idle threads than queued jobs and the limit allows it. Each
 * thread keeps taking jobs until it waits kIdleThreadLife with none, or until stopping is set.
 * shutdown clears the queue, wakes every thread and waits up to stopWait for the thread count to
 * reach zero.
 */
#include "localservices/worker_pool.h"

#include <algorithm>
#include <thread>

namespace parlavent::services {

namespace {

// How long an idle thread waits for another connection before ending.
constexpr auto kIdleThreadLife = std::chrono::seconds(30);

void Work(const std::shared_ptr<WorkerPool::State> &state) {
  WorkerPool::State &s = *state;
  std::unique_lock lock(s.mutex);
  for (;;) {
    ++s.idle;
    // idle counts the threads parked here, which is what enqueue compares with the queue length.
    s.ready.wait_for(lock, kIdleThreadLife,
                     [&] { return !s.jobs.empty() || s.stopping; });
    --s.idle;
    // An idle timeout with an empty queue, or stopping, ends the thread; shutdown has already
    // cleared the queue in that case.
    if (s.jobs.empty() || s.stopping)
      break;
    auto job = std::move(s.jobs.front());
    s.jobs.pop_front();
    // The lock is released while the job runs, so enqueue and the other threads are not held up.
    lock.unlock();
    try {
      job();
    } catch (...) {
      // Jobs answer their own failures; nothing may end the process here.
    }
    lock.lock();
  }
  // The count is lowered under the lock before the notify, so shutdown's predicate sees the new
  // value.
  --s.threads;
  s.ended.notify_all();
}

} // namespace

WorkerPool::WorkerPool(std::size_t maxThreads,
                       std::chrono::milliseconds stopWait)
    : state_(std::make_shared<State>()), stopWait_(stopWait) {
  // A limit of 0 is raised to 1, so queued work always gets a thread.
  state_->max = std::max<std::size_t>(1, maxThreads);
}

WorkerPool::~WorkerPool() { shutdown(); }

std::size_t WorkerPool::running() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

void WorkerPool::enqueue(std::function<void()> fn) {
  State &s = *state_;
  std::unique_lock lock(s.mutex);
  if (s.stopping)
    return;
  s.jobs.push_back(std::move(fn));
  // Example: with 2 idle threads and a third job queued, a new thread starts if threads is below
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
  // Notifying after the unlock lets the woken thread take the lock at once.
  s.ready.notify_one();
}

void WorkerPool::shutdown() {
  State &s = *state_;
  std::unique_lock lock(s.mutex);
  s.stopping = true;
  s.jobs.clear();
  s.ready.notify_all();
  // Threads still inside a job after stopWait stay counted, which running() then reports.
  s.ended.wait_for(lock, stopWait_, [&] { return s.threads == 0; });
}

} // namespace parlavent::services
