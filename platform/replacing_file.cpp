#include "platform/replacing_file.h"

#include "platform/native_path.h"

#include <QRandomGenerator>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace parlavent {

namespace {

QString ErrorText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray FolderBytes(const QByteArray &path) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash < 0)
    return ".";
  return slash == 0 ? QByteArray("/") : path.left(slash);
}

// The umask as /proc tells it, or -1. Asking umask(2) would set it to
// something else for a moment, for every thread: a file another thread
// made just then (the settings file) would be born without its limits.
int UmaskFromProc() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return -1;
  char status[8192];
  size_t size = 0;
  while (size < sizeof status - 1) {
    const ssize_t got = ::read(fd, status + size, sizeof status - 1 - size);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    size += size_t(got);
  }
  ::close(fd);
  status[size] = '\0';
  const char *line = std::strstr(status, "\nUmask:");
  if (line == nullptr)
    return -1;
  const char *digits = line + std::strlen("\nUmask:");
  char *end = nullptr;
  const long mask = std::strtol(digits, &end, 8);
  return end == digits || mask < 0 || mask > 0777 ? -1 : int(mask);
}

// Without /proc the umask is read by setting it and back, once, while the
// program starts and no other thread runs yet.
const mode_t startUmask = [] {
  const int mask = UmaskFromProc();
  if (mask >= 0)
    return mode_t(mask);
  const mode_t old = ::umask(0);
  ::umask(old);
  return old;
}();

mode_t NewFileMode() {
  const int mask = UmaskFromProc();
  return 0666 & ~(mask >= 0 ? mode_t(mask) : startUmask);
}

} // namespace

ReplacingFile::ReplacingFile(const QString &destination)
    : destination_(destination) {
  const QByteArray folder = FolderBytes(EncodeName(destination));
  temporary_ = folder + "/.parlavent-XXXXXX";
  fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    temporary_.clear();
    fail(QStringLiteral("cannot create a file in its folder"), error);
  }
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0)
    ::close(fd_);
  if (!committed_ && !temporary_.isEmpty())
    ::unlink(temporary_.constData());
}

bool ReplacingFile::fail(const QString &what, int error) {
  if (error_.isEmpty())
    error_ = what + QStringLiteral(": ") + ErrorText(error);
  return false;
}

bool ReplacingFile::write(const char *data, qint64 size) {
  if (!ok() || fd_ < 0)
    return false;
  while (size > 0) {
    const ssize_t written = ::write(fd_, data, size_t(size));
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return fail(QStringLiteral("cannot write it"), errno);
    }
    data += written;
    size -= written;
  }
  return true;
}

bool ReplacingFile::copyFrom(const QString &path) {
  const int in = ::open(EncodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return fail(QStringLiteral("cannot read ") + path, errno);
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      const int error = errno;
      ::close(in);
      return fail(QStringLiteral("cannot read ") + path, error);
    }
    if (got == 0 || !write(buffer, got))
      break;
  }
  ::close(in);
  return ok();
}

bool ReplacingFile::finish() {
  if (finished_ || !ok())
    return ok();
  finished_ = true;
  if (::fchmod(fd_, NewFileMode()) != 0)
    return fail(QStringLiteral("cannot set its mode"), errno);
  // On disk before it takes the name, so a crash leaves the old file or the
  // new one, never an empty one.
  if (::fsync(fd_) != 0)
    return fail(QStringLiteral("cannot write it"), errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0)
    return fail(QStringLiteral("cannot write it"), errno);
  return true;
}

bool ReplacingFile::canReplace() {
  if (!ok())
    return false;
  const QByteArray name = EncodeName(destination_);
  struct stat info;
  if (::lstat(name.constData(), &info) != 0) {
    // A name the file system cannot hold is told now; otherwise nothing is
    // there yet, and the rename tells what else is wrong.
    if (errno == ENAMETOOLONG)
      return fail(QStringLiteral("the name is longer than the file system "
                                 "allows"),
                  errno);
    return true;
  }
  if (S_ISDIR(info.st_mode)) {
    error_ = QStringLiteral("a folder of that name is in its place");
    return false;
  }
  // In a shared folder with the sticky bit (as /tmp) only the owner of a
  // name may replace it, and root keeps to that as the kernel's
  // protected_regular does: another user's file there is never replaced.
  struct stat folder;
  if (info.st_uid != ::geteuid() &&
      ::stat(FolderBytes(name).constData(), &folder) == 0 &&
      (folder.st_mode & S_ISVTX) &&
      (folder.st_uid != ::geteuid() ||
       ((folder.st_mode & S_IWOTH) && info.st_uid != folder.st_uid))) {
    error_ = QStringLiteral("the name is held by %1 of another user (uid %2) "
                            "in a shared folder, so it cannot be replaced; "
                            "it was left untouched")
                 .arg(S_ISLNK(info.st_mode) ? QStringLiteral("a link")
                                            : QStringLiteral("a file"))
                 .arg(info.st_uid);
    return false;
  }
  return true;
}

bool ReplacingFile::commit() {
  if (committed_)
    return true;
  if (!finish() || !canReplace())
    return false;
  // rename replaces the name itself: a link there is replaced, its target
  // is never written.
  if (::rename(temporary_.constData(), EncodeName(destination_).constData()) !=
      0)
    return fail(QStringLiteral("cannot put it in place"), errno);
  committed_ = true;
  return true;
}

