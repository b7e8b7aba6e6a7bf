#include "common/process_runner.h"
#include "tests/support/child_processes.h"
#include "tests/support/test_env.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace parlavent;

namespace {

ToolCommand Shell(const QString &script, const QStringList &arguments = {}) {
  return {QStringLiteral("/bin/sh"), QStringList{"-c", script} + arguments};
}

bool Gone(qint64 pid) {
  const std::optional<test::ProcessEntry> process = test::ReadProcess(pid);
  return !process || process->state == 'Z';
}

} // namespace

TEST(RunAndWait, ReturnsTheExitCodeAsAShellGivesIt) {
  const struct {
    ToolCommand command;
    int exitCode;
  } cases[] = {
      {Shell("exit 7"), 7},
      {{"true", {}}, 0},
      {Shell("kill -KILL $$"), 128 + SIGKILL},
      {Shell("kill -TERM $$"), 128 + SIGTERM},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command.shown().toStdString());
    EXPECT_EQ(RunAndWait(c.command, {}), c.exitCode);
  }
}

TEST(RunAndWait, AProgramThatCannotStartReturnsAtOnce) {
  QTemporaryDir dir;
  const ToolCommand commands[] = {
      {"/no/such/program", {"--version"}},
      {"no-such-program-anywhere", {"x"}},
      {"", {}},
      {dir.path(), {}}, // a folder
  };
  for (const ToolCommand &command : commands) {
    SCOPED_TRACE(command.program.toStdString());
    int cycles = 0;
    ToolRunOptions options;
    options.cycle = [&](int) { ++cycles; };
    EXPECT_EQ(RunAndWait(command, options), -1);
    EXPECT_EQ(cycles, 0);
  }
}

TEST(RunAndWait, PassesEachArgumentAsItIsWithoutAShell) {
  QTemporaryDir dir;
  const QString out = dir.filePath("args.txt");
  const QStringList values = {
      "a b", "$(touch pwned)", "c\"d", "e\\", "f\\\"g", "", "*",
      "; x", "ñ \u4E2D",       "t\tab"};
  EXPECT_EQ(
      RunAndWait(
          Shell("printf '%s|' \"$@\" > \"$0\"", QStringList{out} + values), {}),
      0);
  EXPECT_EQ(QString::fromUtf8(test::ReadFile(out)), values.join('|') + '|');
  EXPECT_FALSE(QFile::exists("pwned"));
}

TEST(RunAndWait, ClosesInputAndDiscardsOutput) {
  QTemporaryDir dir;
  const QString out = dir.filePath("out"), err = dir.filePath("err");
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
    code = RunAndWait(Shell("cat; echo to-out; echo to-err >&2; "
                            "head -c 3000000 /dev/zero"),
                      {});
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    ::close(savedOut);
    ::close(savedErr);
  }
  EXPECT_EQ(code, 0);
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
    ToolRunOptions options;
    options.outputFile = dir.filePath("out");
    options.errorFile = dir.filePath("err");
    options.fileSizeLimit = c.limit;
    EXPECT_EQ(
        RunAndWait(
            Shell("echo said; head -c 100000 /dev/zero > \"$0\" || exit 1",
                  {written}),
            options),
        c.exitCode);
    EXPECT_EQ(QFileInfo(written).size(), c.size);
    EXPECT_EQ(test::ReadFile(options.outputFile), "said\n");
    EXPECT_EQ(test::ReadFile(options.errorFile).contains("File too large"),
              c.limit == 4096);
  }
}

// The cycles count up on the calling thread while the tool runs; this tool
// runs until it has been told the third.
TEST(RunAndWait, TellsTheCyclesInOrderOnTheCallingThread) {
  QTemporaryDir dir;
  const QString told = dir.filePath("told");
  const std::thread::id caller = std::this_thread::get_id();
  QList<int> cycles;
  bool onAnotherThread = false;
  ToolRunOptions options;
  options.cycle = [&](int cycle) {
    cycles.append(cycle);
    onAnotherThread |= std::this_thread::get_id() != caller;
    if (cycle >= 3)
      test::WriteFile(told, "");
  };
  EXPECT_EQ(
      RunAndWait(Shell("while [ ! -e \"$0\" ]; do sleep 0.02; done", {told}),
                 options),
      0);
  ASSERT_FALSE(cycles.isEmpty());
  EXPECT_GE(cycles.first(), 1);
  EXPECT_GE(cycles.last(), 3);
  for (qsizetype i = 1; i < cycles.size(); ++i)
    EXPECT_LT(cycles.at(i - 1), cycles.at(i)) << "told out of order";
  EXPECT_FALSE(onAnotherThread);
}

