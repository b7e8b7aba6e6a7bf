#include "common/process_runner.h"
#include "engine/run_context.h"
#include "engine/service_credentials.h"
#include "engine/tool_run.h"
#include "tests/support/test_env.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace parlavent;

namespace {

ToolCommand Shell(const QString &script, const QStringList &arguments = {}) {
  return {QStringLiteral("/bin/sh"), QStringList{"-c", script} + arguments};
}

// Runs until the file named first exists.
const QString UntilExists =
    QStringLiteral("while [ ! -e \"$0\" ]; do sleep 0.02; done");

// Everything a run tells from now on, on the thread that tells it; then is
// told each event as it comes.
class EventLog {
public:
  explicit EventLog(RunContext &run,
                    std::function<void(const EventLog &)> then = {})
      : then_(std::move(then)) {
    QObject::connect(
        run.events(), &RunEvents::waiting, &listener_,
        [this, events = run.events()] {
          for (const RunEvent &event : events->take()) {
            this->events.append(event);
            if (then_)
              then_(*this);
          }
        },
        Qt::DirectConnection);
  }
  QList<RunEvent> of(RunEvent::Kind kind) const {
    QList<RunEvent> found;
    std::copy_if(events.begin(), events.end(), std::back_inserter(found),
                 [kind](const RunEvent &e) { return e.kind == kind; });
    return found;
  }
  QStringList barTexts() const {
    QStringList texts;
    for (const RunEvent &e : of(RunEvent::Kind::BarText))
      texts.append(e.text);
    return texts;
  }

  QList<RunEvent> events;

private:
  QObject listener_;
  std::function<void(const EventLog &)> then_;
};

} // namespace

TEST(CreepingBarValue, CreepsEveryHundredFiftyCyclesWithinTheFilesShare) {
  const struct {
    int fileCount, startValue, step, limit;
  } cases[] = {
      {1, 0, 10, 90}, {2, 0, 5, 45}, {4, 0, 2, 23},
      {10, 0, 1, 9},  {20, 0, 0, 0}, {40, 25, 0, 25},
      {8, 0, 1, 12},  {3, 0, 3, 30}, {1, 100, 10, 190},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fileCount);
    for (int k = 0; k <= 10; ++k) {
      const int cycle = 50 + 150 * k;
      const double expected = std::min(c.startValue + k * c.step, c.limit);
      EXPECT_EQ(CreepingBarValue(cycle, c.startValue, c.fileCount), expected)
          << cycle;
      EXPECT_EQ(CreepingBarValue(cycle + 149, c.startValue, c.fileCount),
                expected)
          << cycle + 149;
    }
  }
}

TEST(RunTool, AShortToolShowsNoCountButPutsTheCaptionBack) {
  test::ScopedWorkspace workspace(RunContext::Setup{true, 2});
  RunContext &run = workspace.run();
  for (const QString status : {"Converting lesson.mp3", ""}) {
    run.showStatus(status);
    run.events()->take(); // the step's own text is not the tool's
    EventLog shown(run);
    EXPECT_EQ(RunTool(run, {"true", {}}), 0);
    EXPECT_EQ(shown.barTexts(),
              QStringList({status.isEmpty() ? "Progress Bar" : status}));
    EXPECT_EQ(shown.events.size(), 1);
  }
}

