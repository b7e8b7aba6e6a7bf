#pragma once

#include <QString>

namespace parlavent {

// What a failed key check started from the main window changes in that
// window besides the progress bar: the pointer, and the button that leads to
// the key settings. The main window installs itself; without one the
// button's caption is its designed one.
class KeyCheckWindow {
public:
  virtual ~KeyCheckWindow() = default;
  virtual void restoreDefaultPointer() = 0;
  virtual QString gettingStartedCaption() const = 0;
  virtual void focusGettingStarted() = 0;
};

inline const QString GettingStartedCaption =
    QStringLiteral("Getting Started / Enter Your IBM Cloud API Key");

// Installs the window (not owned); null removes it.
void SetKeyCheckWindow(KeyCheckWindow *window);

} // namespace parlavent
