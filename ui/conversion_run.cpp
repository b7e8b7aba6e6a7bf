#include "ui/conversion_run.h"

#include "common/app_state.h"
#include "common/error_report.h"
#include "common/file_helpers.h"
#include "engine/convert_file.h"
#include "engine/key_check.h"
#include "engine/key_check_window.h"
#include "engine/tool_workspace.h"
#include "platform/message_service.h"
#include "platform/private_folder.h"
#include "ui/file_list.h"
#include "ui/main_window.h"
#include "ui/output_choice.h"
#include "ui/text_progress_bar.h"

#include <QDir>
#include <QPushButton>
#include <QRandomGenerator>
#include <cmath>
#include <optional>

namespace parlavent {

namespace {

RunPauses DefaultRunPauses() {
  return {[] { return QRandomGenerator::global()->generateDouble(); },
          [](double seconds) { WaitSeconds(seconds); }};
}

// What a failed key check changes in the main window besides the bar.
class MainKeyCheckWindow : public KeyCheckWindow {
public:
  explicit MainKeyCheckWindow(MainWindow &window) : window_(window) {}
  void restoreDefaultPointer() override {
    window_.setPointer(MainWindow::Pointer::Default);
  }
  QString gettingStartedCaption() const override {
    return window_.settingsButton()->text();
  }
  void focusGettingStarted() override {
    window_.settingsButton()->setFocus(Qt::OtherFocusReason);
  }

private:
  MainWindow &window_;
};

} // namespace

RunPauses &CurrentRunPauses() {
  static RunPauses pauses = DefaultRunPauses();
  return pauses;
}

void SetRunPausesForTesting(const RunPauses &pauses) {
  const RunPauses defaults = DefaultRunPauses();
  CurrentRunPauses() = {pauses.random ? pauses.random : defaults.random,
                        pauses.wait ? pauses.wait : defaults.wait};
}

int PauseSecondsFor(double r) {
  return static_cast<int>(std::floor(r * 4)) + 3;
}

int RandomPause() { return PauseSecondsFor(CurrentRunPauses().random()); }

double RunPercent(int k, int count) { return 100.0 * (k + 1) / (count + 1); }

ConversionRun::ConversionRun(MainWindow &window)
    : QObject(&window), window_(window) {}

bool ConversionRun::letEventsRun() { return window_.pumpEvents(); }

void ConversionRun::start() {
  BusyGuard busy;
  if (!busy.held())
    return;
  ErrorReporter report(QStringLiteral("Form1"),
                       QStringLiteral("PushButton17_Click"));
  FileList &list = *window_.fileList();
  // The one bar the whole program drives, the pipeline and tools included.
  ProgressBar &bar =
      MainProgressBar ? *MainProgressBar : window_.progressBar()->progress();

  bool empty = false;
  report.step(3, [&] {
    empty = list.count() == 0;
    if (empty)
      ShowMessage(QStringLiteral("No files added."));
  });
  if (empty)
    return;

  MainKeyCheckWindow keyCheckWindow(window_);
  SetKeyCheckWindow(&keyCheckWindow);
  struct Uninstall {
    ~Uninstall() { SetKeyCheckWindow(nullptr); }
  } uninstall;

  report.step(4, [&] { window_.setPointer(MainWindow::Pointer::Busy); });
  if (!letEventsRun())
    return;
  report.step(6, [&] {
    bar.setValue(RunPercent(0, list.count()));
    StatusText = QStringLiteral("Preparing environment...");
    bar.setText(StatusText);
  });
  if (!letEventsRun())
    return;

  // The run's own working folder, removed with everything in it when the
  // run ends, or when the window closes in the middle of it.
  std::optional<RunWorkspace> workspace;
  report.step(7, [&] { workspace.emplace(); });
  if (!workspace) {
    window_.setPointer(MainWindow::Pointer::Default);
    bar.setValue(0);
    bar.setText(QStringLiteral("Progress Bar"));
    return;
  }
  const QString workspacePath = workspace->path();
  const QMetaObject::Connection removeOnEnding =
      connect(&window_, &MainWindow::ending, this,
              [workspacePath] { QDir(workspacePath).removeRecursively(); });
  struct Disconnect {
    QMetaObject::Connection connection;
    ~Disconnect() { QObject::disconnect(connection); }
  } disconnect{removeOnEnding};

  report.step(71, [] { PrepareCurl(); });
  bool keysWork = false;
  report.step(8, [&] { keysWork = CheckKey(true, false); });
  if (!keysWork) {
    report.step(81, [] { CleanCurl(); });
    return;
  }
  report.step(9, [] { PrepareEnv(); });

  // The output choice is read once, here; changes during the run apply to
  // the next one.
  bool besideOriginal = false;
  QString folder;
  report.step(10, [&] {
    const OutputChoice &choice = *window_.outputChoice();
    if (choice.savesToFolder())
      folder = choice.folderText();
    else
      besideOriginal = choice.savesBesideOriginal();
  });

  int fileCount = 0;
  report.step(11, [&] { fileCount = list.count(); });
  for (int k = 1; k <= fileCount; ++k) {
    if (!letEventsRun())
      return;
    // Items removed during the run leave later turns without a file: those
    // turns are skipped, with nothing to report.
    if (k > list.count())
      continue;
    QString source;
    report.step(112, [&] { source = list.pathAt(k - 1); });
    if (!letEventsRun())
      return;
    report.step(114, [&] { bar.setValue(RunPercent(k, list.count())); });
    report.step(115, [&] {
      StatusText = QStringLiteral("Translating file ") + FileNameOf(source) +
                   QStringLiteral("...");
      bar.setText(StatusText);
    });
    if (!letEventsRun())
      return;
    report.step(116, [&] {
      ConvertFile(source, besideOriginal ? FolderOf(source) : folder, true);
    });
    report.step(117, [] { CurrentRunPauses().wait(RandomPause()); });
  }

  if (!letEventsRun())
    return;
  report.step(12, [&] {
    StatusText = QStringLiteral("Cleaning environment...");
    bar.setText(StatusText);
  });
  if (!letEventsRun())
    return;
  report.step(13, [] { CleanEnv(); });
  report.step(14, [&] { window_.setPointer(MainWindow::Pointer::Default); });
  report.step(15, [&] {
    bar.setValue(0);
    bar.setText(QStringLiteral("Progress Bar"));
  });
  report.step(16, [] { ShowMessage(QStringLiteral("Done.")); });
  report.step(17, [] { CleanCurl(); });
}

} // namespace parlavent
