// A conversion run from the real main window (offscreen), converting one
// recording through the services named in the settings store, twice: once
// alone, once with a modal box (as Help shows it) opened when the file's
// recognition starts and left open for a while. For each run it prints the
// run's time, the event loop's stalls as a 10 ms timer sees them (goal: none
// over 100 ms) and the gaps between one tool's end and the next tool's
// start (goal: the same with the box open as without, within 1 s).
//
//   window_stall RECORDING.mp3 OUTPUT_FOLDER [BOX_SECONDS]
#include "common/app_state.h"
#include "platform/message_service.h"
#include "platform/program_folder.h"
#include "tests/support/child_processes.h"
#include "tests/ui/converting_window.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace parlavent;

namespace {

// Boxes of the run are answered at once and kept for the summary.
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

// Live children of this process (zombies count as ended), with their names.
std::map<long, std::string> LiveChildren() {
  std::map<long, std::string> children;
  for (const test::ProcessEntry &child : test::ChildProcesses())
    if (child.state != 'Z')
      children[long(child.pid)] = child.name.toStdString();
  return children;
}

// Notes when each tool of this process starts and ends, from a thread of
// its own every 2 ms, so a held window thread cannot hide a gap.
class ToolWatch {
public:
  struct Tool {
    std::string name;
    qint64 start = 0, end = -1; // ms on the watch's clock
  };
  ToolWatch() {
    clock_.start();
    thread_ = std::thread([this] {
      while (!done_) {
        const auto live = LiveChildren();
        const qint64 now = clock_.elapsed();
        std::lock_guard<std::mutex> lock(mutex_);
        longestPoll_ = std::max(longestPoll_, now - lastPoll_);
        lastPoll_ = now;
        for (const auto &[pid, name] : live) {
          if (!open_.count(pid)) {
            open_[pid] = tools_.size();
            tools_.push_back({name, now});
          }
          // Before exec a child still has the starting thread's name.
          tools_[open_[pid]].name = name;
        }
        for (auto it = open_.begin(); it != open_.end();)
          if (!live.count(it->first)) {
            tools_[it->second].end = now;
            it = open_.erase(it);
          } else {
            ++it;
          }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~ToolWatch() {
    done_ = true;
    thread_.join();
  }
  std::vector<Tool> tools() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tools_;
  }
  qint64 now() const { return clock_.elapsed(); }
  qint64 longestPoll() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return longestPoll_;
  }

private:
  QElapsedTimer clock_;
  std::atomic<bool> done_{false};
  mutable std::mutex mutex_;
  std::vector<Tool> tools_;
  std::map<long, size_t> open_;
  qint64 lastPoll_ = 0, longestPoll_ = 0;
  std::thread thread_;
};

struct RunFigures {
  double seconds = 0;
  std::vector<qint64> stalls;
  // Of each stall, the time this thread spent on the processor: a late tick
  // with little processor time was the machine's load, not work that held
  // the window.
  std::vector<qint64> busyStalls;
  std::vector<ToolWatch::Tool> tools;
  qint64 boxOpened = -1, boxClosed = -1;
  qint64 watchResolution = 0; // the tool watch's longest poll, ms
  QStringList messages;
};

// One run of the window with the recording; with boxMs > 0 a modal box is
// opened as the fifth tool (the file's recognition, after the key check's
// three and SoX) starts, and closed boxMs after that tool has ended, so the
// next tool's start falls in the time the box is open.
RunFigures RunOnce(MainWindow &window, int boxMs) {
  RecordedMessages messages;
  SetMessageService(&messages);
  RunFigures figures;
  ToolWatch watch;
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 lastCpu = ThreadCpuNanoseconds();
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    const qint64 cpu = ThreadCpuNanoseconds();
    const qint64 stall = std::max<qint64>(0, (now - last) / 1000000 - 10);
    figures.stalls.push_back(stall);
    figures.busyStalls.push_back(
        std::min<qint64>(stall, (cpu - lastCpu) / 1000000));
    last = now;
    lastCpu = cpu;
  });
  QTimer boxTrigger;
  QObject::connect(&boxTrigger, &QTimer::timeout, [&] {
    if (watch.tools().size() < 5)
      return;
    boxTrigger.stop();
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Parlavent"),
                    QStringLiteral("Questions?"), QMessageBox::Ok, &window);
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &box, [&] {
      const auto tools = watch.tools();
      if (tools.size() >= 5 && tools[4].end >= 0 &&
          watch.now() - tools[4].end >= boxMs)
        box.done(QMessageBox::Ok);
    });
    closer.start(5);
    figures.boxOpened = watch.now();
    box.exec();
    figures.boxClosed = watch.now();
  });
  if (boxMs > 0)
    boxTrigger.start(5);

  clock.start();
  ticker.start(10);
  window.startButton()->click(); // the old run returns only at its end
  // The run's end is noted as it comes, also while a box is still open.
  QEventLoop wait;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (IsBusy())
      return;
    if (figures.seconds == 0)
      figures.seconds = clock.nsecsElapsed() / 1e9;
    wait.quit();
  });
  poll.start(5);
  if (IsBusy())
    wait.exec();
  else
    figures.seconds = clock.nsecsElapsed() / 1e9;
  ticker.stop();
  boxTrigger.stop();
  figures.watchResolution = watch.longestPoll();
  figures.tools = watch.tools();
  figures.messages = messages.texts;
  SetMessageService(nullptr);
  return figures;
}

