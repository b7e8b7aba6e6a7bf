#include "app/window_session.h"

#include "ui/close_on_signal.h"
#include "ui/command_line_button.h"
#include "ui/main_window.h"
#include "ui/main_window_actions.h"
#include "ui/window_look.h"

#include <QApplication>
#include <xcb/xcb.h>

namespace parlavent {

namespace {

bool XServerAnswers() {
  if (qEnvironmentVariableIsEmpty("DISPLAY"))
    return false;
  xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
  const bool answers = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return answers;
}

} // namespace

bool DisplayReachable() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
    return false;
  if (!platform.isEmpty() && !platform.startsWith("xcb"))
    return true; // a platform chosen by name reports its own failures
  if (!XServerAnswers())
    return false;
  // Tried and found: the X platform, and no other, is the one to start.
  if (platform.isEmpty())
    qputenv("QT_QPA_PLATFORM", "xcb");
  return true;
}

int RunWindowSession() {
  QApplication::setWindowIcon(ProgramIcon());
  MainWindow window;
  ConnectCommandLineButton(window);
  window.load();
  MainWindowActions actions(window);
  CloseOnStopSignal(window);
  window.show();
  return QApplication::exec();
}

} // namespace parlavent