// After 5 s the bar counts "Please wait.. N" on from the step's text (the
// value staying within the file's share), and gets the step's text back
// when the tool ends. A run that shows no progress tells nothing meanwhile,
// even from a tool that runs as long on another thread.
TEST(RunTool, ALongToolCountsOnTheBarOnlyWhenTheRunShowsProgress) {
  test::ScopedWorkspace workspace(RunContext::Setup{true, 2});
  RunContext &run = workspace.run();
  run.showStatus("Converting lesson.mp3");
  run.setProgress(30);
  run.events()->take(); // the step's own, not the tool's
  const QString done = workspace.file("done");
  const QString quietStarted = workspace.file("quiet started");

  RunContext quiet(StoredCredentials(), RunContext::Setup{false, 2});
  EventLog quietLog(quiet);
  int quietCode = -2;
  std::thread other([&] {
    quietCode = RunTool(
        quiet, Shell(": > \"$1\"; " + UntilExists, {done, quietStarted}));
  });
  ASSERT_TRUE(test::Eventually([&] { return QFile::exists(quietStarted); }));

  // The tool ends once the third count is shown.
  EventLog shown(run, [&](const EventLog &log) {
    if (log.barTexts().size() == 3)
      test::WriteFile(done, "");
  });
  EXPECT_EQ(RunTool(run, Shell(UntilExists, {done})), 0);
  other.join();
  EXPECT_EQ(quietCode, 0);
  EXPECT_TRUE(quietLog.events.isEmpty());

  QStringList texts = shown.barTexts();
  ASSERT_GE(texts.size(), 4);
  EXPECT_EQ(texts.takeLast(), "Converting lesson.mp3");
  static const QRegularExpression counted(
      "^Converting lesson\\.mp3, Please wait\\.\\. (\\d+)$");
  int previous = -1;
  for (const QString &text : texts) {
    const QRegularExpressionMatch match = counted.match(text);
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    const int count = match.captured(1).toInt();
    EXPECT_GT(count, previous) << text.toStdString();
    previous = count;
  }
  for (const RunEvent &value : shown.of(RunEvent::Kind::Progress))
    EXPECT_EQ(value.value, 30);
  EXPECT_EQ(run.progress(), 30);
}

// On a terminal the count is the seconds the tool has run, with its unit.
TEST(RunTool, ATerminalCountsSeconds) {
  test::ScopedWorkspace workspace(
      RunContext::Setup{.showsProgress = true, .countsSeconds = true});
  RunContext &run = workspace.run();
  run.showStatus("Converting lesson.mp3");
  run.events()->take(); // the step's own, not the tool's
  const QString done = workspace.file("done");
  EventLog shown(run, [&](const EventLog &log) {
    if (!log.barTexts().isEmpty())
      test::WriteFile(done, "");
  });
  EXPECT_EQ(RunTool(run, Shell(UntilExists, {done})), 0);
  const QString first = shown.barTexts().value(0);
  static const QRegularExpression counted(
      "^Converting lesson\\.mp3, Please wait\\.\\. (\\d+) s$");
  const QRegularExpressionMatch match = counted.match(first);
  ASSERT_TRUE(match.hasMatch()) << first.toStdString();
  EXPECT_GE(match.captured(1).toInt(), 5);
}

// The window's "Stop Converting" asks from its own thread: the running
// tool ends long before its 30 s, and no other starts in that run.
TEST(RunTool, AStopFromAnotherThreadEndsTheRunningTool) {
  test::ScopedWorkspace workspace(RunContext::Setup{true, 1});
  RunContext &run = workspace.run();
  const QString started = workspace.file("started");
  std::thread stopper([&] {
    if (test::Eventually([&] { return QFile::exists(started); }))
      run.requestStop();
  });
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(RunTool(run, Shell(": > \"$0\"; exec sleep 30", {started})),
            StoppedExitCode());
  EXPECT_LT(clock.elapsed(), 20000);
  stopper.join();
  const QString marker = workspace.file("marker");
  EXPECT_EQ(RunTool(run, {"touch", {marker}}), StoppedExitCode());
  EXPECT_FALSE(QFile::exists(marker));
}

TEST(ToolFailureLine, TakesTheLineThatSaysWhyTheToolFailed) {
  QTemporaryDir dir;
  const struct {
    QByteArray output;
    QString line;
  } cases[] = {
      {"", ""},
      {"\n  \r\n", ""},
      {"first\nlast one  \n\n", "last one"},
      {"sox FAIL formats: can't open\nmore\n", "sox FAIL formats: can't open"},
      {"curl: (7) Failed to connect\nbye\n", "curl: (7) Failed to connect"},
      {"/usr/bin/sox FAIL x\n", "sox FAIL x"},
      {"  0%\r 50%\r100%\r", "100%"},
      // Only the end of a long output is read.
      {"FAIL early\n" + QByteArray(70000, 'x') + "\nend\n", "end"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.output.left(40).toStdString());
    const QString file = test::WriteFile(dir.filePath("err"), c.output);
    EXPECT_EQ(ToolFailureLine(file), c.line);
  }
  EXPECT_EQ(ToolFailureLine(dir.filePath("missing")), "");
}
