#pragma once

#include <QString>
#include <functional>

namespace parlavent {

// Settings written from the windows. A value that cannot be stored never
// ends the program: the first failure shows one box that says why and what
// to do; later failures stay quiet until a value has been stored again.

// Stores one value under the program's section; false when it could not be.
bool StoreWindowSetting(const QString &key, const QString &value);

// Runs a write of the settings store (such as the sample record) the same
// way; false when it failed. Other errors pass to the caller.
bool StoreFromWindow(const std::function<void()> &write);

// The box's first lines; the reason follows them.
inline const QString SettingsNotSavedText = QStringLiteral(
    "Parlavent cannot save its settings. What you change now is used until "
    "Parlavent is closed, but it is not kept.");

} // namespace parlavent
