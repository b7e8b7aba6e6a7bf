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

// Missing, below 0 or above 6 becomes 6.
int NormalizeWindowStyle(std::optional<int> windowStyle);
// Nearest whole number, halves to the even neighbour.
int RoundHalfEven(double value);

} // namespace parlavent
