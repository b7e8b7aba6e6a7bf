#pragma once

#include "ui/main_window.h"
#include "ui/main_window_actions.h"

#include <QStringList>

#include <memory>

namespace parlavent::test {

// The real main window as a run finds it: loaded from the settings store,
// its actions connected, shown, the recordings in its list. Closing it
// ends the program only when endsProgram is set; otherwise a test or a
// benchmark goes on after it.
class ConvertingWindow {
public:
  explicit ConvertingWindow(const QStringList &recordings,
                            bool endsProgram = false);

  void saveBesideOriginals();
  void saveInto(const QString &folder);
  ConversionRun &run() { return actions->run(); }

  MainWindow window;
  std::unique_ptr<MainWindowActions> actions;
};

} // namespace parlavent::test
