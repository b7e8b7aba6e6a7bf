#include "common/settings_store.h"

#include "platform/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace parlavent {

namespace {

const QString StoreName = QStringLiteral("Parlavent");

void ThrowOnError(const QSettings &settings, const char *action) {
  switch (settings.status()) {
  case QSettings::NoError:
    return;
  case QSettings::AccessError:
    throw std::runtime_error(
        std::string("Cannot ") + action + " the settings file " +
        settings.fileName().toStdString() + " (access denied)");
  case QSettings::FormatError:
    throw std::runtime_error(
        std::string("Cannot ") + action + " the settings file " +
        settings.fileName().toStdString() + " (it is malformed)");
  }
}

bool IsLink(const QString &path) {
  struct stat info;
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 &&
         S_ISLNK(info.st_mode);
}

// The settings hold API keys: a link in the folder's or the file's place
// (as dotfile managers make) could lead them anywhere, so it is never
// written through; reading through it still works.
void RefuseLinks(const QString &folder, const QString &file) {
  if (IsLink(folder))
    throw SettingsWriteError(
        ("The settings folder " + folder +
         " is a link. Parlavent writes its settings, which hold your API "
         "keys, only into a real folder of yours: replace the link with a "
         "folder and move the files it points to into it.")
            .toStdString());
  if (IsLink(file))
    throw SettingsWriteError(
        ("The settings file " + file +
         " is a link. Parlavent writes its settings, which hold your API "
         "keys, only into a real file: replace the link with a copy of the "
         "file it points to.")
            .toStdString());
  const QFileInfo folderInfo(folder);
  if (folderInfo.exists() && !folderInfo.isDir())
    throw SettingsWriteError(("A file is in the place of the settings folder " +
                              folder +
                              ": move it away, so that Parlavent can "
                              "make the folder.")
                                 .toStdString());
}

// Writes a trial file of about the size the settings file is growing to in
// folder, and removes it again: the errno that stopped it, or 0.
int TrialWriteError(const QString &folder, qint64 bytes) {
  QByteArray name = QFile::encodeName(folder) + "/.parlavent-trial-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0)
    return errno;
  int error = 0;
  const QByteArray block(4096, '\0');
  for (qint64 left = bytes; left > 0 && error == 0;) {
    const ssize_t written = ::write(
        fd, block.constData(), size_t(std::min<qint64>(left, block.size())));
    if (written >= 0)
      left -= written;
    else if (errno != EINTR)
      error = errno;
  }
  if (error == 0 && ::fsync(fd) != 0)
    error = errno;
  ::close(fd);
  ::unlink(name.constData());
  return error;
}

// Why the store could not write file: what stands in its way, found by a
// trial write beside it, and what the user can do about it.
QString WriteFailure(const QString &folder, const QString &file, qint64 added) {
  const QString start = QStringLiteral("The settings file ") + file +
                        QStringLiteral(" cannot be written");
  if (QFileInfo(file).isDir())
    return start + QStringLiteral(": a folder is in its place; move it away.");
  const qint64 size =
      std::max<qint64>(QFileInfo(file).size() + 2 * added + 256, 4096);
  const int error = TrialWriteError(folder, size);
  const QString reason =
      error ? QStringLiteral(" (") +
                  QString::fromLocal8Bit(std::strerror(error)) +
                  QStringLiteral(")")
            : QString();
  switch (error) {
  case ENOSPC:
  case EDQUOT:
    return start + reason +
           QStringLiteral(": the disk that holds it is full. Free some space "
                          "there.");
  case EFBIG:
    return start + reason +
           QStringLiteral(": it would pass the file size limit of this "
                          "session (ulimit -f). Raise the limit.");
  case EROFS:
    return start + reason +
           QStringLiteral(": it lies on a read-only file system.");
  case EACCES:
  case EPERM:
    return start + reason + QStringLiteral(": you may not write in ") + folder +
           QStringLiteral(". Give yourself write permission there.");
  default:
    return start + reason + QLatin1Char('.');
  }
}

} // namespace

void CheckSettingsPath(const QString &file) {
  struct stat info;
  if (::stat(QFile::encodeName(file).constData(), &info) != 0 ||
      S_ISREG(info.st_mode))
    return;
  QString what;
  if (S_ISDIR(info.st_mode))
    what = QStringLiteral("a folder");
  else if (S_ISFIFO(info.st_mode))
    what = QStringLiteral("a named pipe");
  else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
    what = QStringLiteral("a device");
  else
    what = QStringLiteral("not a regular file");
  throw SettingsPathError(
      (QStringLiteral("The settings file ") + file + QStringLiteral(" is ") +
       what +
       QStringLiteral(", so no settings can be read or kept. Move it out of "
                      "the way (mv \"") +
       file + QStringLiteral("\" \"") + file +
       QStringLiteral(".old\") and start Parlavent again."))
          .toStdString());
}

