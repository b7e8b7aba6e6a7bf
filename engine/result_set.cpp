#include "engine/result_set.h"

#include "common/file_helpers.h"
#include "engine/mp3_audio.h"
#include "platform/native_path.h"
#include "platform/replacing_file.h"

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace parlavent {

namespace {

// The first bytes of a regular file of this user's own, read without
// following a link; nothing for anything else.
std::optional<QByteArray> OwnFileHead(const QString &path, int bytes) {
  const QByteArray name = EncodeName(path);
  struct stat info;
  if (::lstat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_uid != ::geteuid())
    return std::nullopt;
  const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  QByteArray head(bytes, '\0');
  const ssize_t got = ::read(fd, head.data(), size_t(bytes));
  ::close(fd);
  head.truncate(got > 0 ? int(got) : 0);
  return head;
}

// A regular file of this user that starts as MP3 audio.
bool IsEarlierResult(const QString &path) {
  const std::optional<QByteArray> head = OwnFileHead(path, 16);
  return head && !head->isEmpty() && StartsAsMp3(*head);
}

// A regular file of this user that starts as the subtitles a conversion
// writes: "1", then a cue's times.
bool IsEarlierSubtitles(const QString &path) {
  const std::optional<QByteArray> head = OwnFileHead(path, 64);
  return head && head->startsWith("1\n") && head->contains(" --> ");
}

bool Exists(const QString &path) {
  struct stat info;
  return ::lstat(EncodeName(path).constData(), &info) == 0;
}

void RemoveIfEarlierResult(const QString &path) {
  if (IsEarlierResult(path))
    ::unlink(EncodeName(path).constData());
}

} // namespace

QString NumberedResult(const QString &outPath, int i) {
  return StripExtension(outPath) + QStringLiteral("_") + QString::number(i) +
         QStringLiteral(".") + ExtensionOf(outPath);
}

ResultSet::ResultSet(const QString &workspace, const QString &outPath,
                     int pieces)
    : workspace_(workspace), outPath_(outPath), pieces_(pieces) {}

ResultSet::~ResultSet() {
  for (int i = 1; i <= count(); ++i)
    ::unlink(EncodeName(stagedPath(i)).constData());
  for (const StagedFile &file : extra_)
    ::unlink(EncodeName(file.staged).constData());
}

void ResultSet::addFile(const QString &staged, const QString &destination) {
  extra_.append({staged, destination});
}

void ResultSet::dropOlder(const QString &destination) {
  dropped_.append(destination);
}

QString ResultSet::stagedPath(int i) const {
  return workspace_ + Sep() + QStringLiteral("result-") + QString::number(i) +
         QStringLiteral(".mp3");
}

QString ResultSet::destination(int i) const {
  return pieces_ == 0 ? outPath_ : NumberedResult(outPath_, i);
}

bool ResultSet::commit(QString *reason) {
  QList<StagedFile> files;
  for (int i = 1; i <= count(); ++i)
    files.append({stagedPath(i), destination(i)});
  files += extra_;
  if (!PlaceFilesTogether(files, reason))
    return false;
  removeOlderResults();
  return true;
}

void ResultSet::removeOlderResults() const {
  if (pieces_ > 0)
    RemoveIfEarlierResult(outPath_);
  // The numbered pieces past the new set, up to the first gap.
  for (int i = pieces_ + 1; Exists(NumberedResult(outPath_, i)); ++i)
    RemoveIfEarlierResult(NumberedResult(outPath_, i));
  for (const QString &path : dropped_)
    if (IsEarlierSubtitles(path))
      ::unlink(EncodeName(path).constData());
}

} // namespace parlavent
