#pragma once

#include <QString>

namespace parlavent {

// Where a start can show windows and boxes.
struct DisplayChoice {
  // Qt can open its platform: a reachable X11 or Wayland server, or a
  // platform named in QT_QPA_PLATFORM that needs no server (offscreen).
  bool usable = false;
  // A user can see and answer boxes there (X11 or Wayland).
  bool visible = false;
  // Why no display can be used, for the user.
  QString reason;
};

// Looks at QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY and tries to reach
// the servers they name. When Qt would pick a server that cannot be reached
// while another one can, QT_QPA_PLATFORM is set to the reachable one, so Qt
// never aborts on a dead DISPLAY.
DisplayChoice ChooseDisplay();

// How the X11 server named by display (":0", "unix:1.0", "localhost:10.0",
// "host/tcp:2") answers this user.
struct X11Answer {
  enum State {
    Silent,   // nothing listens, or no greeting in time
    Refused,  // it answers but will not take this user
    Accepted, // Qt can open it
  };
  State state = Silent;
  // The server's own words for a refusal, when it gave some.
  QString reason;
};
X11Answer AskX11Display(const QString &display);
// The server takes this user.
bool X11DisplayReachable(const QString &display);
// True when something listens on the Wayland socket named by name (a name in
// XDG_RUNTIME_DIR, or an absolute path).
bool WaylandDisplayReachable(const QString &name);

// Standard input, output or error is a terminal.
bool AnyStandardStreamIsTerminal();

} // namespace parlavent