void Print(const char *label, const RunFigures &f) {
  std::vector<qint64> sorted = f.stalls;
  std::sort(sorted.begin(), sorted.end());
  const auto at = [&](double q) {
    return sorted.empty()
               ? 0
               : sorted[std::min(sorted.size() - 1, size_t(q * sorted.size()))];
  };
  const long over = std::count_if(f.stalls.begin(), f.stalls.end(),
                                  [](qint64 s) { return s > 100; });
  std::printf("%s: run %.1f s, messages: %s\n", label, f.seconds,
              qPrintable(f.messages.join(QStringLiteral(" | "))));
  std::printf("  ticks %zu, stall ms: median %lld, p99 %lld, max %lld, over "
              "100 ms: %ld (goal: 0)\n",
              f.stalls.size(), static_cast<long long>(at(0.5)),
              static_cast<long long>(at(0.99)),
              static_cast<long long>(sorted.empty() ? 0 : sorted.back()), over);
  const qint64 busiest =
      f.busyStalls.empty()
          ? 0
          : *std::max_element(f.busyStalls.begin(), f.busyStalls.end());
  std::printf("  of which on the processor: max %lld ms\n",
              static_cast<long long>(busiest));
  if (f.boxOpened >= 0)
    std::printf("  box open from %.2f s to %.2f s\n", f.boxOpened / 1000.0,
                f.boxClosed / 1000.0);
  qint64 longest = 0;
  for (size_t i = 0; i < f.tools.size(); ++i) {
    const ToolWatch::Tool &t = f.tools[i];
    std::printf("  tool %zu %-8s %7.2f s .. %7.2f s", i + 1, t.name.c_str(),
                t.start / 1000.0, t.end / 1000.0);
    if (i > 0 && f.tools[i - 1].end >= 0) {
      const qint64 gap = t.start - f.tools[i - 1].end;
      longest = std::max(longest, gap);
      std::printf("   gap after the last tool's end: %lld ms",
                  static_cast<long long>(gap));
    }
    std::printf("\n");
  }
  std::printf("  longest gap from one tool's end to the next one's start: "
              "%lld ms (seen to within %lld ms)\n",
              static_cast<long long>(longest),
              static_cast<long long>(f.watchResolution));
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: window_stall RECORDING.mp3 OUTPUT_FOLDER "
                         "[BOX_SECONDS]\n");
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
  const int boxMs = argc == 4 ? int(std::atof(argv[3]) * 1000) : 10000;

  // test.flac and Samples/ lie in the build folder, one above bench/.
  SetProgramFolderForTesting(QCoreApplication::applicationDirPath() +
                             QStringLiteral("/.."));
  test::ConvertingWindow converting({recording});
  converting.saveInto(output);
  MainWindow &window = converting.window;

  std::printf("load average before: %s\n", LoadAverage().constData());
  RunFigures alone, withBox;
  QTimer::singleShot(0, [&] {
    alone = RunOnce(window, 0);
    withBox = RunOnce(window, boxMs);
    QApplication::exit(0); // quit() would close the window
  });
  app.exec();
  Print("without a box", alone);
  Print("with a box open", withBox);
  std::printf("load average after: %s\n", LoadAverage().constData());
  const bool done = alone.messages == QStringList{QStringLiteral("Done.")} &&
                    withBox.messages == QStringList{QStringLiteral("Done.")};
  return done ? 0 : 1;
}
