#include "ui/conversion_run.h"

#include "common/error_report.h"
#include "common/file_helpers.h"
#include "common/progress_bar.h"
#include "engine/key_check.h"
#include "engine/key_check_window.h"
#include "engine/service_credentials.h"
#include "engine/tool_workspace.h"
#include "platform/message_service.h"
#include "platform/private_folder.h"
#include "platform/stop_signals.h"
#include "ui/engine_thread.h"
#include "ui/file_list.h"
#include "ui/main_window.h"
#include "ui/output_choice.h"
#include "ui/run_outcome.h"
#include "ui/text_progress_bar.h"

#include <QFileInfo>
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

// A run reports its errors where the Start button's handler did.
ErrorReporter RunReporter() {
  return ErrorReporter(QStringLiteral("Form1"),
                       QStringLiteral("PushButton17_Click"));
}

RunPauses DefaultRunPauses() {
  return {[] { return QRandomGenerator::global()->generateDouble(); },
          [](int seconds) { return seconds * 1000; }};
}

// What a failed key check changes in the main window besides the bar. The
// check runs on the engine thread; the window is changed on its own.
class RunKeyCheckWindow : public KeyCheckWindow {
public:
  RunKeyCheckWindow(ConversionRun &run, MainWindow &window)
      : run_(run), window_(window), caption_(window.settingsButton()->text()) {}
  // The calls outlive this object: they hold only the run (their context)
  // and the window, which outlives it.
  void restoreDefaultPointer() override {
    QMetaObject::invokeMethod(&run_, [run = &run_, window = &window_] {
      if (!run->stopping())
        window->setPointer(MainWindow::Pointer::Default);
    });
  }
  QString gettingStartedCaption() const override { return caption_; }
  void focusGettingStarted() override {
    QMetaObject::invokeMethod(&run_, [run = &run_, window = &window_] {
      if (!run->stopping())
        window->settingsButton()->setFocus(Qt::OtherFocusReason);
    });
  }

private:
  ConversionRun &run_;
  MainWindow &window_;
  const QString caption_;
};

