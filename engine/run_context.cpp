/*
 * Holds one run's working folder, keys and bar state, and turns what the run reports into
 * RunEvents queued for a listener on another thread. Status, bar text and progress become events
 * only when the run shows progress; messages always do.
 */
#include "engine/run_context.h"

#include "common/error_report.h"
#include "platform/native_path.h"
#include "platform/private_folder.h"
#include "platform/stop_signals.h"

#include <QMutexLocker>

namespace parlavent {

// workspace_ is declared before folder_, so it is made first and folder_ can take its path.
RunContext::RunContext(const ServiceCredentials &credentials, Setup setup)
    : workspace_(std::make_unique<RunWorkspace>()), folder_(workspace_->path()),
      credentials_(credentials), setup_(setup),
      events_(std::make_unique<RunEvents>()) {
  // It only sends: no thread need deliver anything to it, so the last
  // share may delete it wherever it goes.
  events_->moveToThread(nullptr);
}

RunContext::~RunContext() = default;

QString RunContext::file(const QString &name) const {
  return folder_ + Sep() + name;
}

QString RunContext::status() const {
  QMutexLocker lock(&statusMutex_);
  return status_;
}

void RunContext::showStatus(const QString &text) {
  {
    QMutexLocker lock(&statusMutex_);
    status_ = text;
  }
  // status_ is kept even when no bar shows it, and the event goes out after the lock is released.
  showOnBar(RunEvent::Kind::Status, text);
}

void RunContext::showBarText(const QString &text) {
  showOnBar(RunEvent::Kind::BarText, text);
}

void RunContext::showOnBar(RunEvent::Kind kind, const QString &text) {
  if (!setup_.showsProgress)
    return;
  RunEvent event;
  event.kind = kind;
  event.text = text;
  send(event);
}

void RunContext::setProgress(double value) {
  progress_.store(value);
  if (setup_.showsProgress) {
    RunEvent event;
    event.kind = RunEvent::Kind::Progress;
    event.value = value;
    send(event);
  }
}

bool RunContext::stopRequested() const {
  return stop_.load() || StopSignal() != 0;
}

void RunContext::tell(const Message &message) {
  RunEvent event;
  event.kind = RunEvent::Kind::Message;
  event.message = message;
  send(event);
}

ErrorReporter RunContext::reporter(const QString &module,
                                   const QString &procedure) {
  // The reporter keeps this context's address, so it must not outlive the context.
  return ErrorReporter(module, procedure,
                       [this](const Message &report) { tell(report); });
}

void RunContext::send(RunEvent event) { events_->send(event); }

void RunEvents::send(const RunEvent &event) {
  {
    QMutexLocker lock(&mutex_);
    queue_.push_back(event);
  }
  // Emitted outside the lock, so a listener that takes at once never meets a held mutex.
  emit waiting();
}

std::deque<RunEvent> RunEvents::take() {
  QMutexLocker lock(&mutex_);
  std::deque<RunEvent> taken;
  // The swap takes the whole queue at once, so a later waiting() may find it empty.
  taken.swap(queue_);
  return taken;
}

} // namespace parlavent
