// How much processor time the program spends while RunAndWait waits for a
// tool: runs "sleep 5" with a progress bar and prints the CPU time (user +
// system) of this process during the wait. Goal: under 2 % of one core.
#include "common/process_runner.h"
#include "common/progress_bar.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <sys/resource.h>

namespace {

class CountingBar : public parlavent::ProgressBar {
public:
  QString text() const override { return text_; }
  void setText(const QString &text) override {
    text_ = text;
    ++texts;
  }
  double value() const override { return value_; }
  void setValue(double value) override {
    value_ = value;
    ++values;
  }
  int texts = 0;
  int values = 0;

private:
  QString text_;
  double value_ = 0;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QString line =
      argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("sleep 5");
  CountingBar bar;
  QElapsedTimer clock;
  const double cpuBefore = CpuSeconds();
  clock.start();
  const int code =
      parlavent::RunAndWait(line, 0, &bar, QStringLiteral("Converting"), 0, 1);
  const double wall = clock.elapsed() / 1000.0;
  const double cpu = CpuSeconds() - cpuBefore;
  const double percent = wall > 0 ? 100.0 * cpu / wall : 0;
  std::printf("command: %s\n", qPrintable(line));
  std::printf("exit code: %d\n", code);
  std::printf("wall time: %.3f s\n", wall);
  std::printf("cpu time while waiting (user+sys): %.4f s\n", cpu);
  std::printf("share of one core: %.3f %% (goal: under 2 %%)\n", percent);
  std::printf("bar updates: %d texts, %d values\n", bar.texts, bar.values);
  return percent < 2.0 ? 0 : 1;
}
