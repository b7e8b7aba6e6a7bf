#pragma once

#include <QString>

namespace parlavent {

// The program's private folder "parlavent-<uid>", read afresh at each call:
// inside TEMP when TEMP names a folder of this user's that no other user can
// change, else inside the system temp folder (TMPDIR or /tmp). Every folder
// above it must belong to root or this user and, when others may write it,
// have the sticky bit (as OpenSSH and systemd check); otherwise it is
// refused with a message that says how to set TMPDIR. Created with mode 0700
// and its owner checked. Returned without a trailing separator. Throws
// std::runtime_error when no safe folder can be had.
QString PrivateFolder();

// The working folder of one run (a window run, a key test, command mode):
// a new subfolder "run-XXXXXX" of the private folder, mode 0700. When the
// private folder's name is held by another user or a link, a fresh private
// folder "parlavent-<uid>-XXXXXX" beside it is used instead. The run holds
// a lock on its folder for its whole life; each new run removes the folders
// of runs that were killed (their lock is free), so files such as the API
// keys never outlive their run by more than one start.
// The tools' working files keep their fixed names inside it. Its destructor
// removes it with everything in it (and the private folder too when that is
// left empty). Throws std::runtime_error when the folder cannot be made.
class RunWorkspace {
public:
  RunWorkspace();
  ~RunWorkspace();
  RunWorkspace(const RunWorkspace &) = delete;
  RunWorkspace &operator=(const RunWorkspace &) = delete;

  const QString &path() const { return path_; }

private:
  QString path_;
  int lock_ = -1;
};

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
