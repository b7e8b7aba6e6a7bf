#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace parlavent {

// A new file that takes the place of a name only once it is whole: it is
// written beside the name under a unique hidden name (.parlavent-XXXXXX)
// and then renamed over the name. Whatever is at the name, a link too, is
// replaced itself; nothing is ever written through a link. Until commit the
// name is untouched; a file that is not committed is removed again.
class ReplacingFile {
public:
  explicit ReplacingFile(const QString &destination);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile &) = delete;
  ReplacingFile &operator=(const ReplacingFile &) = delete;

  // False (with errorString) when the file could not be made or a write
  // failed (a full disk, a size limit).
  bool ok() const { return error_.isEmpty(); }
  bool write(const char *data, qint64 size);
  bool write(const QByteArray &data) {
    return write(data.constData(), data.size());
  }
  // Copies the whole file at path.
  bool copyFrom(const QString &path);
  // Writes out what is buffered, gives the file its mode and closes it; the
  // name is still untouched.
  bool finish();
  // Checks that the name can be replaced (no folder, and no name another
  // user holds in a shared folder); no change is made.
  bool canReplace();
  // finish and canReplace if not done, then renames the file over the name.
  bool commit();
  const QString &errorString() const { return error_; }
  const QString &destination() const { return destination_; }

private:
  bool fail(const QString &what, int error);

  QString destination_;
  QByteArray temporary_;
  int fd_ = -1;
  bool finished_ = false;
  bool committed_ = false;
  QString error_;
};

// Copies each staged file over its destination, all together: every copy is
// written beside its destination first, and only when all are whole and
// every name can be replaced are they renamed in, one after the other.
// Before its new file goes in, what is at a name is kept under a hidden
// name beside it (.parlavent-XXXXXX): a second hard link, or where none can
// be made the entry itself renamed aside; a link at the name is kept as the
// link, never followed. If a rename (or keeping an entry) fails, the names
// already replaced get their older entries back, names that were free are
// freed again, and false comes with the reason, which names the file:
// nothing changed. Only when putting a name back fails as well can a
// change remain; the reason then says so for each such name, and where its
// older file is kept. On success the kept entries are removed (one that
// cannot be is left as a hidden file). A crash in the middle is not undone:
// the names already replaced hold their new files, and their older files
// stay under the hidden names.
struct StagedFile {
  QString staged;
  QString destination;
};
bool PlaceFilesTogether(const QList<StagedFile> &files, QString *reason);

} // namespace parlavent
