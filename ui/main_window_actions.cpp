/*
 * Wires the main window's start, settings and help buttons to their work. It owns one
 * ConversionRun, built with the window, and a settings window created on the first request. The
 * run's running state feeds both the window's close check and the settings window's key-test
 * button. Each button handler runs its steps inside an ErrorReporter, so a step that fails is
 * reported and the next step still runs.
 */
#include "ui/main_window_actions.h"

#include "common/error_report.h"
#include "platform/message_service.h"
#include "ui/conversion_run.h"
#include "ui/main_window.h"
#include "ui/settings_texts.h"
#include "ui/settings_window.h"

#include <QPushButton>

namespace parlavent {

MainWindowActions::MainWindowActions(MainWindow &window)
    : QObject(&window), window_(window), run_(new ConversionRun(window)) {
  connect(window.startButton(), &QPushButton::clicked, run_,
          &ConversionRun::start);
  // Captures the run pointer rather than this, so the close check asks the run itself.
  window.setRunUnderWay([run = run_] { return run->running(); });
  // The key test cannot run beside a run: its button says so.
  connect(run_, &ConversionRun::runningChanged, this,
          &MainWindowActions::showKeyTestAvailable);
  connect(window.settingsButton(), &QPushButton::clicked, this,
          &MainWindowActions::showSettings);
  connect(window.helpButton(), &QPushButton::clicked, this,
          &MainWindowActions::showHelp);
}

MainWindowActions::~MainWindowActions() { delete settings_; }

void MainWindowActions::showSettings() {
  ErrorReporter report(QStringLiteral("Form1"),
                       QStringLiteral("PushButton9_Click"));
  report.step(1, [this] {
    // Created once and kept. Its key test is tied to the window's ending signal, so it is told to
    // end when the program closes.
    if (!settings_) {
      settings_ = new SettingsWindow(&window_, window_.handCursor());
      connect(&window_, &MainWindow::ending, settings_,
              &SettingsWindow::endKeyTest);
    }
    // Set again before showing, since the run may have started or stopped while the settings
    // window was hidden.
    showKeyTestAvailable(run_->running());
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
  });
  report.step(2, [this] { window_.hide(); });
}

void MainWindowActions::showKeyTestAvailable(bool running) {
  if (!settings_)
    return;
  if (auto *test =
          settings_->findChild<QPushButton *>(QStringLiteral("testKeysButton")))
    test->setEnabled(!running);
}

void MainWindowActions::showHelp() {
  ErrorReporter report(QStringLiteral("Form1"),
                       QStringLiteral("PushButton6_Click"));
  report.step(1, [] {
    ShowMessage(QStringLiteral("Questions? Please contact Team Zentrika at ") +
                ContactPageAddress + QStringLiteral("\r\n\r\n") +
                HelpGuideText());
  });
}

} // namespace parlavent
