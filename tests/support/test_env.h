#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace parlavent::test {

// A private folder (0700) set as TEMP for the life of the object; the
// previous TEMP comes back afterwards.
class ScopedWorkspace {
public:
  ScopedWorkspace();
  ~ScopedWorkspace();
  QString path() const { return dir_.path(); }
  QString file(const QString &name) const { return dir_.filePath(name); }

private:
  QTemporaryDir dir_;
  QByteArray oldTemp_;
  bool hadTemp_;
};

// Writes bytes to a file, creating folders; returns the path.
QString WriteFile(const QString &path, const QByteArray &bytes);
QByteArray ReadFile(const QString &path);

// The build folder (where Parlavent, parlavent-services and test.flac lie)
// and the source folder, from the environment CTest sets.
QString BuildDir();
QString SourceDir();

} // namespace parlavent::test
