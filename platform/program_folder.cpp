#include "platform/program_folder.h"

#include <QCoreApplication>

namespace parlavent {

namespace {
QString &FolderOverride() {
  static QString folder;
  return folder;
}
} // namespace

QString ProgramFolder() {
  const QString &override = FolderOverride();
  if (!override.isEmpty())
    return override;
  return QCoreApplication::applicationDirPath();
}

void SetProgramFolderForTesting(const QString &folder) {
  FolderOverride() = folder;
}

} // namespace parlavent
