#include "common/process_runner.h"
#include "common/progress_bar.h"
#include "platform/command_line.h"
#include "tests/support/recording_bar.h"
#include "tests/support/test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace parlavent;
using parlavent::test::RecordingBar;

namespace {

// Leaves the bar in a state the runner never writes, to see any change.
RecordingBar UntouchedBar() {
  return RecordingBar(QStringLiteral("untouched"), -1);
}

// Drives the cycles without sleeping: a process that ends by itself gets a
// few milliseconds per cycle; with killAt set, the process is killed in that
// cycle's pause. A process still running after the guard is killed too and
// flagged.
class TestPacer : public CyclePacer {
public:
  explicit TestPacer(int killAt = -1) : killAt_(killAt) {}
  void pause(QProcess &process) override {
    ++cycles;
    if (process.state() == QProcess::NotRunning)
      return;
    const bool byItself = killAt_ < 0;
    if (cycles == killAt_ || (byItself && cycles >= Guard)) {
      hitGuard = byItself;
      process.kill();
      process.waitForFinished(-1);
    } else if (byItself) {
      process.waitForFinished(10);
    }
  }

  static constexpr int Guard = 500;
  int cycles = 0;
  bool hitGuard = false;

private:
  int killAt_;
};

QString Line(const QStringList &arguments) {
  QStringList quoted;
  for (const QString &a : arguments)
    quoted.append(QuoteArgument(a));
  return quoted.join(' ');
}

// Runs sleep for good and kills it in the pause of cycle n, so the wait ends
// after cycle n + 1.
RecordingBar RunCycles(int cycles, const QString &status, int startValue,
                       int fileCount) {
  RecordingBar bar = UntouchedBar();
  TestPacer pacer(cycles - 1);
  RunAndWait("sleep 1000", 0, &bar, status, startValue, fileCount, pacer);
  EXPECT_EQ(pacer.cycles, cycles);
  return bar;
}

} // namespace

TEST(RunAndWait, ReturnsTheExitCodeOfTheProgram) {
  TestPacer pacer;
  EXPECT_EQ(RunAndWait("sh -c \"exit 7\"", 0, nullptr, "", 0, 0, pacer), 7);
  EXPECT_EQ(RunAndWait("true", 0, nullptr, "", 0, 0, pacer), 0);
  EXPECT_FALSE(pacer.hitGuard);
  TestPacer killer(3);
  EXPECT_EQ(RunAndWait("sleep 1000", 0, nullptr, "", 0, 0, killer), 128 + 9);
  EXPECT_EQ(killer.cycles, 4);
  // The real pacer.
  EXPECT_EQ(RunAndWait("sh -c \"exit 3\"", 0, nullptr, "", 0, 0), 3);
}

TEST(RunAndWait, AProgramThatCannotStartReturnsAtOnce) {
  for (const char *line :
       {"/no/such/program --version", "\"no-such-program-anywhere\" x", "",
        "   ", "\"\""}) {
    RecordingBar bar = UntouchedBar();
    TestPacer pacer;
    EXPECT_EQ(RunAndWait(line, 0, &bar, "Converting", 10, 1, pacer), -1)
        << line;
    EXPECT_EQ(pacer.cycles, 0);
    EXPECT_TRUE(bar.texts.isEmpty());
    EXPECT_TRUE(bar.values.isEmpty());
    EXPECT_EQ(bar.text(), "untouched");
  }
}

TEST(RunAndWait, PassesEachArgumentAsItIsWithoutAShell) {
  QTemporaryDir dir;
  const QString out = dir.filePath("args.txt");
  const QStringList values = {
      "a b", "$(touch pwned)", "c\"d", "e\\", "f\\\"g", "", "*",
      "; x", "ñ \u4E2D",       "t\tab"};
  const QString line =
      Line(QStringList{"/bin/sh", "-c", "printf '%s|' \"$@\" > \"$0\"", out} +
           values);
  TestPacer pacer;
  EXPECT_EQ(RunAndWait(line, 0, nullptr, "", 0, 0, pacer), 0);
  EXPECT_EQ(QString::fromUtf8(test::ReadFile(out)), values.join('|') + '|');
  EXPECT_FALSE(QFile::exists("pwned"));
}

TEST(RunAndWait, ClosesInputAndDiscardsOutput) {
  QTemporaryDir dir;
  const QString out = dir.filePath("out"), err = dir.filePath("err");
  TestPacer pacer;
  int code = 0;
  {
    // Our own standard streams go into files meanwhile: the tool's output
    // must reach neither.
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = ::dup(1), savedErr = ::dup(2);
    QFile o(out), e(err);
    ASSERT_TRUE(o.open(QIODevice::WriteOnly));
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    ::dup2(o.handle(), 1);
    ::dup2(e.handle(), 2);
    // cat ends at once only when its input is closed.
    code = RunAndWait("sh -c \"cat; echo to-out; echo to-err >&2; "
                      "head -c 3000000 /dev/zero\"",
                      0, nullptr, "", 0, 0, pacer);
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    ::close(savedOut);
    ::close(savedErr);
  }
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(pacer.hitGuard);
  EXPECT_EQ(test::ReadFile(out), "");
  EXPECT_EQ(test::ReadFile(err), "");
}

