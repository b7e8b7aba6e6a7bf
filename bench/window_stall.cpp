// Event-loop stalls of a conversion run from the real main window: the
// window (offscreen) converts one recording through the services named in
// the settings store while a 10 ms timer notes how late each of its ticks
// comes. Prints the longest stall (goal: none over 100 ms).
//
//   window_stall RECORDING.mp3 OUTPUT_FOLDER
#include "platform/message_service.h"
#include "platform/program_folder.h"
#include "ui/file_list.h"
#include "ui/main_window.h"
#include "ui/main_window_actions.h"
#include "ui/output_choice.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace parlavent;

namespace {

// Boxes are answered at once and kept for the summary.
class RecordedMessages : public MessageService {
public:
  MessageAnswer show(const Message &message) override {
    texts.append(message.text);
    return message.defaultAnswer;
  }
  QStringList texts;
};

qint64 ThreadCpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

QByteArray LoadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed()
                                        : QByteArray("unknown");
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_stall RECORDING.mp3 OUTPUT_FOLDER\n");
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Zentrika"));
  QApplication::setApplicationName(QStringLiteral("Parlavent"));
  const QString recording =
      QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  QString output =
      QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
  if (!output.endsWith(QLatin1Char('/')))
    output += QLatin1Char('/');

  // test.flac and Samples/ lie in the build folder, one above bench/.
  SetProgramFolderForTesting(QCoreApplication::applicationDirPath() +
                             QStringLiteral("/.."));
  RecordedMessages messages;
  SetMessageService(&messages);
  MainWindow window;
  window.load();
  MainWindowActions actions(window);
  window.show();
  window.fileList()->addPath(recording);
  window.outputChoice()->saveToFolderOption()->click();
  window.outputChoice()->outputFolderEdit()->setText(output);

  // Each tick's lateness against the 10 ms it was asked for, and how much of
  // that gap this thread spent on the processor: a late tick with little
  // processor time was the machine's load, not work that held the window.
  std::vector<qint64> stalls;
  std::vector<qint64> busyStalls;
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 lastCpu = ThreadCpuNanoseconds();
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    const qint64 cpu = ThreadCpuNanoseconds();
    const qint64 stall = std::max<qint64>(0, (now - last) / 1000000 - 10);
    stalls.push_back(stall);
    busyStalls.push_back(std::min<qint64>(stall, (cpu - lastCpu) / 1000000));
    last = now;
    lastCpu = cpu;
  });

  std::printf("load average before: %s\n", LoadAverage().constData());
  QTimer::singleShot(0, [&] {
    clock.start();
    ticker.start(10);
    window.startButton()->click(); // returns when the run has ended
    ticker.stop();
    QApplication::exit(0); // quit() would close the window, ending the program
  });
  app.exec();
  const double seconds = clock.nsecsElapsed() / 1e9;
  SetMessageService(nullptr);

  std::vector<qint64> sorted = stalls;
  std::sort(sorted.begin(), sorted.end());
  const auto at = [&](double q) {
    return sorted.empty()
               ? 0
               : sorted[std::min(sorted.size() - 1, size_t(q * sorted.size()))];
  };
  const long over = std::count_if(stalls.begin(), stalls.end(),
                                  [](qint64 s) { return s > 100; });
  std::printf("run: %.1f s, messages: %s\n", seconds,
              qPrintable(messages.texts.join(QStringLiteral(" | "))));
  std::printf("ticks: %zu, stall ms: median %lld, p99 %lld, max %lld, "
              "over 100 ms: %ld (goal: 0)\n",
              stalls.size(), static_cast<long long>(at(0.5)),
              static_cast<long long>(at(0.99)),
              static_cast<long long>(sorted.empty() ? 0 : sorted.back()), over);
  const qint64 busiest =
      busyStalls.empty()
          ? 0
          : *std::max_element(busyStalls.begin(), busyStalls.end());
  const long busyOver = std::count_if(busyStalls.begin(), busyStalls.end(),
                                      [](qint64 s) { return s > 100; });
  std::printf("of which on the processor: max %lld ms, over 100 ms: %ld\n",
              static_cast<long long>(busiest), busyOver);
  std::printf("load average after: %s\n", LoadAverage().constData());
  const bool done = messages.texts == QStringList{QStringLiteral("Done.")};
  return done ? 0 : 1;
}
