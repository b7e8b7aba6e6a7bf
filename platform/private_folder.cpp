#include "platform/private_folder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace parlavent {

namespace {

std::runtime_error Failure(const QString &what, int error) {
  return std::runtime_error((what + QStringLiteral(": ") +
                             QString::fromLocal8Bit(std::strerror(error)))
                                .toStdString());
}

// lstat with trailing separators removed, which would otherwise make it
// follow a link.
QString WithoutTrailingSeparators(const QString &path) {
  QString result = path;
  while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
    result.chop(1);
  return result;
}

// The program's folder name is held by something that is not its own
// private folder (another user's folder, a link, a file).
class FolderTaken : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

private:
  int fd_;
};

} // namespace

bool IsPrivateFolder(const QString &path) {
  if (path.isEmpty())
    return false;
  struct stat info;
  if (::lstat(QFile::encodeName(WithoutTrailingSeparators(path)).constData(),
              &info) != 0)
    return false;
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void MakePrivateFolder(const QString &path) {
  const QString folder = WithoutTrailingSeparators(path);
  const QByteArray name = QFile::encodeName(folder);
  if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
    const int error = errno;
    throw Failure(QStringLiteral("Cannot create the private folder ") + folder,
                  error);
  }
  // Opened without following a link, then checked and repaired through the
  // descriptor, so nothing can be swapped in between.
  Descriptor fd(::open(name.constData(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    const int error = errno;
    throw FolderTaken(
        Failure(QStringLiteral("The private folder ") + folder +
                    QStringLiteral(" is not a real folder (a link or a file "
                                   "is in its place)"),
                error)
            .what());
  }
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) {
    const int error = errno;
    throw Failure(QStringLiteral("Cannot check the private folder ") + folder,
                  error);
  }
  if (info.st_uid != geteuid())
    throw FolderTaken(
        (QStringLiteral("The private folder ") + folder +
         QStringLiteral(" belongs to another user (uid %1); remove it or set "
                        "TEMP to a folder of your own.")
             .arg(info.st_uid))
            .toStdString());
  if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
    const int error = errno;
    throw Failure(QStringLiteral("Cannot make the folder ") + folder +
                      QStringLiteral(" private"),
                  error);
  }
}

namespace {

// Why folder, or a folder above it, could be changed by another user, as
// OpenSSH and systemd judge it: every folder on the way must belong to root
// or to this user, and one that others may write must have the sticky bit
// (so nobody can rename what is not theirs). Empty when it is safe.
QString UnsafeAncestor(const QString &folder) {
  char resolved[PATH_MAX];
  if (!::realpath(QFile::encodeName(folder).constData(), resolved))
    return folder + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(errno));
  QByteArray path(resolved);
  for (;;) {
    struct stat info;
    if (::stat(path.constData(), &info) != 0)
      return QFile::decodeName(path) + QStringLiteral(": ") +
             QString::fromLocal8Bit(std::strerror(errno));
    const QString name = QFile::decodeName(path);
    if (info.st_uid != 0 && info.st_uid != geteuid())
      return name + QStringLiteral(" belongs to another user (uid %1)")
                        .arg(info.st_uid);
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) && !(info.st_mode & S_ISVTX))
      return name + QStringLiteral(" may be written by other users and has "
                                   "no sticky bit");
    if (path == "/")
      return {};
    const qsizetype slash = path.lastIndexOf('/');
    path = slash <= 0 ? QByteArray("/") : path.left(slash);
  }
}

// The folder that holds the program's private folder: TEMP when it names a
// folder of this user's that no other user can change, else the system
// temp folder, which must be safe in the same way.
QString TempParent() {
  const QString temp = QFile::decodeName(qgetenv("TEMP"));
  // A relative TEMP would name another folder after each change of the
  // working folder.
  if (!temp.isEmpty() && QDir::isAbsolutePath(temp) && IsPrivateFolder(temp) &&
      UnsafeAncestor(temp).isEmpty())
    return WithoutTrailingSeparators(temp);
  const QString system = WithoutTrailingSeparators(QDir::tempPath());
  if (const QString why = UnsafeAncestor(system); !why.isEmpty())
    throw std::runtime_error(
        (QStringLiteral("The temporary folder ") + system +
         QStringLiteral(" is not safe for working files, which hold the API "
                        "keys: ") +
         why +
         QStringLiteral(". Set TMPDIR to a folder of your own, for example: "
                        "mkdir -m 700 ~/tmp; export TMPDIR=~/tmp"))
            .toStdString());
  return system;
}

QString Join(const QString &parent, const QString &name) {
  return (parent == QStringLiteral("/") ? QString() : parent) +
         QLatin1Char('/') + name;
}

QString OwnName() {
  return QStringLiteral("parlavent-") + QString::number(geteuid());
}

} // namespace

QString PrivateFolder() {
  const QString folder = Join(TempParent(), OwnName());
  MakePrivateFolder(folder);
  return folder;
}