void SaveSetting(const QString &application, const QString &section,
                 const QString &key, const QString &value) {
  // Checked before QSettings reads the file, which a named pipe would hold
  // up forever.
  const QString file = SettingsFilePath(application);
  CheckSettingsPath(file);
  QSettings settings(QSettings::UserScope, application, StoreName);
  const QString folder = QFileInfo(file).absolutePath();
  // The file holds API keys: its folder is closed to others before the first
  // byte is written, and the file itself is kept owner-only, also after the
  // store has written it anew.
  RefuseLinks(folder, file);
  try {
    QDir().mkpath(QFileInfo(folder).absolutePath());
    MakePrivateFolder(folder);
  } catch (const std::exception &error) {
    throw SettingsWriteError(
        ("The settings folder " + folder +
         " cannot be used: " + QString::fromLocal8Bit(error.what()))
            .toStdString());
  }
  settings.beginGroup(section);
  settings.setValue(key, value);
  settings.endGroup();
  settings.sync();
  if (settings.status() != QSettings::NoError)
    throw SettingsWriteError(
        WriteFailure(folder, file, key.size() + value.size()).toStdString());
  try {
    RestrictToOwner(file);
  } catch (const std::exception &error) {
    throw SettingsWriteError(error.what());
  }
}

QString GetSetting(const QString &application, const QString &section,
                   const QString &key, const QString &defaultValue) {
  CheckSettingsPath(SettingsFilePath(application));
  QSettings settings(QSettings::UserScope, application, StoreName);
  ThrowOnError(settings, "read");
  settings.beginGroup(section);
  if (!settings.contains(key))
    return defaultValue;
  const QVariant value = settings.value(key);
  ThrowOnError(settings, "read");
  // A hand-edited value with commas reads back as a list.
  if (value.typeId() == QMetaType::QStringList)
    return value.toStringList().join(QLatin1Char(','));
  // A value QSettings cannot decode (a broken "@Variant(...)") would read as
  // empty, and a set URL would then be called missing.
  if (!value.isValid() || !value.canConvert<QString>())
    throw std::runtime_error(
        "Cannot read the settings file " + settings.fileName().toStdString() +
        " (the value of " + key.toStdString() + " is malformed)");
  return value.toString();
}

QString SettingsFilePath(const QString &application) {
  // Where QSettings keeps it, known without opening it.
  return QStandardPaths::writableLocation(
             QStandardPaths::GenericConfigLocation) +
         QLatin1Char('/') + application + QLatin1Char('/') + StoreName +
         QStringLiteral(".conf");
}

bool RestrictSettingsFile() {
  const QString file = SettingsFilePath(SettingsApplication);
  const auto failure = [&](const QString &reason) {
    return std::runtime_error(("Cannot make the settings file " + file +
                               " readable by its owner only: " + reason)
                                  .toStdString());
  };
  // Followed when it is a link (a dotfile manager's), as every read is. The
  // mode is set on what was opened, so a link swapped in meanwhile cannot
  // steer it, and only a file of this user's own is changed: through a link
  // the file may be anybody's.
  const int fd = ::open(QFile::encodeName(file).constData(),
                        O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT)
      return false; // no settings yet
    CheckSettingsPath(file);
    throw failure(QString::fromLocal8Bit(std::strerror(error)));
  }
  struct stat info;
  int error = ::fstat(fd, &info) == 0 ? 0 : errno;
  const bool open = error == 0 && (info.st_mode & 077) != 0;
  const bool ours = error == 0 && info.st_uid == ::geteuid();
  const bool regular = error == 0 && S_ISREG(info.st_mode);
  if (regular && open && ours && ::fchmod(fd, 0600) != 0)
    error = errno;
  ::close(fd);
  if (error != 0)
    throw failure(QString::fromLocal8Bit(std::strerror(error)));
  if (!regular) {
    CheckSettingsPath(file);
    return false; // a file again by now: the next read checks it
  }
  if (open && !ours)
    throw failure(QStringLiteral(
        "it belongs to another user, so Parlavent leaves it as it is"));
  return open;
}

bool SettingToBool(const QString &text) {
  const QString word = text.trimmed();
  if (word.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
    return true;
  if (word.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0)
    return false;
  bool isNumber = false;
  const double number = QLocale::c().toDouble(word, &isNumber);
  if (isNumber)
    return number != 0;
  throw std::runtime_error("Type mismatch");
}

} // namespace parlavent
