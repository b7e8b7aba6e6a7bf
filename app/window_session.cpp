/*
 * Builds the main window, wires its command-line button, loads it, attaches its actions and shows
 * it, then runs Qt's event loop.
 */
#include "app/window_session.h"

#include "ui/command_line_button.h"
#include "ui/main_window.h"
#include "ui/main_window_actions.h"
#include "ui/window_look.h"

#include <QApplication>

namespace parlavent {

int RunWindowSession() {
  QApplication::setWindowIcon(ProgramIcon());
  MainWindow window;
  ConnectCommandLineButton(window);
  window.load();
  MainWindowActions actions(window);
  window.show();
  return QApplication::exec();
}

} // namespace parlavent
