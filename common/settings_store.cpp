#include "common/settings_store.h"

#include "platform/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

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
  QDir().mkpath(QFileInfo(folder).absolutePath());
  MakePrivateFolder(folder);
  settings.beginGroup(section);
  settings.setValue(key, value);
  settings.endGroup();
  settings.sync();
  ThrowOnError(settings, "write");
  RestrictToOwner(file);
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
  const QByteArray name = QFile::encodeName(file);
  // Followed when it is a link (a dotfile manager's), as every read is.
  struct stat info;
  if (::stat(name.constData(), &info) != 0)
    return false; // no settings yet
  CheckSettingsPath(file);
  if ((info.st_mode & 077) == 0)
    return false;
  if (::chmod(name.constData(), 0600) != 0)
    throw std::runtime_error(("Cannot make the settings file " + file +
                              " readable by its owner only: " +
                              QString::fromLocal8Bit(std::strerror(errno)))
                                 .toStdString());
  return true;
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
