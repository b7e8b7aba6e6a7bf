#pragma once

#include <QString>
#include <stdexcept>

namespace parlavent {

// A value that could not be stored. what() says why in words a user can act
// on (a link or a file in the folder's place, a full disk, no permission).
class SettingsWriteError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

inline const QString SettingsApplication = QStringLiteral("Zentrika");
inline const QString SettingsSection = QStringLiteral("Parlavent");

// Per-user text values under application, section and key (QSettings,
// organisation = application, one group per section). The backing file is
// readable by its owner only, since it holds API keys. Throws
// std::runtime_error when the store cannot be read, SettingsWriteError when
// it cannot be written. A settings folder or file that is a link is never
// written through.
void SaveSetting(const QString &application, const QString &section,
                 const QString &key, const QString &value);
QString GetSetting(const QString &application, const QString &section,
                   const QString &key, const QString &defaultValue);

// The file that holds application's settings, whether or not it exists.
QString SettingsFilePath(const QString &application);

// Something other than a file at the settings path (a folder, a named pipe,
// a device): reading it would fail, or wait forever. Its message says what
// is there and how to clear it.
// A write error too, so a window that tells of failed writes tells of this.
class SettingsPathError : public SettingsWriteError {
public:
  using SettingsWriteError::SettingsWriteError;
};

// Throws SettingsPathError when the settings path (a link followed) holds
// anything but a file; a missing file is fine. Every read and write checks
// first.
void CheckSettingsPath(const QString &file);

// A settings file that group or others may read or write is set back to
// owner read and write (0600). Returns true when it had to be changed;
// throws std::runtime_error when it cannot be or when the file (reached
// through a link) belongs to another user, and SettingsPathError when no
// file is at the path. A missing file is fine.
bool RestrictSettingsFile();

// "True"/"False" (any letter case) or a number (0 is false). Throws
// std::runtime_error ("Type mismatch") for anything else.
bool SettingToBool(const QString &text);

} // namespace parlavent
