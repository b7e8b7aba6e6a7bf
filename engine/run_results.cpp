/*
 * Keys the results a run has written by their folder's identity on disk plus the result's name
 * without its extension, so add and writtenFrom agree for any spelling of one folder; both go
 * through KeyOf into one hash.
 */
#include "engine/run_results.h"

#include "common/file_helpers.h"
#include "platform/native_path.h"

#include <QDir>
#include <sys/stat.h>

namespace parlavent {

namespace {

// The folder by device and inode, and the result's name without ".mp3".
QByteArray KeyOf(const QString &resultPath) {
  const QString folder = FolderOf(resultPath);
  const QByteArray name = EncodeName(StripExtension(FileNameOf(resultPath)));
  struct stat info;
  if (::stat(EncodeName(folder.isEmpty() ? QStringLiteral(".") : folder)
                 .constData(),
             &info) == 0)
    return QByteArray::number(qulonglong(info.st_dev)) + ':' +
           QByteArray::number(qulonglong(info.st_ino)) + '/' + name;
  // When stat fails, the key uses the folder's cleaned absolute path instead.
  return EncodeName(QDir::cleanPath(QDir::current().absoluteFilePath(folder))) +
         '/' + name;
}

} // namespace

QString RunResults::writtenFrom(const QString &resultPath) const {
  return written_.value(KeyOf(resultPath));
}

void RunResults::add(const QString &resultPath, const QString &source) {
  written_.insert(KeyOf(resultPath), source);
}

} // namespace parlavent