namespace {

// Removes the run folders in folder whose run has ended without cleaning up
// (killed): a run holds a lock on its folder for as long as it lives, so a
// folder whose lock can be taken has no owner left.
void RemoveAbandonedRuns(const QString &folder) {
  QDirIterator entries(
      folder, {QStringLiteral("run-*"), QStringLiteral(".new-*")},
      QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
  while (entries.hasNext()) {
    const QString run = entries.next();
    Descriptor fd(::open(QFile::encodeName(run).constData(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
      continue; // its run is alive
    QDir(run).removeRecursively();
  }
}

// The private folders that runs made when the usual one was taken.
QStringList FallbackFolders(const QString &parent) {
  QStringList folders;
  QDirIterator entries(parent, {OwnName() + QStringLiteral("-*")},
                       QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot);
  while (entries.hasNext()) {
    const QString folder = entries.next();
    if (IsPrivateFolder(folder))
      folders.append(folder);
  }
  return folders;
}

// A fresh private folder of a unique name, for when the usual one is held
// by another user or by a link: that must not stop every run.
QString FallbackFolder(const QString &parent) {
  QByteArray name = QFile::encodeName(Join(parent, OwnName())) + "-XXXXXX";
  if (!::mkdtemp(name.data()))
    throw Failure(QStringLiteral("Cannot create a private folder in ") + parent,
                  errno);
  return QFile::decodeName(name);
}

// Makes a run folder in folder and takes its lock. It is made under a
// hidden name and gets its run- name only once locked, so no other start
// ever takes a new run's folder for an abandoned one.
QString MakeLockedRunFolder(const QString &folder, int *lock) {
  QByteArray staging = QFile::encodeName(folder) + "/.new-XXXXXX";
  if (!::mkdtemp(staging.data()))
    throw Failure(QStringLiteral("Cannot create a working folder in ") + folder,
                  errno);
  Descriptor fd(::open(staging.constData(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  const QByteArray final =
      QFile::encodeName(folder) + "/run-" + staging.mid(staging.size() - 6);
  if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 ||
      ::renameat2(AT_FDCWD, staging.constData(), AT_FDCWD, final.constData(),
                  RENAME_NOREPLACE) != 0) {
    const int error = errno;
    ::rmdir(staging.constData());
    throw Failure(QStringLiteral("Cannot create a working folder in ") + folder,
                  error);
  }
  *lock = fd.release();
  return QFile::decodeName(final);
}

QString MakeRunFolder(int *lock) {
  // Another run that ends at this moment may remove the empty private
  // folder between its check and mkdtemp; then it is simply made again.
  for (int attempt = 1;; ++attempt) {
    try {
      const QString parent = TempParent();
      QString folder;
      try {
        folder = PrivateFolder();
      } catch (const FolderTaken &) {
        folder = FallbackFolder(parent);
      }
      RemoveAbandonedRuns(folder);
      for (const QString &fallback : FallbackFolders(parent)) {
        if (fallback == folder)
          continue;
        RemoveAbandonedRuns(fallback);
        ::rmdir(QFile::encodeName(fallback).constData());
      }
      return MakeLockedRunFolder(folder, lock);
    } catch (const std::runtime_error &) {
      if (attempt == 5)
        throw;
    }
  }
}

} // namespace

RunWorkspace::RunWorkspace() : path_(MakeRunFolder(&lock_)) {}

RunWorkspace::~RunWorkspace() {
  // Links inside are removed, never followed.
  QDir(path_).removeRecursively();
  ::close(lock_);
  // Left empty, the private folder goes too; rmdir leaves it when another
  // run still works in it.
  const QString parent = QFileInfo(path_).absolutePath();
  ::rmdir(QFile::encodeName(parent).constData());
}

void WritePrivateFile(const QByteArray &data, const QString &path,
                      bool executable) {
  QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
  // mkstemp creates the file with mode 0600, so it is never readable by
  // others, not even for a moment.
  Descriptor fd(::mkstemp(temporary.data()));
  if (fd.get() < 0) {
    const int error = errno;
    throw Failure(QStringLiteral("Cannot create a file beside ") + path, error);
  }
  const auto fail = [&](const QString &what) {
    const int error = errno;
    ::unlink(temporary.constData());
    return Failure(what, error);
  };
  const char *bytes = data.constData();
  qsizetype left = data.size();
  while (left > 0) {
    const ssize_t written = ::write(fd.get(), bytes, static_cast<size_t>(left));
    if (written < 0) {
      if (errno == EINTR)
        continue;
      throw fail(QStringLiteral("Cannot write ") + path);
    }
    bytes += written;
    left -= written;
  }
  if (::fchmod(fd.get(), executable ? 0700 : 0600) != 0)
    throw fail(QStringLiteral("Cannot set the mode of ") + path);
  if (::close(fd.release()) != 0)
    throw fail(QStringLiteral("Cannot write ") + path);
  // rename replaces whatever is at path (a link itself, not its target).
  if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
    throw fail(QStringLiteral("Cannot replace ") + path);
}

void RestrictToOwner(const QString &path) {
  if (::fchmodat(AT_FDCWD, QFile::encodeName(path).constData(), 0600,
                 AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    throw Failure(QStringLiteral("Cannot make ") + path +
                      QStringLiteral(" readable by its owner only"),
                  error);
  }
}

} // namespace parlavent
