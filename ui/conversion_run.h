#pragma once

#include "common/app_state.h"
#include "engine/convert_file.h"
#include "engine/run_results.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace parlavent {

class MainWindow;
class RunContext;
class RunJob;
struct KeyCheckResult;
struct Message;

// The pause between two files: a whole number of seconds from 3 to 6 drawn
// from r in [0, 1). The window's timer waits for it; tests put their own
// random source and a shorter wait in place.
struct RunPauses {
  std::function<double()> random; // r in [0, 1)
  // Told each pause as it begins; returns how many milliseconds the timer
  // waits (the seconds in full unless a test says otherwise).
  std::function<int(int seconds)> begin;
};
RunPauses &CurrentRunPauses();
void SetRunPausesForTesting(const RunPauses &pauses);

// RandomPause: 3 + the whole part of r * 4.
int RandomPause();
int PauseSecondsFor(double r);

// The bar's value while file k (1-based) of a run of count files is
// converted; k = 0 before the first file.
double RunPercent(int k, int count);

// "Start Converting" as a job: the key check, then every file listed when
// it started (found again by identity, so removing other items never skips
// one), one after another on the engine's own thread, with a pause between
// files; the window thread only shows what the run tells and reacts to each
// step's end. Every file's
// outcome is marked in the list and told at the end. During a run the
// button reads "Stop Converting": stopping ends the running tool, keeps the
// results already complete and removes the run's working folder. Refused
// silently while the settings window's key test holds Busy.
class ConversionRun : public QObject {
  Q_OBJECT
public:
  enum class State { Idle, Preparing, Converting, Pausing, Cleaning, Ending };

  explicit ConversionRun(MainWindow &window);
  ~ConversionRun() override;

  State state() const { return state_; }
  bool running() const { return state_ != State::Idle; }
  bool stopping() const { return stopping_; }

public slots:
  // The start button: starts a run, or stops the one under way.
  void start();
  void stop();

signals:
  void runningChanged(bool running);
  // The run is over: its message answered, its folder gone, Busy cleared.
  // Not sent when the window's end cuts a run short.
  void finished();

private:
  struct RunFile {
    quint64 id = 0;
    QString path;
    bool started = false;
    bool skipped = false; // removed from the list before its turn
    bool converted = false;
    QString reason;
  };

  bool outputFolderUsable(QString &folder);
  void prepared(const KeyCheckResult &check);
  void startNextFile();
  void fileDone(int index, const ConversionOutcome &outcome);
  void beginPause(bool afterServiceCalls);
  void beginCleaning();
  void cleaned();
  // The run is over: everything it took is given back, then the window's
  // controls and finished().
  void release();
  void giveBack();
  void endWithProgram();
  void setRunning(bool running);
  // A box the run tells; not while it stops, when it is no news.
  void showTold(const Message &message);
  // One cleaning step on the engine thread (line: its place in error
  // reports), then next here.
  void cleanOnEngine(int line, void (*clean)(RunContext &),
                     void (ConversionRun::*next)());
  QString folderFor(const QString &source) const;

  MainWindow &window_;
  std::unique_ptr<RunJob> job_;
  std::optional<BusyGuard> busy_;

  State state_ = State::Idle;
  bool stopping_ = false;
  QList<RunFile> files_;
  // Used on the engine thread only, one file at a time.
  std::shared_ptr<RunResults> results_;
  int current_ = -1;
  bool besideOriginal_ = false;
  QString folder_;
  QTimer pause_;
};

} // namespace parlavent
