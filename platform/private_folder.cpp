#include "platform/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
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
    throw Failure(QStringLiteral("The private folder ") + folder +
                      QStringLiteral(" is not a real folder (a link or a file "
                                     "is in its place)"),
                  error);
  }
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) {
    const int error = errno;
    throw Failure(QStringLiteral("Cannot check the private folder ") + folder,
                  error);
  }
  if (info.st_uid != geteuid())
    throw std::runtime_error(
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

QString PrivateFolder() {
  const QString temp = QFile::decodeName(qgetenv("TEMP"));
  // A relative TEMP would name another folder after each change of the
  // working folder.
  const QString parent =
      !temp.isEmpty() && QDir::isAbsolutePath(temp) && IsPrivateFolder(temp)
          ? WithoutTrailingSeparators(temp)
          : WithoutTrailingSeparators(QDir::tempPath());
  const QString folder = (parent == QStringLiteral("/") ? QString() : parent) +
                         QStringLiteral("/parlavent-") +
                         QString::number(geteuid());
  MakePrivateFolder(folder);
  return folder;
}

namespace {

// The open runs, oldest first; the last one is the current one.
QStringList &OpenRuns() {
  static QStringList runs;
  return runs;
}

QString MakeRunFolder() {
  // Another run that ends at this moment may remove the empty private
  // folder between its check and mkdtemp; then it is simply made again.
  for (int attempt = 1;; ++attempt) {
    try {
      const QString folder = PrivateFolder();
      QByteArray name = QFile::encodeName(folder) + "/run-XXXXXX";
      if (!::mkdtemp(name.data()))
        throw Failure(QStringLiteral("Cannot create a working folder in ") +
                          folder,
                      errno);
      return QFile::decodeName(name);
    } catch (const std::runtime_error &) {
      if (attempt == 5)
        throw;
    }
  }
}

} // namespace

RunWorkspace::RunWorkspace() : path_(MakeRunFolder()) {
  OpenRuns().append(path_);
}

RunWorkspace::~RunWorkspace() {
  OpenRuns().removeOne(path_);
  // Links inside are removed, never followed.
  QDir(path_).removeRecursively();
  // Left empty, the private folder goes too; rmdir leaves it when another
  // run still works in it.
  const QString parent = QFileInfo(path_).absolutePath();
  ::rmdir(QFile::encodeName(parent).constData());
}

void RemoveOpenRunFolders() {
  for (const QString &path : OpenRuns()) {
    QDir(path).removeRecursively();
    ::rmdir(QFile::encodeName(QFileInfo(path).absolutePath()).constData());
  }
}

QString WorkspaceFolder() {
  if (OpenRuns().isEmpty())
    throw std::runtime_error(
        "No working folder is open for this run; nothing was written.");
  return OpenRuns().last();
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
