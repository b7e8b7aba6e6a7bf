#pragma once

#include <QHash>
#include <QString>

namespace parlavent {

// The results one run has written (a window run over its list, or a batch
// of sources), so that a run never overwrites a result it made itself: two
// sources with the same name (a/talk.mp3, b/talk.mp3) into one folder give
// the same result names, and the second is not converted. A source owns
// all the names of its result (talk_Es.mp3 and talk_Es_1.mp3 ...). The
// folder is known by its identity on disk, so "out" and "./out/" are one.
class RunResults {
public:
  // The source whose results in this run took the names of resultPath
  // ("<folder>/<name>_Es.mp3"); empty when none did.
  QString writtenFrom(const QString &resultPath) const;
  // Records that source's results now have the names of resultPath.
  void add(const QString &resultPath, const QString &source);
  bool isEmpty() const { return written_.isEmpty(); }

private:
  QHash<QByteArray, QString> written_;
};

} // namespace parlavent
