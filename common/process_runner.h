#pragma once

#include <QString>
#include <optional>

class QProcess;

namespace parlavent {

class ProgressBar;

// The pause of one polling cycle. The real pacer waits up to 100 ms (less
// when the process ends) while letting events run; tests install their own
// to drive the cycles without sleeping.
class CyclePacer {
public:
  virtual ~CyclePacer() = default;
  virtual void pause(QProcess &process) = 0;
};

// The real pacer: waits in an event loop (no core spun) for up to 100 ms,
// less when the process ends meanwhile, not at all when it has ended.
class EventLoopPacer : public CyclePacer {
public:
  void pause(QProcess &process) override;
};

// Runs one command line (split by the Windows argument rules, started
// directly, never through a shell) and waits for it while the window stays
// responsive. With a bar, shows "Please wait.. N" after 50 cycles and creeps
// the value every 150 cycles. Returns the exit code; a process that cannot be
// started returns -1 at once with the bar untouched.
int RunAndWait(const QString &commandLine, std::optional<int> windowStyle,
               ProgressBar *bar, const QString &statusText, int startValue,
               int fileCount);
int RunAndWait(const QString &commandLine, std::optional<int> windowStyle,
               ProgressBar *bar, const QString &statusText, int startValue,
               int fileCount, CyclePacer &pacer);
// As above; the tool's error output goes to errorOutputFile (replaced), so a
// caller can tell the user why a tool failed.
int RunAndWait(const QString &commandLine, std::optional<int> windowStyle,
               ProgressBar *bar, const QString &statusText, int startValue,
               int fileCount, CyclePacer &pacer,
               const QString &errorOutputFile);

// Where a tool's output goes, and how large a file it may write.
struct ToolOutput {
  QString errorFile;  // standard error, replaced; empty: thrown away
  QString outputFile; // standard output, replaced; empty: thrown away
  // The most bytes any file the tool writes may hold; a write past it fails
  // (the tool sees "file too large") instead of filling the disk. 0: no
  // bound of our own.
  qint64 fileSizeLimit = 0;
};
int RunAndWait(const QString &commandLine, std::optional<int> windowStyle,
               ProgressBar *bar, const QString &statusText, int startValue,
               int fileCount, CyclePacer &pacer, const ToolOutput &output);

// Makes a tool started by process end with this program, and bounds the
// files it writes (fileSizeLimit as in ToolOutput). For every QProcess that
// runs a tool, before it starts.
void GuardChildProcess(QProcess &process, qint64 fileSizeLimit = 0);

// Missing, below 0 or above 6 becomes 6.
int NormalizeWindowStyle(std::optional<int> windowStyle);
// Nearest whole number, halves to the even neighbour.
int RoundHalfEven(double value);

} // namespace parlavent