// A stop ends the running tool with SIGTERM, which it may use to clean up;
// one that ignores it is killed. Either way the runner says it was stopped
// and the tool is gone. Each tool asks for the stop once it is ready for it.
TEST(RunAndWait, AStopEndsTheTool) {
  QTemporaryDir dir;
  const QString ready = dir.filePath("ready"), cleaned = dir.filePath("clean");
  const ToolCommand tools[] = {
      Shell("trap 'echo TERM > \"$1\"; kill $!; exit 0' TERM; "
            "sleep 60 & : > \"$0\"; wait",
            {ready, cleaned}),
      Shell("trap '' TERM; : > \"$0\"; exec sleep 60", {ready}),
  };
  for (const ToolCommand &tool : tools) {
    SCOPED_TRACE(tool.shown().toStdString());
    QFile::remove(ready);
    ToolRunOptions options;
    options.stopRequested = [&] { return QFile::exists(ready); };
    EXPECT_EQ(RunAndWait(tool, options), StoppedExitCode());
    EXPECT_EQ(test::ChildProcessIds(), QList<qint64>());
  }
  EXPECT_EQ(StoppedExitCode(), 128 + SIGTERM);
  EXPECT_EQ(test::ReadFile(cleaned), "TERM\n");
}

TEST(RunAndWait, NoToolStartsWhileAStopHolds) {
  QTemporaryDir dir;
  const QString marker = dir.filePath("started");
  const ToolCommand touch{"touch", {marker}};
  bool stop = true;
  int cycles = 0;
  ToolRunOptions options;
  options.stopRequested = [&] { return stop; };
  options.cycle = [&](int) { ++cycles; };
  EXPECT_EQ(RunAndWait(touch, options), StoppedExitCode());
  EXPECT_FALSE(QFile::exists(marker));
  EXPECT_EQ(cycles, 0);
  stop = false;
  EXPECT_EQ(RunAndWait(touch, options), 0);
  EXPECT_TRUE(QFile::exists(marker));
}

// Should the program die without cleaning up, its tool goes too (no
// orphaned upload).
TEST(RunAndWait, TheToolDiesWithTheProgram) {
  QTemporaryDir dir;
  const QString pidFile = dir.filePath("pid");
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    RunAndWait(Shell("echo $$ > \"$0.part\" && mv \"$0.part\" \"$0\" && "
                     "exec sleep 1000",
                     {pidFile}),
               {});
    ::_exit(0);
  }
  ASSERT_TRUE(test::Eventually([&] { return QFile::exists(pidFile); }));
  const qint64 tool = test::ReadFile(pidFile).trimmed().toLongLong();
  ASSERT_GT(tool, 0);
  EXPECT_FALSE(Gone(tool));
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  EXPECT_TRUE(test::Eventually([&] { return Gone(tool); }));
  if (!Gone(tool))
    ::kill(pid_t(tool), SIGKILL);
}

// Several tools at once: each command's code in its place, the tools truly
// side by side (the first waits, at most 20 s, for what the second makes),
// and a stop ends every one still running.
TEST(RunAllAndWait, RunsSideBySideAndStopsThemAll) {
  QTemporaryDir dir;
  const QString made = dir.filePath("made");
  const QString stop = dir.filePath("stop");
  const QList<int> codes = RunAllAndWait(
      {Shell("i=0; while [ ! -e \"$1\" ] && [ $i -lt 200 ]; do sleep 0.1; "
             "i=$((i+1)); done; [ -e \"$1\" ] && exit 3",
             {"sh", made}),
       Shell("touch \"$1\"; exit 4", {"sh", made}), Shell("exit 5")},
      {}, 2);
  EXPECT_EQ(codes, QList<int>({3, 4, 5}));

  ToolRunOptions stopped;
  stopped.stopRequested = [&] { return QFileInfo::exists(stop); };
  const ToolCommand sleeper =
      Shell("touch \"$1\"; exec sleep 30", {"sh", stop});
  const QList<int> ended =
      RunAllAndWait({sleeper, sleeper, sleeper, sleeper, sleeper},
                    QList<ToolRunOptions>(5, stopped), 4);
  EXPECT_EQ(ended, QList<int>(5, StoppedExitCode()));
}

TEST(RoundHalfEven, RoundsHalvesToEven) {
  const std::pair<double, int> cases[] = {
      {0.5, 0},   {1.5, 2},  {2.5, 2},   {3.5, 4},   {2.4, 2},   {2.6, 3},
      {11.5, 12}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2}, {90.0, 90}, {0.0, 0}};
  for (const auto &[value, rounded] : cases)
    EXPECT_EQ(RoundHalfEven(value), rounded) << value;
}
