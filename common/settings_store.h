#pragma once

#include <QString>

namespace parlavent {

inline const QString SettingsApplication = QStringLiteral("Zentrika");
inline const QString SettingsSection = QStringLiteral("Parlavent");

// Per-user text values under application, section and key (QSettings,
// organisation = application, one group per section). The backing file is
// readable by its owner only, since it holds API keys. Throws
// std::runtime_error when the store cannot be read or written.
void SaveSetting(const QString &application, const QString &section,
                 const QString &key, const QString &value);
QString GetSetting(const QString &application, const QString &section,
                   const QString &key, const QString &defaultValue);

// The file that holds application's settings, whether or not it exists.
QString SettingsFilePath(const QString &application);

// A settings file that group or others may read or write is set back to
// owner read and write (0600). Returns true when it had to be changed;
// throws std::runtime_error when it cannot be. A missing file is fine.
bool RestrictSettingsFile();

// "True"/"False" (any letter case) or a number (0 is false). Throws
// std::runtime_error ("Type mismatch") for anything else.
bool SettingToBool(const QString &text);

} // namespace parlavent
