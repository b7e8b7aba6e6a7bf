#include "engine/run_job.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QPointer>

namespace parlavent {

namespace {
// How long the job's end waits for a task it has asked to stop before it
// waits without a bound (a stopped tool ends within seconds).
constexpr int EndWaitMs = 10000;
} // namespace

RunJob::RunJob(std::shared_ptr<RunContext> context, QObject *parent)
    : QObject(parent), context_(std::move(context)) {
  thread_.setObjectName(QStringLiteral("engine"));
  worker_ = new QObject;
  worker_->moveToThread(&thread_);
  connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
  // Queued even from this thread, so what a task tells is delivered in
  // order between events, never inside the call that told it.
  connect(context_->events(), &RunEvents::waiting, this, &RunJob::arrived,
          Qt::QueuedConnection);
  thread_.start();
}

RunJob::~RunJob() {
  stopAndWait(EndWaitMs);
  thread_.quit();
  thread_.wait();
}

void RunJob::run(Task task, std::function<void()> done) {
  const quint64 id = ++nextTask_;
  if (done)
    done_.emplace(id, std::move(done));
  ++pending_;
  std::shared_ptr<RunContext> context = context_;
  QMetaObject::invokeMethod(
      worker_,
      [this, id, context, task = std::move(task)] {
        task(*context);
        RunEvent end;
        end.kind = RunEvent::Kind::TaskDone;
        end.task = id;
        --pending_;
        context->events()->send(end);
      },
      Qt::QueuedConnection);
}

bool RunJob::stopAndWait(int timeoutMs) {
  context_->requestStop();
  const QDeadlineTimer deadline(timeoutMs);
  while (working()) {
    if (deadline.hasExpired())
      return false;
    QThread::msleep(5);
  }
  return true;
}

void RunJob::arrived() {
  for (RunEvent &event : context_->events()->take())
    inbox_.push_back(std::move(event));
  deliver();
}

void RunJob::deliver() {
  // A listener showing a box runs events meanwhile: what arrives then
  // waits in the inbox until the box is closed.
  if (delivering_)
    return;
  delivering_ = true;
  // A listener may end the job in any of its handlers.
  const QPointer<RunJob> self(this);
  while (!inbox_.empty()) {
    const RunEvent event = inbox_.front();
    inbox_.pop_front();
    switch (event.kind) {
    case RunEvent::Kind::Status:
      emit statusShown(event.text);
      break;
    case RunEvent::Kind::BarText:
      emit barTextShown(event.text);
      break;
    case RunEvent::Kind::Progress:
      emit progressSet(event.value);
      break;
    case RunEvent::Kind::Message:
      emit messageTold(event.message);
      break;
    case RunEvent::Kind::TaskDone:
      if (const auto found = done_.find(event.task); found != done_.end()) {
        const std::function<void()> done = std::move(found->second);
        done_.erase(found);
        done();
      }
      break;
    }
    if (!self)
      return;
  }
  delivering_ = false;
}

} // namespace parlavent
