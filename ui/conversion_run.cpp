#include "ui/conversion_run.h"

#include "common/error_report.h"
#include "common/file_helpers.h"
#include "common/progress_bar.h"
#include "engine/key_check.h"
#include "engine/run_job.h"
#include "engine/service_credentials.h"
#include "engine/tool_workspace.h"
#include "platform/message_service.h"
#include "ui/file_list.h"
#include "ui/main_window.h"
#include "ui/output_choice.h"
#include "ui/run_outcome.h"
#include "ui/shell_open.h"
#include "ui/text_progress_bar.h"

#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <cmath>
#include <unistd.h>

namespace parlavent {

namespace {

const QString StartCaption = QStringLiteral("Start Converting");
const QString StopCaption = QStringLiteral("Stop Converting");
const QString SaveToFolderCaption =
    QStringLiteral("\"Save results to this folder:\"");
// How long the end of the program waits for a stopped tool to go.
constexpr int EndWaitMs = 10000;

const QString RunModule = QStringLiteral("Form1");
const QString RunProcedure = QStringLiteral("PushButton17_Click");

// A run reports its errors where the Start button's handler did.
ErrorReporter RunReporter() { return ErrorReporter(RunModule, RunProcedure); }
ErrorReporter RunReporter(RunContext &run) {
  return run.reporter(RunModule, RunProcedure);
}

RunPauses DefaultRunPauses() {
  return {[] { return QRandomGenerator::global()->generateDouble(); },
          [](int seconds) { return seconds * 1000; }};
}

void ResetBar(ProgressBar &bar) {
  bar.setValue(0);
  bar.setText(QStringLiteral("Progress Bar"));
}

} // namespace

RunPauses &CurrentRunPauses() {
  static RunPauses pauses = DefaultRunPauses();
  return pauses;
}

void SetRunPausesForTesting(const RunPauses &pauses) {
  const RunPauses defaults = DefaultRunPauses();
  CurrentRunPauses() = {pauses.random ? pauses.random : defaults.random,
                        pauses.begin ? pauses.begin : defaults.begin};
}

int PauseSecondsFor(double r) {
  return static_cast<int>(std::floor(r * 4)) + 3;
}

int RandomPause() { return PauseSecondsFor(CurrentRunPauses().random()); }

double RunPercent(int k, int count) { return 100.0 * (k + 1) / (count + 1); }

ConversionRun::ConversionRun(MainWindow &window)
    : QObject(&window), window_(window) {
  pause_.setSingleShot(true);
  connect(&pause_, &QTimer::timeout, this, &ConversionRun::startNextFile);
  connect(&window, &MainWindow::ending, this, &ConversionRun::endWithProgram);
}

ConversionRun::~ConversionRun() {
  // The window's controls may be gone already: only the run's own things
  // are given back. The job stops its tool and waits for it.
  giveBack();
}

void ConversionRun::showTold(const Message &message) {
  if (!stopping_)
    Messages().show(message);
}

void ConversionRun::setRunning(bool running) {
  QPushButton *button = window_.startButton();
  button->setText(running ? StopCaption : StartCaption);
  button->setAccessibleName(button->text());
  // The list cannot be cleared under a run.
  window_.clearButton()->setEnabled(!running);
  emit runningChanged(running);
}

bool ConversionRun::outputFolderUsable(QString &folder) {
  const OutputChoice &choice = *window_.outputChoice();
  besideOriginal_ = false;
  folder.clear();
  if (!choice.savesToFolder()) {
    besideOriginal_ = choice.savesBesideOriginal();
    return true;
  }
  folder = choice.folderText();
  QString problem;
  if (folder.trimmed().isEmpty())
    problem = QStringLiteral("There is no folder to save the results to. "
                             "Please type one beside ") +
              SaveToFolderCaption +
              QStringLiteral(" or choose one with \"...\".");
  else if (!QFileInfo(folder).isDir())
    problem = QStringLiteral("The folder to save the results to does not "
                             "exist: ") +
              folder +
              (QFileInfo(folder).isFile() ? QStringLiteral(" (it is a file)")
                                          : QString()) +
              QStringLiteral("\r\n\r\nPlease choose an existing folder "
                             "beside ") +
              SaveToFolderCaption;
  else if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
    problem =
        QStringLiteral("The folder to save the results to cannot be "
                       "written: ") +
        folder +
        QStringLiteral("\r\n\r\nPlease choose a folder of yours beside ") +
        SaveToFolderCaption;
  if (problem.isEmpty())
    return true;
  ShowMessage(problem, MessageKind::Error);
  return false;
}

QString ConversionRun::folderFor(const QString &source) const {
  return besideOriginal_ ? FolderOf(source) : folder_;
}

void ConversionRun::start() {
  if (running()) {
    stop();
    return;
  }
  if (IsBusy())
    return; // the settings window's key test
  ErrorReporter report = RunReporter();
  FileList &list = *window_.fileList();

  bool empty = false;
  report.step(3, [&] {
    empty = list.count() == 0;
    if (empty)
      ShowMessage(QStringLiteral("No files added."));
  });
  if (empty)
    return;
  // Read once, here: changes during the run apply to the next one. A folder
  // that cannot take the results is said before anything is sent.
  bool usable = false;
  report.step(10, [&] { usable = outputFolderUsable(folder_); });
  if (!usable)
    return;

  busy_.emplace();
  stopping_ = false;
  files_.clear();
  results_ = std::make_shared<RunResults>();
  current_ = -1;
  for (int i = 0; i < list.count(); ++i) {
    RunFile file;
    file.id = list.idAt(i);
    file.path = list.pathAt(i);
    files_.append(file);
    if (QTreeWidgetItem *item = list.topLevelItem(i))
      UnmarkFile(*item);
  }

  state_ = State::Preparing;
  setRunning(true);
  ProgressBar &bar = window_.progressBar()->progress();
  report.step(4, [&] { window_.setPointer(MainWindow::Pointer::Busy); });
  report.step(6, [&] {
    bar.setValue(RunPercent(0, int(files_.size())));
    bar.setText(QStringLiteral("Preparing environment..."));
  });
  // The run's folder, its keys as they are now, and the bar's state: the
  // engine works with these and nothing of the window.
  std::shared_ptr<RunContext> context;
  report.step(7, [&] {
    context = std::make_shared<RunContext>(
        Credentials(), RunContext::Setup{true, int(files_.size())});
  });
  if (!context) {
    window_.setPointer(MainWindow::Pointer::Default);
    ResetBar(bar);
    release();
    return;
  }
  context->setProgress(bar.value());
  context->showStatus(bar.text());
  job_ = std::make_unique<RunJob>(context);
  connect(job_.get(), &RunJob::statusShown, this,
          [&bar](const QString &text) { bar.setText(text); });
  connect(job_.get(), &RunJob::barTextShown, this,
          [&bar](const QString &text) { bar.setText(text); });
  connect(job_.get(), &RunJob::progressSet, this,
          [&bar](double value) { bar.setValue(value); });
  connect(job_.get(), &RunJob::messageTold, this, &ConversionRun::showTold);

  const QString caption = window_.settingsButton()->text();
  auto check = std::make_shared<KeyCheckResult>();
  job_->run(
      [check, caption](RunContext &run) {
        ErrorReporter report = RunReporter(run);
        report.step(71, [&] { PrepareCurl(run); });
        report.step(8, [&] { *check = CheckKey(run, true, false, caption); });
        if (check->passed && !run.stopRequested())
          report.step(9, [&] { PrepareEnv(run); });
      },
      [this, check] { prepared(*check); });
}

void ConversionRun::prepared(const KeyCheckResult &check) {
  if (stopping_) {
    beginCleaning();
    return;
  }
  if (!check.passed) {
    // The check's own steps: the pointer and the bar back, its box, and
    // the way to the key settings.
    ErrorReporter report(QStringLiteral("ModConvert"),
                         QStringLiteral("CheckKey"));
    report.step(61, [&] {
      if (!check.resetMainWindow)
        return;
      window_.setPointer(MainWindow::Pointer::Default);
      ResetBar(window_.progressBar()->progress());
    });
    report.step(62, [&] {
      if (check.message)
        Messages().show(*check.message);
    });
    report.step(63, [&] {
      if (check.focusGettingStarted)
        window_.settingsButton()->setFocus(Qt::OtherFocusReason);
    });
    state_ = State::Cleaning;
    cleanOnEngine(81, CleanCurl, &ConversionRun::release);
    return;
  }
  startNextFile();
}
void ConversionRun::startNextFile() {
  if (stopping_) {
    beginCleaning();
    return;
  }
  FileList &list = *window_.fileList();
  int index = current_ + 1;
  // An item removed before its turn is not converted; the others keep
  // theirs whatever was removed.
  for (; index < files_.size(); ++index) {
    if (list.itemWithId(files_.at(index).id))
      break;
    files_[index].skipped = true;
  }
  if (index >= files_.size()) {
    beginCleaning();
    return;
  }
  current_ = index;
  RunFile &file = files_[index];
  file.started = true;
  state_ = State::Converting;
  if (QTreeWidgetItem *item = list.itemWithId(file.id))
    MarkFile(*item, FileMark::Converting);

  ErrorReporter report = RunReporter();
  RunContext &context = job_->context();
  context.setFileNumber(index + 1);
  report.step(114, [&] {
    context.setProgress(RunPercent(index + 1, int(files_.size())));
  });
  report.step(115, [&] {
    context.showStatus(QStringLiteral("Translating file ") +
                       FileNameOf(file.path) + QStringLiteral("..."));
  });
  const QString source = file.path;
  const QString folder = folderFor(source);
  auto outcome = std::make_shared<ConversionOutcome>();
  ConversionOptions options;
  options.texts = window_.outputChoice()->savesTexts();
  options.keepTiming = window_.outputChoice()->keepsTiming();
  job_->run(
      [source, folder, outcome, options, results = results_](RunContext &run) {
        if (folder.isEmpty()) {
          // A result is never put at the root of the file system.
          outcome->problems.append(
              {source, QStringLiteral("saving"),
               QStringLiteral("there is no folder to save the result to")});
          return;
        }
        ErrorReporter report = RunReporter(run);
        report.step(116, [&] {
          *outcome = ConvertFile(run, source, folder, results.get(), options);
        });
        outcome->errorsReported += report.reportCount();
      },
      [this, index, outcome] { fileDone(index, *outcome); });
}

void ConversionRun::fileDone(int index, const ConversionOutcome &outcome) {
  RunFile &file = files_[index];
  file.converted = outcome.complete();
  FileMark mark = FileMark::Converted;
  if (!file.converted) {
    file.reason = stopping_ ? QStringLiteral("stopped before it was finished")
                            : OutcomeReason(outcome);
    mark = stopping_ ? FileMark::Stopped : FileMark::NotConverted;
  }
  // A converted file's row also tells what it lacks (no subtitles).
  const QString told =
      file.converted ? outcome.notes.join(QLatin1Char('\n')) : file.reason;
  if (QTreeWidgetItem *item = window_.fileList()->itemWithId(file.id))
    MarkFile(*item, mark, told,
             ResultFiles(file.path, folderFor(file.path), outcome));
  if (stopping_) {
    beginCleaning();
    return;
  }
  beginPause(outcome.servicesAsked);
}

void ConversionRun::beginPause(bool afterServiceCalls) {
  // The pause spaces out service calls between two files: after the last
  // one, or after a file that asked no service, the run goes on.
  const FileList &list = *window_.fileList();
  bool another = false;
  for (int i = current_ + 1; i < files_.size() && !another; ++i)
    another = list.itemWithId(files_.at(i).id) != nullptr;
  if (!another) {
    beginCleaning();
    return;
  }
  if (!afterServiceCalls) {
    startNextFile();
    return;
  }
  state_ = State::Pausing;
  const int seconds = RandomPause();
  pause_.start(std::max(0, CurrentRunPauses().begin(seconds)));
}

void ConversionRun::stop() {
  if (stopping_)
    return;
  switch (state_) {
  case State::Preparing:
  case State::Converting:
    // Whatever the stopped tools make the engine say is not news.
    stopping_ = true;
    job_->context().requestStop();
    break;
  case State::Pausing:
    stopping_ = true;
    pause_.stop();
    beginCleaning();
    break;
  default:
    break;
  }
}

void ConversionRun::cleanOnEngine(int line, void (*clean)(RunContext &),
                                  void (ConversionRun::*next)()) {
  job_->run(
      [line, clean](RunContext &run) {
        RunReporter(run).step(line, [&] { clean(run); });
      },
      [this, next] { (this->*next)(); });
}

void ConversionRun::beginCleaning() {
  state_ = State::Cleaning;
  job_->context().showStatus(QStringLiteral("Cleaning environment..."));
  cleanOnEngine(13, CleanEnv, &ConversionRun::cleaned);
}

void ConversionRun::cleaned() {
  state_ = State::Ending;
  ErrorReporter report = RunReporter();
  report.step(14, [&] { window_.setPointer(MainWindow::Pointer::Default); });
  report.step(15, [&] { ResetBar(window_.progressBar()->progress()); });
  int total = 0;
  int converted = 0;
  QList<NotConverted> failed;
  for (const RunFile &file : files_) {
    if (file.skipped)
      continue;
    ++total;
    if (file.converted)
      ++converted;
    else if (file.started)
      failed.append({FileNameOf(file.path), file.reason});
  }
  // Where the results went: the run's folder, or the one folder all
  // converted sources share; empty when they lie in several.
  QString resultsFolder;
  if (converted > 0) {
    resultsFolder = besideOriginal_ ? QString() : folder_;
    if (besideOriginal_) {
      QStringList folders;
      for (const RunFile &file : files_)
        if (file.converted && !folders.contains(FolderOf(file.path)))
          folders.append(FolderOf(file.path));
      if (folders.size() == 1)
        resultsFolder = folders.first();
    }
  }
  const QPointer<ConversionRun> self(this);
  bool openFolder = false;
  report.step(16, [&] {
    Message end;
    end.text = stopping_ ? RunStoppedMessage(converted, total)
                         : RunEndMessage(converted, total, failed);
    end.title = ApplicationTitle();
    if (converted > 0)
      end.text += QStringLiteral("\r\n\r\n") +
                  ResultsPlace(resultsFolder, besideOriginal_);
    if (!resultsFolder.isEmpty() && DesktopCanOpenFiles())
      end.actionButton = QStringLiteral("Open Folder");
    openFolder = Messages().show(end) == MessageAnswer::Action;
  });
  if (!self || !job_)
    return; // the program ended while the message was open
  if (openFolder)
    OpenForUser(resultsFolder);
  cleanOnEngine(17, CleanCurl, &ConversionRun::release);
}

void ConversionRun::release() {
  giveBack();
  setRunning(false);
  emit finished();
}

void ConversionRun::giveBack() {
  pause_.stop();
  // The job stops what still runs and waits for it; the run's folder goes
  // with the last share of its context.
  job_.reset();
  stopping_ = false;
  state_ = State::Idle;
  busy_.reset();
}

void ConversionRun::endWithProgram() {
  if (!running())
    return;
  // Nothing of this run may outlast the program: its tool is ended and
  // waited for, then its folder (the key file included) goes.
  stopping_ = true;
  pause_.stop();
  if (job_)
    job_->stopAndWait(EndWaitMs);
  giveBack();
  setRunning(false);
}

} // namespace parlavent
