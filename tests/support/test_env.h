#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "engine/run_context.h"

namespace parlavent::test {

// A private folder (0700) set as TEMP, and a run (its context, with its
// working folder) opened in it, for the life of the object; the previous
// TEMP comes back afterwards. path() is the run's working folder, where the
// tools' files lie.
class ScopedWorkspace {
public:
  explicit ScopedWorkspace(RunContext::Setup setup = {});
  ~ScopedWorkspace();
  QString path() const { return run_->folder(); }
  // The run, with the keys and URLs stored in the settings now.
  RunContext &run();
  QString file(const QString &name) const { return path() + '/' + name; }
  // The folder TEMP names.
  QString temp() const { return dir_.path(); }

private:
  QTemporaryDir dir_;
  QByteArray oldTemp_;
  bool hadTemp_;
  std::unique_ptr<RunContext> run_;
};

// Waits (up to a minute, so a slow machine never fails it) for a condition
// that the test's own actions make true, without running events.
bool Eventually(const std::function<bool()> &condition);

// Writes bytes to a file, creating folders; returns the path.
QString WriteFile(const QString &path, const QByteArray &bytes);
QByteArray ReadFile(const QString &path);

// The build folder (where Parlavent, parlavent-services and test.flac lie)
// and the source folder, from the environment CTest sets.
QString BuildDir();
QString SourceDir();

} // namespace parlavent::test
