#include "common/folder_walk.h"

#include "common/file_helpers.h"
#include "platform/native_path.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace parlavent {

namespace {

// Whole paths longer than the system accepts cannot be opened at all.
constexpr qsizetype PathLimit = PATH_MAX;

bool Pump(const EventPump &pump) { return !pump || pump(); }

// Subfolder names of folder (which ends with the separator), or false when
// the folder cannot be read or is gone. Links are never followed: a link to
// a folder is not a subfolder here.
bool ReadSubfolders(const QString &folder, const EventPump &pump,
                    QStringList &names, bool &stopped) {
  const QByteArray native = EncodeName(folder);
  DIR *dir = opendir(native.constData());
  if (!dir)
    return false;
  errno = 0;
  while (dirent *entry = readdir(dir)) {
    const char *raw = entry->d_name;
    if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0)
      continue;
    bool isFolder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      isFolder = lstat((native + raw).constData(), &info) == 0 &&
                 S_ISDIR(info.st_mode);
    }
    if (!isFolder)
      continue;
    if (!Pump(pump)) {
      stopped = true;
      break;
    }
    // Names are bytes: one that is no UTF-8 is kept exactly.
    names.append(DecodeName(raw));
    errno = 0;
  }
  const bool failed = errno != 0 && !stopped;
  closedir(dir);
  if (failed)
    return false;
  // The order ListFiles gives for files: a file manager's order.
  std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
    return NaturalCompare(a, b) < 0;
  });
  return true;
}

} // namespace

bool HasUnsafeChars(const QString &name) {
  for (const QChar c : name) {
    const char16_t code = c.unicode();
    if (code < 32 || (code >= 127 && code <= 159) || code == u'?' ||
        code == QChar::ReplacementCharacter)
      return true;
  }
  return false;
}

QStringList FolderTree(const QString &startFolder, const EventPump &pump) {
  QString start = startFolder;
  if (!start.endsWith(PathSeparator))
    start += PathSeparator;
  QStringList folders;
  QStringList level{start};
  bool stopped = false;
  while (!level.isEmpty() && !stopped) {
    QStringList next;
    for (const QString &folder : level) {
      if (!Pump(pump)) {
        stopped = true;
        break;
      }
      QStringList names;
      if (!ReadSubfolders(folder, pump, names, stopped))
        continue; // unreadable or gone: dropped, its files are not searched
      folders.append(folder);
      if (stopped)
        break;
      for (const QString &name : names) {
        const QString below = folder + name + PathSeparator;
        if (HasUnsafeChars(name) || below.size() >= PathLimit)
          continue;
        next.append(below);
      }
    }
    level = next;
  }
  return folders;
}

bool WalkMp3Files(const QString &chosenFolder,
                  const std::function<void(const QString &)> &add,
                  const EventPump &pump) {
  bool stopped = false;
  const QStringList folders = FolderTree(chosenFolder, [&pump, &stopped] {
    if (!Pump(pump))
      stopped = true;
    return !stopped;
  });
  if (stopped)
    return false;
  for (QString folder : folders) {
    folder.chop(1);
    for (const QString &name : ListFiles(folder, QStringLiteral("*.*"))) {
      if (name.startsWith(QLatin1Char('~')) ||
          !name.endsWith(QStringLiteral(".mp3"), Qt::CaseInsensitive))
        continue;
      if (!Pump(pump))
        return false;
      add(FixBackslashes(folder + PathSeparator + name));
    }
  }
  return true;
}

} // namespace parlavent
