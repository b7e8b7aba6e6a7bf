#pragma once

#include "engine/service_credentials.h"
#include "platform/message_service.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>

namespace parlavent {

class ErrorReporter;
class RunWorkspace;

// One thing a run tells while it works, in the order it happened.
struct RunEvent {
  enum class Kind {
    Status,   // the step's text, shown in the bar
    BarText,  // a passing caption ("..., Please wait.. N")
    Progress, // the bar's value, 0 to 100
    Message,  // a box the run places; never waited for
    TaskDone, // a task of the job has returned
  };
  Kind kind = Kind::Status;
  QString text;
  double value = 0;
  Message message;
  quint64 task = 0;
};

// Carries a run's events from the engine's thread to whoever listens: the
// events wait here in order, and waiting() (queued to the listener) says
// there are some to take. It only sends signals, so it may go with the last
// share of its run on any thread.
class RunEvents : public QObject {
  Q_OBJECT
public:
  // From any thread.
  void send(const RunEvent &event);
  // Every event sent and not yet taken, oldest first.
  std::deque<RunEvent> take();

signals:
  void waiting();

private:
  QMutex mutex_;
  std::deque<RunEvent> queue_;
};

// Everything one run works with: its own working folder (removed when the
// last share goes), the keys and URLs copied when it started, the bar's
// state, a stop flag and the last service's error. The engine reaches
// nothing else; it tells what happens through events() and never waits
// for an answer.
class RunContext {
public:
  struct Setup {
    bool showsProgress = false;
    int fileCount = 1; // the files of the run, for the bar's steps
    // A terminal's line: the wait's counter shows seconds, with its unit.
    bool countsSeconds = false;
  };

  // Opens a new working folder; throws std::runtime_error when it cannot
  // be made.
  RunContext(const ServiceCredentials &credentials, Setup setup);
  ~RunContext();
  RunContext(const RunContext &) = delete;
  RunContext &operator=(const RunContext &) = delete;

  // The run's working folder, without a trailing separator.
  const QString &folder() const { return folder_; }
  QString file(const QString &name) const;
  const ServiceCredentials &credentials() const { return credentials_; }
  // A new copy of the keys, for the tasks that follow; only on the thread
  // that made the context, while no task runs.
  void setCredentials(const ServiceCredentials &credentials) {
    credentials_ = CredentialsSnapshot(credentials);
  }
  RunEvents *events() const { return events_.get(); }

  bool showsProgress() const { return setup_.showsProgress; }
  int fileCount() const { return setup_.fileCount; }
  bool countsSeconds() const { return setup_.countsSeconds; }
  // Which file of the run is converted now (1-based; 0 before the first),
  // so the steps can say "file 2 of 4".
  int fileNumber() const { return fileNumber_.load(); }
  void setFileNumber(int number) { fileNumber_.store(number); }
  // The current step's text; shown in the bar when the run shows progress.
  QString status() const;
  void showStatus(const QString &text);
  // A caption for the bar that does not change the step.
  void showBarText(const QString &text);
  double progress() const { return progress_.load(); }
  void setProgress(double value);

  // Asked from any thread; the running tool ends and no new one starts.
  void requestStop() { stop_.store(true); }
  // The run's own stop, or SIGINT/SIGTERM.
  bool stopRequested() const;

  // The message of the last failing service response ("Error: \r\n\r\n" +
  // message); the engine's thread only.
  QByteArray serviceError;
  // A service call of the run failed in a way that a later try may mend
  // (RetryMayHelp in service_call.h); the engine's thread only.
  bool serviceRetryMayHelp = false;

  // Tells a box of the run; the run goes on at once.
  void tell(const Message &message);
  // A reporter for one procedure whose reports the run tells.
  ErrorReporter reporter(const QString &module, const QString &procedure);

private:
  void showOnBar(RunEvent::Kind kind, const QString &text);
  void send(RunEvent event);

  std::unique_ptr<RunWorkspace> workspace_;
  QString folder_;
  CredentialsSnapshot credentials_;
  const Setup setup_;
  std::unique_ptr<RunEvents> events_;
  mutable QMutex statusMutex_;
  QString status_;
  std::atomic<double> progress_{0};
  std::atomic<int> fileNumber_{0};
  std::atomic<bool> stop_{false};
};

} // namespace parlavent