// The output files a caller asks for, and a bound on what the tool may
// write: past it a write fails (the tool says so and ends) rather than
// filling the disk, and the tool is not killed by a signal for it.
TEST(RunAndWait, KeepsOutputAndBoundsTheFilesWritten) {
  QTemporaryDir dir;
  const QString written = dir.filePath("written");
  const struct {
    qint64 limit;
    int exitCode;
    qint64 size;
  } cases[] = {{4096, 1, 4096}, {0, 0, 100000}, {100000, 0, 100000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.limit);
    ToolOutput output;
    output.outputFile = dir.filePath("out");
    output.errorFile = dir.filePath("err");
    output.fileSizeLimit = c.limit;
    TestPacer pacer;
    const QString line = Line(
        {"/bin/sh", "-c",
         "echo said; head -c 100000 /dev/zero > \"$0\" || exit 1", written});
    EXPECT_EQ(RunAndWait(line, 0, nullptr, "", 0, 0, pacer, output),
              c.exitCode);
    EXPECT_EQ(QFileInfo(written).size(), c.size);
    EXPECT_EQ(test::ReadFile(output.outputFile), "said\n");
    EXPECT_EQ(test::ReadFile(output.errorFile).contains("File too large"),
              c.limit == 4096);
  }
}

TEST(RunAndWait, WithoutABarShowsNothing) {
  TestPacer pacer(400);
  RunAndWait("sleep 1000", 0, nullptr, "Converting", 0, 1, pacer);
  EXPECT_EQ(pacer.cycles, 401);
}

TEST(RunAndWait, ShortRunsShowNoCountButRestoreTheText) {
  RecordingBar bar = RunCycles(49, "Converting lesson.mp3", 30, 1);
  EXPECT_EQ(bar.texts, QStringList({"Converting lesson.mp3"}));
  EXPECT_TRUE(bar.values.isEmpty());

  RecordingBar quiet = RunCycles(2, "", 30, 1);
  EXPECT_EQ(quiet.texts, QStringList({"Progress Bar"}));
}

TEST(RunAndWait, CountsFromTheFiftiethCycle) {
  RecordingBar bar = RunCycles(57, "Converting", 30, 2);
  QStringList expected;
  for (int n = 0; n <= 7; ++n)
    expected << "Converting, Please wait.. " + QString::number(n);
  expected << "Converting";
  EXPECT_EQ(bar.texts, expected);
  EXPECT_EQ(bar.values, QList<double>({30}));

  RecordingBar plain = RunCycles(51, "", 0, 1);
  EXPECT_EQ(plain.texts, QStringList({"Please wait.. 0", "Please wait.. 1",
                                      "Progress Bar"}));
}

TEST(RunAndWait, CreepsTheBarEveryHundredFiftyCyclesUpToItsLimit) {
  struct Case {
    int fileCount, startValue, step, limit;
  } cases[] = {
      {1, 0, 10, 90}, {2, 0, 5, 45}, {4, 0, 2, 23},
      {10, 0, 1, 9},  {20, 0, 0, 0}, {40, 25, 0, 25},
      {8, 0, 1, 12},  {3, 0, 3, 30}, {1, 100, 10, 190},
  };
  const int moves = 11;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fileCount);
    RecordingBar bar =
        RunCycles(50 + 150 * (moves - 1), "Step", c.startValue, c.fileCount);
    QList<double> expected;
    for (int k = 0; k < moves; ++k)
      expected << std::min(c.startValue + k * c.step, c.limit);
    EXPECT_EQ(bar.values, expected);
    EXPECT_EQ(bar.texts.size(), 150 * (moves - 1) + 2);
    EXPECT_EQ(bar.texts.last(), "Step");
  }
}

TEST(RunAndWait, WindowStylesOutsideZeroToSixBecomeSix) {
  EXPECT_EQ(NormalizeWindowStyle(std::nullopt), 6);
  EXPECT_EQ(NormalizeWindowStyle(-1), 6);
  EXPECT_EQ(NormalizeWindowStyle(7), 6);
  for (int style = 0; style <= 6; ++style)
    EXPECT_EQ(NormalizeWindowStyle(style), style);
}

TEST(RunAndWait, RoundsHalvesToEven) {
  const std::pair<double, int> cases[] = {
      {0.5, 0},   {1.5, 2},  {2.5, 2},   {3.5, 4},   {2.4, 2},   {2.6, 3},
      {11.5, 12}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2}, {90.0, 90}, {0.0, 0}};
  for (const auto &[value, rounded] : cases)
    EXPECT_EQ(RoundHalfEven(value), rounded) << value;
}

TEST(EventLoopPacer, WaitsACycleWhileEventsRunAndNotForAnEndedProcess) {
  EventLoopPacer pacer;
  QProcess running;
  running.start("sleep", {"1000"});
  ASSERT_TRUE(running.waitForStarted());
  bool fired = false;
  QTimer::singleShot(10, [&] { fired = true; });
  QElapsedTimer clock;
  clock.start();
  pacer.pause(running);
  EXPECT_GE(clock.elapsed(), 90);
  EXPECT_TRUE(fired);
  running.kill();
  running.waitForFinished();

  QProcess ended;
  ended.start("true", {});
  ASSERT_TRUE(ended.waitForFinished());
  clock.restart();
  pacer.pause(ended);
  EXPECT_LT(clock.elapsed(), 50);
}

TEST(EventLoopPacer, EndsThePauseWhenTheProcessEnds) {
  EventLoopPacer pacer;
  QProcess process;
  process.start("sleep", {"1000"});
  ASSERT_TRUE(process.waitForStarted());
  // Ended from inside the pause, well before its 100 ms are over.
  QTimer::singleShot(5, &process, [&] { process.kill(); });
  int pauses = 0;
  while (process.state() != QProcess::NotRunning && pauses < 100) {
    pacer.pause(process);
    ++pauses;
  }
  EXPECT_EQ(process.state(), QProcess::NotRunning);
  EXPECT_EQ(pauses, 1);
}
