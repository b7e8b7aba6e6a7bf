#pragma once

#include "common/progress_bar.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <functional>

namespace parlavent {

// Runs the engine's blocking work (tools, service calls) on a thread of its
// own, one task at a time, so the window thread never waits for a tool and
// never re-enters a run through a nested event loop. Each task's done
// handler runs afterwards on the thread that owns this object.
class EngineThread : public QObject {
  Q_OBJECT
public:
  explicit EngineThread(QObject *parent = nullptr);
  // Waits for a task still running; ask it to stop first.
  ~EngineThread() override;

  // Refused (false) while a task is running.
  bool run(std::function<void()> task, std::function<void()> done);
  bool working() const { return working_.load(std::memory_order_acquire); }
  // The program is ending: waits up to timeoutMs for the running task to
  // return, without running any window event. Boxes the task asks for are
  // answered with their defaults (silence them first). False on timeout.
  bool waitUntilIdle(int timeoutMs);

private:
  QThread thread_;
  QObject *worker_ = nullptr; // lives on thread_
  std::atomic<bool> working_{false};
};

// The main window's bar as the engine thread uses it: what that thread sets
// is handed to the window's thread in order; value() and text() answer at
// once from what was last set. On the window's thread it acts directly.
class HandOverBar : public QObject, public ProgressBar {
  Q_OBJECT
public:
  explicit HandOverBar(QObject *parent = nullptr) : QObject(parent) {}
  // The bar the window shows; its state is taken over.
  void setTarget(ProgressBar *target);
  ProgressBar *target() const { return target_; }

  QString text() const override;
  void setText(const QString &text) override;
  double value() const override;
  void setValue(double value) override;

private:
  // Keeps value in kept and gives it to the target by set, on the window's
  // thread.
  template <typename Value, typename Setter>
  void handOver(Value &kept, const Value &value, Setter set);

  ProgressBar *target_ = nullptr;
  mutable QMutex mutex_;
  QString text_;
  double value_ = 0;
};

} // namespace parlavent
