#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "platform/private_folder.h"

namespace parlavent::test {

// A private folder (0700) set as TEMP, and a run's working folder opened in
// it, for the life of the object; the previous TEMP comes back afterwards.
// path() is the run's working folder, where the tools' files lie.
class ScopedWorkspace {
public:
  ScopedWorkspace();
  ~ScopedWorkspace();
  QString path() const { return run_->path(); }
  QString file(const QString &name) const { return path() + '/' + name; }
  // The folder TEMP names.
  QString temp() const { return dir_.path(); }

private:
  QTemporaryDir dir_;
  QByteArray oldTemp_;
  bool hadTemp_;
  std::unique_ptr<RunWorkspace> run_;
};

// Writes bytes to a file, creating folders; returns the path.
QString WriteFile(const QString &path, const QByteArray &bytes);
QByteArray ReadFile(const QString &path);

// The build folder (where Parlavent, parlavent-services and test.flac lie)
// and the source folder, from the environment CTest sets.
QString BuildDir();
QString SourceDir();

} // namespace parlavent::test