namespace {

// What was at a destination before its new file went in, so it can be put
// back. keep is empty when the name was free.
struct Kept {
  QByteArray name;
  QByteArray keep;
  // keep is a second link and the name still holds the older entry (until
  // the new file is renamed over it); else the entry was renamed to keep.
  bool linked = false;
};

QByteArray HiddenName(const QByteArray &folder) {
  static const char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  QByteArray name = folder + "/.parlavent-";
  for (int i = 0; i < 6; ++i)
    name += letters[QRandomGenerator::global()->bounded(62)];
  return name;
}

// Keeps the entry at kept->name under a hidden name beside it: a second
// link, so the name never stands empty, or where no link can be made (a
// file system without them, another user's file with protected hard links)
// the entry itself renamed aside. Neither follows a link at the name. A
// free name (nothing there, or no folder on the way to it) needs nothing.
// False with errno.
bool KeepAside(Kept *kept) {
  struct stat info;
  if (::lstat(kept->name.constData(), &info) != 0)
    return errno == ENOENT || errno == ENOTDIR;
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return false;
  }
  const QByteArray folder = FolderBytes(kept->name);
  for (int tries = 0; tries < 100; ++tries) {
    const QByteArray keep = HiddenName(folder);
    if (::linkat(AT_FDCWD, kept->name.constData(), AT_FDCWD, keep.constData(),
                 0) == 0) {
      kept->keep = keep;
      kept->linked = true;
      return true;
    }
    if (errno != EEXIST)
      break;
  }
  // A unique name of our own, which the rename then replaces.
  QByteArray keep = folder + "/.parlavent-XXXXXX";
  const int fd = ::mkostemp(keep.data(), O_CLOEXEC);
  if (fd < 0)
    return false;
  ::close(fd);
  if (::rename(kept->name.constData(), keep.constData()) != 0) {
    const int error = errno;
    ::unlink(keep.constData());
    errno = error;
    return false;
  }
  kept->keep = keep;
  kept->linked = false;
  return true;
}

// Puts the name back as it was before its new file went in (replaced: the
// new file is at the name). Empty when done, else what is left and why.
QString PutBack(const Kept &kept, bool replaced) {
  const QString name = DecodeName(kept.name);
  if (kept.keep.isEmpty()) {
    if (!replaced || ::unlink(kept.name.constData()) == 0 || errno == ENOENT)
      return {};
    const int why = errno;
    return name +
           QStringLiteral(" keeps its new file where there was none before: "
                          "it could not be removed (") +
           ErrorText(why) + QStringLiteral(")");
  }
  if (!replaced && kept.linked) {
    ::unlink(kept.keep.constData());
    return {};
  }
  if (::rename(kept.keep.constData(), kept.name.constData()) == 0)
    return {};
  const int why = errno;
  return QStringLiteral("the older ") + name +
         QStringLiteral(" could not be put back (") + ErrorText(why) +
         QStringLiteral(") and is kept as ") + DecodeName(kept.keep) +
         (replaced ? QStringLiteral("; the new file is in its place")
                   : QString());
}

} // namespace

bool PlaceFilesTogether(const QList<StagedFile> &files, QString *reason) {
  std::vector<std::unique_ptr<ReplacingFile>> copies;
  const auto failed = [&](const ReplacingFile &file) {
    *reason = QStringLiteral("cannot write ") + file.destination() +
              QStringLiteral(": ") + file.errorString();
    return false;
  };
  for (const StagedFile &file : files) {
    copies.push_back(std::make_unique<ReplacingFile>(file.destination));
    ReplacingFile &copy = *copies.back();
    if (!copy.copyFrom(file.staged) || !copy.finish())
      return failed(copy);
  }
  for (const auto &copy : copies)
    if (!copy->canReplace())
      return failed(*copy);
  std::vector<Kept> kept;
  for (const auto &copy : copies) {
    Kept entry{EncodeName(copy->destination()), {}, false};
    QString error;
    if (!KeepAside(&entry)) {
      const int why = errno;
      error = QStringLiteral("cannot write ") + copy->destination() +
              QStringLiteral(": cannot keep the older file aside until all "
                             "are in place: ") +
              ErrorText(why);
    } else if (copy->commit()) {
      kept.push_back(entry);
      continue;
    } else {
      failed(*copy);
      error = *reason;
      // The entry set aside for this name goes back (or its spare link
      // goes).
      const QString left = PutBack(entry, false);
      if (!left.isEmpty())
        error += QStringLiteral("; ") + left;
    }
    // Undo the names already replaced, the last first: an earlier name may
    // lie in a folder reached through a link that a later one replaced.
    for (auto done = kept.rbegin(); done != kept.rend(); ++done) {
      const QString left = PutBack(*done, true);
      if (!left.isEmpty())
        error += QStringLiteral("; ") + left;
    }
    *reason = error;
    return false;
  }
  for (const Kept &entry : kept)
    if (!entry.keep.isEmpty())
      ::unlink(entry.keep.constData());
  return true;
}

} // namespace parlavent
