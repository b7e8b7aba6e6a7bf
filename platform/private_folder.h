#pragma once

#include <QString>

namespace parlavent {

// The workspace folder, read afresh at each call: TEMP when it is set and
// names a folder owned by this user that no other user can write; otherwise
// a private folder "parlavent-<uid>" in the system temp folder, created with
// mode 0700 and its owner checked. Returned without a trailing separator.
// Throws std::runtime_error when no safe folder can be had.
QString WorkspaceFolder();

// True when path is a real folder (not a link) owned by this user that
// neither group nor others can write.
bool IsPrivateFolder(const QString &path);

} // namespace parlavent
