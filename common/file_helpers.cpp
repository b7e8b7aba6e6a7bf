#include "common/file_helpers.h"

#include "platform/native_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace parlavent {

namespace {

bool HasWildcard(const QString &text) {
  return text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?'));
}

// Only * and ? are wildcards; brackets and the like are plain characters in
// file names.
QRegularExpression WildcardPattern(const QString &pattern) {
  // "*.*" means every file, names without a dot included.
  if (pattern == QStringLiteral("*.*"))
    return QRegularExpression(QStringLiteral("\\A.*\\z"),
                              QRegularExpression::DotMatchesEverythingOption);
  QString expression = QStringLiteral("\\A");
  for (const QChar c : pattern) {
    if (c == QLatin1Char('*'))
      expression += QStringLiteral(".*");
    else if (c == QLatin1Char('?'))
      expression += QLatin1Char('.');
    else
      expression += QRegularExpression::escape(QString(c));
  }
  expression += QStringLiteral("\\z");
  return QRegularExpression(expression,
                            QRegularExpression::DotMatchesEverythingOption);
}

// Files (never folders) of a folder, hidden ones and links included, whose
// names match the pattern.
QStringList MatchingFiles(const QString &folder, const QString &pattern) {
  // Read as bytes: Qt's own listing leaves out names that are no UTF-8.
  const QByteArray native =
      folder.isEmpty() ? QByteArray(".") : EncodeName(folder);
  const QRegularExpression wildcard = WildcardPattern(pattern);
  QStringList matches;
  DIR *dir = ::opendir(native.constData());
  if (!dir)
    return matches;
  const QByteArray prefix = native.endsWith('/') ? native : native + '/';
  while (const dirent *entry = ::readdir(dir)) {
    const char *raw = entry->d_name;
    if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0)
      continue;
    // Folders, and links to folders, are no files.
    struct stat info;
    if (::stat((prefix + raw).constData(), &info) == 0 && S_ISDIR(info.st_mode))
      continue;
    const QString name = DecodeName(raw);
    // The pattern is matched on the name's text (a byte that is no UTF-8
    // counts as one character), since the matcher takes valid text only.
    if (wildcard.match(QString::fromUtf8(name.toUtf8())).hasMatch())
      matches.append(name);
  }
  ::closedir(dir);
  return matches;
}

bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

} // namespace

// Runs of digits compare by value, the rest without regard to letter case,
// so "piece_2" comes before "piece_10".
int NaturalCompare(const QString &a, const QString &b) {
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a.at(i)) && IsDigit(b.at(j))) {
      qsizetype iEnd = i, jEnd = j;
      while (iEnd < a.size() && IsDigit(a.at(iEnd)))
        ++iEnd;
      while (jEnd < b.size() && IsDigit(b.at(jEnd)))
        ++jEnd;
      qsizetype iStart = i, jStart = j;
      while (iStart + 1 < iEnd && a.at(iStart) == QLatin1Char('0'))
        ++iStart;
      while (jStart + 1 < jEnd && b.at(jStart) == QLatin1Char('0'))
        ++jStart;
      const qsizetype aDigits = iEnd - iStart, bDigits = jEnd - jStart;
      if (aDigits != bDigits)
        return aDigits < bDigits ? -1 : 1;
      const int byValue = QStringView(a)
                              .mid(iStart, aDigits)
                              .compare(QStringView(b).mid(jStart, bDigits));
      if (byValue != 0)
        return byValue;
      i = iEnd;
      j = jEnd;
      continue;
    }
    const int byChar = QString::compare(QString(a.at(i)), QString(b.at(j)),
                                        Qt::CaseInsensitive);
    if (byChar != 0)
      return byChar;
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size())
    return i < a.size() ? 1 : -1;
  // Equal by value ("a01", "a1", "A1"): keep a fixed order all the same.
  return a.compare(b);
}

QString FileNameOf(const QString &path) {
  return path.mid(path.lastIndexOf(PathSeparator) + 1);
}

QString FolderOf(const QString &path) {
  return path.left(path.lastIndexOf(PathSeparator) + 1);
}

QString StripExtension(const QString &path) {
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  return dot >= 1 ? path.left(dot) : path;
}

QString ExtensionOf(const QString &path) {
  return path.mid(path.lastIndexOf(QLatin1Char('.')) + 1);
}

QString FixBackslashes(const QString &path) {
  const auto halvePairs = [](QStringView text) {
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
      if (text.at(i) == PathSeparator && i + 1 < text.size() &&
          text.at(i + 1) == PathSeparator) {
        result.append(PathSeparator);
        i += 2;
      } else {
        result.append(text.at(i));
        ++i;
      }
    }
    return result;
  };
  // A network path (two leading separators; a single one is an absolute
  // path here, as a drive letter is on Windows) keeps exactly two.
  if (!path.startsWith(QString(2, PathSeparator)))
    return halvePairs(path);
  qsizetype rest = 0;
  while (rest < path.size() && path.at(rest) == PathSeparator)
    ++rest;
  return QString(2, PathSeparator) + halvePairs(QStringView(path).mid(rest));
}

QString SecondsToMinSec(const QString &seconds) {
  const qlonglong total = seconds.trimmed().toLongLong();
  return QString::number(total / 60) + QLatin1Char('.') +
         QString::number(total % 60);
}

namespace {

// stat of a name given as bytes, so a name that is no UTF-8 is found too.
bool StatOf(const QString &path, struct stat &info) {
  return !path.isEmpty() && ::stat(EncodeName(path).constData(), &info) == 0;
}

} // namespace

bool FileExists(const QString &path) {
  struct stat info;
  return StatOf(path, info);
}

bool FileOpenable(const QString &path) {
  // Opening with no access rights needs no read permission, only that the
  // path names an existing file; a stat of the path tells the same.
  struct stat info;
  return StatOf(path, info) && S_ISREG(info.st_mode);
}

bool IsFolder(const QString &path) {
  struct stat info;
  return StatOf(path, info) && S_ISDIR(info.st_mode);
}

qint64 FileSizeOrZero(const QString &path) {
  struct stat info;
  if (!StatOf(path, info))
    return 0;
  return S_ISDIR(info.st_mode) ? 0 : qint64(info.st_size);
}

void DeleteFiles(const QString &pathOrPattern) {
  if (pathOrPattern.isEmpty())
    return;
  const QString folder = FolderOf(pathOrPattern);
  const QString last = FileNameOf(pathOrPattern);
  QStringList names;
  if (HasWildcard(last))
    names = MatchingFiles(folder, last);
  else if (!last.isEmpty())
    names.append(last);
  for (const QString &name : names) {
    const QString path = folder + name;
    const QFileInfo info(path);
    // Folders stay, and so do links to folders; a link to a file is removed
    // itself, never what it points to.
    if (info.isDir())
      continue;
    ::unlink(EncodeName(path).constData());
  }
}

QStringList ListFiles(const QString &folder, const QString &pattern) {
  QString base = folder;
  if (!base.endsWith(PathSeparator))
    base += PathSeparator;
  QStringList names;
  for (const QString &name : MatchingFiles(base, pattern))
    if (FileOpenable(base + name))
      names.append(name);
  std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
    return NaturalCompare(a, b) < 0;
  });
  return names;
}

QString SpecialFolderPath(int folderId) {
  switch (folderId) {
  case 0:
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  case 35:
    return QStandardPaths::writableLocation(
        QStandardPaths::GenericDataLocation);
  default:
    return QString();
  }
}

} // namespace parlavent
