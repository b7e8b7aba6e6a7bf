#pragma once

#include "ui/settings_window.h"
#include <QObject>

#include <QPointer>

namespace parlavent {

class ConversionRun;
class MainWindow;

// Connects the main window's "Start Converting", "Getting Started / Enter
// Your IBM Cloud API Key" and "Help" buttons to their work.
class MainWindowActions : public QObject {
  Q_OBJECT
public:
  explicit MainWindowActions(MainWindow &window);
  ~MainWindowActions() override;

  ConversionRun &run() const { return *run_; }
  // The settings window once it has been asked for; null before.
  SettingsWindow *settingsWindow() const { return settings_; }

public slots:
  // Shows the settings window without blocking, then hides the main window.
  void showSettings();
  // "Questions? Please contact Team Zentrika at " and the contact page.
  void showHelp();

private:
  // Enables the settings window's key test unless a run is under way.
  void showKeyTestAvailable(bool running);

  MainWindow &window_;
  ConversionRun *run_;
  QPointer<SettingsWindow> settings_;
};

} // namespace parlavent