void ShowOnBar(ProgressBar &bar, const QString &text) {
  StatusText = text;
  bar.setText(text);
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
    : QObject(&window), window_(window),
      engine_(std::make_unique<EngineThread>()),
      bar_(std::make_unique<HandOverBar>()) {
  pause_.setSingleShot(true);
  connect(&pause_, &QTimer::timeout, this, &ConversionRun::startNextFile);
  connect(&window, &MainWindow::ending, this, &ConversionRun::endWithProgram);
}

ConversionRun::~ConversionRun() {
  // The window's controls may be gone already: only the run's own things
  // are given back.
  if (running()) {
    ++generation_;
    stopping_ = true;
    SilenceOtherThreadMessages(true);
    RequestStop();
    engine_->waitUntilIdle(EndWaitMs);
    giveBack();
  }
}

void ConversionRun::onEngine(std::function<void()> task,
                             std::function<void()> done) {
  const quint64 generation = generation_;
  const CredentialsSnapshot *credentials = credentials_.get();
  engine_->run(
      [task = std::move(task), credentials] {
        SetThreadCredentials(credentials);
        task();
        SetThreadCredentials(nullptr);
      },
      [this, generation, done = std::move(done)] {
        if (generation == generation_)
          done();
      });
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
  ++generation_;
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

  // The engine thread uses the bar, the count and the keys through these
  // for the whole run, never the window's controls themselves.
  windowBar_ =
      MainProgressBar ? MainProgressBar : &window_.progressBar()->progress();
  bar_->setTarget(windowBar_);
  MainProgressBar = bar_.get();
  windowCount_ = FileListCount;
  FileListCount = [count = int(files_.size())] { return count; };
  credentials_ = std::make_unique<CredentialsSnapshot>(Credentials());
  keyCheckWindow_ = std::make_unique<RunKeyCheckWindow>(*this, window_);
  SetKeyCheckWindow(keyCheckWindow_.get());

  state_ = State::Preparing;
  setRunning(true);
  report.step(4, [&] { window_.setPointer(MainWindow::Pointer::Busy); });
  report.step(6, [&] {
    bar_->setValue(RunPercent(0, int(files_.size())));
    ShowOnBar(*bar_, QStringLiteral("Preparing environment..."));
  });
  report.step(7, [&] { workspace_ = std::make_unique<RunWorkspace>(); });
  if (!workspace_) {
    window_.setPointer(MainWindow::Pointer::Default);
    bar_->setValue(0);
    bar_->setText(QStringLiteral("Progress Bar"));
    release();
    return;
  }

  auto keysWork = std::make_shared<bool>(false);
  onEngine(
      [keysWork] {
        ErrorReporter report = RunReporter();
        report.step(71, [] { PrepareCurl(); });
        report.step(8, [&] { *keysWork = CheckKey(true, false); });
        if (*keysWork && !StopRequested())
          report.step(9, [] { PrepareEnv(); });
      },
      [this, keysWork] { prepared(*keysWork); });
}

void ConversionRun::prepared(bool keysWork) {
  if (stopping_) {
    beginCleaning();
    return;
  }
  if (!keysWork) {
    // The check has told the user and put the pointer and the bar back.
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
  report.step(
      114, [&] { bar_->setValue(RunPercent(index + 1, int(files_.size()))); });
  report.step(115, [&] {
    ShowOnBar(*bar_, QStringLiteral("Translating file ") +
                         FileNameOf(file.path) + QStringLiteral("..."));
  });
  const QString source = file.path;
  const QString folder = folderFor(source);
  auto outcome = std::make_shared<ConversionOutcome>();
  onEngine(
      [source, folder, outcome, results = results_] {
        if (folder.isEmpty()) {
          // A result is never put at the root of the file system.
          outcome->problems.append(
              {source, QStringLiteral("saving"),
               QStringLiteral("there is no folder to save the result to")});
          return;
        }
        ErrorReporter report = RunReporter();
        report.step(116, [&] {
          *outcome = ConvertFile(source, folder, true, results.get());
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
  if (QTreeWidgetItem *item = window_.fileList()->itemWithId(file.id))
    MarkFile(*item, mark, file.reason);
  if (stopping_) {
    beginCleaning();
    return;
  }
  beginPause();
}

void ConversionRun::beginPause() {
  // The pause separates two files: after the last one, the run goes on.
  const FileList &list = *window_.fileList();
  bool another = false;
  for (int i = current_ + 1; i < files_.size() && !another; ++i)
    another = list.itemWithId(files_.at(i).id) != nullptr;
  if (!another) {
    beginCleaning();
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
    stopping_ = true;
    // Whatever the stopped tools make the engine say is not news.
    SilenceOtherThreadMessages(true);
    RequestStop();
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

void ConversionRun::cleanOnEngine(int line, void (*clean)(),
                                  void (ConversionRun::*next)()) {
  onEngine([line, clean] { RunReporter().step(line, clean); },
           [this, next] { (this->*next)(); });
}

void ConversionRun::beginCleaning() {
  state_ = State::Cleaning;
  ShowOnBar(*bar_, QStringLiteral("Cleaning environment..."));
  cleanOnEngine(13, CleanEnv, &ConversionRun::cleaned);
}

void ConversionRun::cleaned() {
  state_ = State::Ending;
  ErrorReporter report = RunReporter();
  report.step(14, [&] { window_.setPointer(MainWindow::Pointer::Default); });
  report.step(15, [&] {
    bar_->setValue(0);
    bar_->setText(QStringLiteral("Progress Bar"));
  });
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
  const quint64 generation = generation_;
  report.step(16, [&] {
    ShowMessage(stopping_ ? RunStoppedMessage(converted, total)
                          : RunEndMessage(converted, total, failed));
  });
  if (generation != generation_)
    return; // the program ended while the message was open
  cleanOnEngine(17, CleanCurl, &ConversionRun::release);
}

void ConversionRun::release() {
  giveBack();
  setRunning(false);
  emit finished();
}

void ConversionRun::giveBack() {
  pause_.stop();
  workspace_.reset();
  SetKeyCheckWindow(nullptr);
  keyCheckWindow_.reset();
  credentials_.reset();
  if (MainProgressBar == bar_.get())
    MainProgressBar = windowBar_;
  bar_->setTarget(nullptr);
  windowBar_ = nullptr;
  FileListCount = windowCount_;
  windowCount_ = nullptr;
  ClearStopRequest();
  SilenceOtherThreadMessages(false);
  stopping_ = false;
  state_ = State::Idle;
  busy_.reset();
}

void ConversionRun::endWithProgram() {
  if (running()) {
    // Nothing of this run may outlast the program: its tool is ended and
    // waited for, then its folder (the key file included) goes.
    ++generation_;
    stopping_ = true;
    pause_.stop();
    SilenceOtherThreadMessages(true);
    RequestStop();
    engine_->waitUntilIdle(EndWaitMs);
    giveBack();
    setRunning(false);
  }
  // A key test of the settings window may still have its folder open.
  RemoveOpenRunFolders();
}

} // namespace parlavent
