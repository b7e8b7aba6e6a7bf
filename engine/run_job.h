#pragma once

#include "engine/run_context.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace parlavent {

// Runs one run's engine work on a thread of its own, one task at a time,
// so the thread that owns the job (the window's, or command mode's) never
// waits for a tool and never re-enters a run. What a task tells (status,
// bar, boxes) and its end reach that thread in the order they happened, one
// at a time: while a listener shows a box, the next event waits for it to
// close. Each task holds a share of the run's context, so nothing it uses
// goes away under it, whenever the job itself goes.
class RunJob : public QObject {
  Q_OBJECT
public:
  using Task = std::function<void(RunContext &)>;

  explicit RunJob(std::shared_ptr<RunContext> context,
                  QObject *parent = nullptr);
  // Asks the task to stop and waits for it; a task holds its own share of
  // the context, so a listener may let go of the job at any time.
  ~RunJob() override;

  RunContext &context() const { return *context_; }
  const std::shared_ptr<RunContext> &sharedContext() const { return context_; }

  // Queues task; done runs on this object's thread once it has returned
  // and everything it told has been delivered. Tasks run in order.
  void run(Task task, std::function<void()> done = {});
  // A task is queued or running.
  bool working() const { return pending_.load() > 0; }
  // Asks the running task to stop and waits up to timeoutMs for the
  // engine's thread to be free, without delivering anything. False when it
  // is still busy then.
  bool stopAndWait(int timeoutMs);

signals:
  void statusShown(const QString &text);
  void barTextShown(const QString &text);
  void progressSet(double value);
  // A box of the run; the listener shows it before anything after it is
  // delivered.
  void messageTold(const parlavent::Message &message);

private:
  void arrived();
  void deliver();

  std::shared_ptr<RunContext> context_;
  QThread thread_;
  QObject *worker_ = nullptr; // lives on thread_
  std::atomic<int> pending_{0};
  quint64 nextTask_ = 0;
  std::map<quint64, std::function<void()>> done_;
  std::deque<RunEvent> inbox_;
  bool delivering_ = false;
};

} // namespace parlavent
