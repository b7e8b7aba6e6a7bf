#include "common/settings_store.h"

#include "platform/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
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

void SaveSetting(const QString &application, const QString &section,
                 const QString &key, const QString &value) {
  QSettings settings(QSettings::UserScope, application, StoreName);
  const QString file = settings.fileName();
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
  return QSettings(QSettings::UserScope, application, StoreName).fileName();
}

bool RestrictSettingsFile() {
  const QString file = SettingsFilePath(SettingsApplication);
  const QByteArray name = QFile::encodeName(file);
  // Followed when it is a link (a dotfile manager's), as every read is.
  struct stat info;
  if (::stat(name.constData(), &info) != 0)
    return false; // no settings yet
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
