/*
 * Decides which folder the program's data files are read from. A path set by
 * SetProgramFolderForTesting wins. Otherwise the installed data folder beside the executable is
 * used when it exists, else the executable's own folder.
 */
#include "platform/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace parlavent {

namespace {
QString &FolderOverride() {
  static QString folder;
  return folder;
}
} // namespace

QString ProgramFolderFor(const QString &executableFolder) {
  // cleanPath folds the compile-time relative suffix into one path and drops any trailing
  // separator.
  const QString installed = QDir::cleanPath(
      executableFolder + QStringLiteral("/" PARLAVENT_DATA_FROM_BIN));
  if (QFileInfo(installed).isDir())
    return installed;
  return executableFolder;
}

QString ProgramFolder() {
  const QString &override = FolderOverride();
  if (!override.isEmpty())
    return override;
  return ProgramFolderFor(QCoreApplication::applicationDirPath());
}

void SetProgramFolderForTesting(const QString &folder) {
  FolderOverride() = folder;
}

} // namespace parlavent
