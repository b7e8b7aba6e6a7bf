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

// Creates path (whose parent must exist) as a folder of mode 0700, or takes
// an existing one of ours back to 0700. Throws std::runtime_error when path
// is a link, not a folder, or belongs to someone else.
void MakePrivateFolder(const QString &path);

// Writes data to a new file in path's folder, readable and writable (and
// with executable, runnable) by its owner only, that then replaces path. A
// link at path is replaced, never followed. Throws std::runtime_error.
void WritePrivateFile(const QByteArray &data, const QString &path,
                      bool executable);

// Makes an existing file readable and writable by its owner only (a link is
// not followed). Throws std::runtime_error when that fails.
void RestrictToOwner(const QString &path);

} // namespace parlavent
