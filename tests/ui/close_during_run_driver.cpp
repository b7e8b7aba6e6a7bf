// A window session for close_during_run_test: the real main window
// (offscreen) starts converting the MP3 named on the command line, or the
// settings window tests the keys, and as soon as a tool runs the window is
// closed the way the user's title-bar click closes it, or the driver waits
// for the test's SIGTERM. Prints the tool's process id first.
//
//   close_during_run_driver SOURCE.mp3 PROGRAM_FOLDER [run|keytest]
//   [close|signal]
#include "platform/message_service.h"
#include "platform/program_folder.h"
#include "tests/support/child_processes.h"
#include "tests/ui/converting_window.h"
#include "ui/close_on_signal.h"
#include "ui/conversion_run.h"
#include "ui/settings_window.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

using namespace parlavent;

namespace {

class Silent : public MessageService {
public:
  MessageAnswer show(const Message &message) override {
    std::fprintf(stderr, "message: %s\n", qPrintable(message.text));
    // The user confirms "Stop it and quit?".
    if (message.buttons == MessageButtons::YesNo)
      return MessageAnswer::Yes;
    return message.defaultAnswer;
  }
};

} // namespace

int main(int argc, char **argv) {
  if (argc != 3 && argc != 5)
    return 2;
  const bool keyTest = argc == 5 && QByteArray(argv[3]) == "keytest";
  const bool bySignal = argc == 5 && QByteArray(argv[4]) == "signal";
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Zentrika"));
  QApplication::setApplicationName(QStringLiteral("Parlavent"));
  SetProgramFolderForTesting(QString::fromLocal8Bit(argv[2]));
  Silent messages;
  SetMessageService(&messages);

  test::ConvertingWindow converting({QString::fromLocal8Bit(argv[1])},
                                    /*endsProgram=*/true);
  converting.saveBesideOriginals();
  MainWindow &window = converting.window;
  MainWindowActions &actions = *converting.actions;
  CloseOnStopSignal(window);

  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const QList<qint64> children = test::ChildProcessIds();
    if (children.isEmpty())
      return;
    watch.stop();
    std::printf("%lld\n", static_cast<long long>(children.first()));
    std::fflush(stdout);
    if (bySignal)
      return; // the test sends SIGTERM now
    if (actions.settingsWindow())
      actions.settingsWindow()->close(); // the main window comes back
    window.close();
    // Only reached when closing did not end the program.
    std::fprintf(stderr, "the program went on after its window closed\n");
    ::_exit(3);
  });
  QObject::connect(&actions.run(), &ConversionRun::finished, [] {
    std::fprintf(stderr, "the run ended before the window was closed\n");
    ::_exit(4);
  });
  QTimer::singleShot(0, [&] {
    watch.start(20);
    if (!keyTest) {
      window.startButton()->click();
      return;
    }
    actions.showSettings();
    actions.settingsWindow()
        ->findChild<QPushButton *>(QStringLiteral("testKeysButton"))
        ->click();
  });
  return app.exec();
}
