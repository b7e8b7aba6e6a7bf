/*
 * Turns SIGINT and SIGTERM into the window's usual close. A socket notifier watches
 * StopSignalNotifier's descriptor; when the signal arrives, the window is given an end that exits
 * with the signal's status.
 */
#include "ui/close_on_signal.h"

#include "platform/stop_signals.h"
#include "ui/main_window.h"

#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

namespace parlavent {

void CloseOnStopSignal(MainWindow &window) {
  InstallStopSignals();
  if (StopSignalNotifier() < 0)
    return;
  auto *notifier =
      new QSocketNotifier(StopSignalNotifier(), QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
    char bytes[16];
    while (::read(StopSignalNotifier(), bytes, sizeof bytes) > 0) {
    }
    // SIGINT (2) gives 130 and SIGTERM (15) gives 143.
    const int status = 128 + StopSignal();
    window.setEndProgram([status] {
      // _exit skips atexit handlers, so buffered output is flushed by hand first.
      std::fflush(nullptr);
      ::_exit(status);
    });
    window.closeWithoutAsking();
  });
}

} // namespace parlavent
