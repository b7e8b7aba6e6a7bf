#pragma once

#include <QProcess>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

namespace parlavent::test {

// An Xvfb server of the test's own, as xvfb-run starts one: a display number
// far from the ones desktops and other servers take, and a cookie only this
// test knows. The lowest free number is a race with any other X server on
// the machine, which may take over its socket or refuse an unknown client.
class VirtualDisplay {
public:
  VirtualDisplay() = default;
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay &) = delete;
  VirtualDisplay &operator=(const VirtualDisplay &) = delete;

  enum Outcome {
    Ready,
    // Xvfb is not installed, or the machine keeps even a plain X client
    // (xdpyinfo) with the cookie from reaching a server of its own (a
    // sandbox): nothing a test of ours can show there, so it is skipped.
    Unavailable,
    // Xvfb is there but would not start.
    Failed,
  };
  // With the reason when not Ready.
  Outcome start(QSize size, QString *whyNot);
  // Ends the server and waits for it.
  void stop();

  // ":<number>", for DISPLAY.
  QString name() const { return name_; }
  // The cookie file, for XAUTHORITY.
  QString authorityFile() const;
  // What the server wrote to its standard error, for failure messages.
  QString log() const;

private:
  bool startOn(int number, QSize size, QString *whyNot);
  bool takesClients(QString *whyNot) const;

  QTemporaryDir folder_;
  QProcess server_;
  QString name_;
};

} // namespace parlavent::test
