/*
 * Runs blocking tasks one at a time on a dedicated QThread and relays progress-bar changes back to
 * the window's thread. EngineThread queues each task to a plain QObject moved onto its thread; the
 * atomic working_ flag refuses overlapping runs and is what waitUntilIdle polls. HandOverBar keeps
 * the last text and value under a mutex and forwards each change to the target bar, queued when
 * the call comes from another thread.
 */
#include "ui/engine_thread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutexLocker>

namespace parlavent {

EngineThread::EngineThread(QObject *parent) : QObject(parent) {
  thread_.setObjectName(QStringLiteral("engine"));
  worker_ = new QObject;
  worker_->moveToThread(&thread_);
  // The worker lives on the engine thread, so it is deleted there once that thread's event loop
  // has finished.
  connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
  thread_.start();
}

EngineThread::~EngineThread() {
  // Gives a running task up to 30 seconds before the loop is told to quit; wait then blocks until
  // the thread has actually exited.
  waitUntilIdle(30000);
  thread_.quit();
  thread_.wait();
}

bool EngineThread::run(std::function<void()> task, std::function<void()> done) {
  if (working())
    return false;
  // Set before the task is queued, so a second run called straight after this one is already
  // refused.
  working_.store(true, std::memory_order_release);
  QPointer<EngineThread> self(this);
  QMetaObject::invokeMethod(
      worker_,
      [this, self, task = std::move(task), done = std::move(done)] {
        task();
        // Before done is queued, so a done handler may start the next task.
        working_.store(false, std::memory_order_release);
        // Queued on this object, so done runs on the owner's thread and only after the task has
        // returned.
        QMetaObject::invokeMethod(
            self, [done] { done(); }, Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
  return true;
}

bool EngineThread::waitUntilIdle(int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  while (working()) {
    if (deadline.hasExpired())
      return false;
    // A box handed over by the task waits for this thread: let it answer.
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(),
                                       QEvent::MetaCall);
    // Polls every 5 ms, so a timeout of 30000 allows about 6000 polls before it gives up.
    QThread::msleep(5);
  }
  return true;
}

void HandOverBar::setTarget(ProgressBar *target) {
  QMutexLocker lock(&mutex_);
  target_ = target;
  if (target_) {
    // Starts from what the target already shows, so text() and value() answer correctly before the
    // first set.
    text_ = target_->text();
    value_ = target_->value();
  }
}

QString HandOverBar::text() const {
  QMutexLocker lock(&mutex_);
  return text_;
}

double HandOverBar::value() const {
  QMutexLocker lock(&mutex_);
  return value_;
}

template <typename Value, typename Setter>
void HandOverBar::handOver(Value &kept, const Value &value, Setter set) {
  ProgressBar *target = nullptr;
  {
    QMutexLocker lock(&mutex_);
    kept = value;
    target = target_;
  }
  if (!target)
    return;
  // On the owner's thread the target is set at once; from any other thread the value is captured
  // by copy and applied later, in the order queued.
  if (QThread::currentThread() == thread())
    (target->*set)(value);
  else
    QMetaObject::invokeMethod(
        this,
        [this, value, set] {
          if (target_)
            (target_->*set)(value);
        },
        Qt::QueuedConnection);
}

void HandOverBar::setText(const QString &text) {
  handOver(text_, text, &ProgressBar::setText);
}

void HandOverBar::setValue(double value) {
  handOver(value_, value, &ProgressBar::setValue);
}

} // namespace parlavent
