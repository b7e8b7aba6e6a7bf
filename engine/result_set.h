#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "platform/replacing_file.h"

namespace parlavent {

// The result files of one recording. Each piece's speech waits in the run
// folder until every piece has its speech; then all are put in place
// together (PlaceFilesTogether), so a stop or a failure never leaves new
// and older pieces side by side: either every new file replaces the older
// set, or nothing changes. Older results of the same source that the new
// set does not replace (talk_Es_13.mp3 when there are now 12 pieces, the
// one-piece talk_Es.mp3 when there are now pieces, or the other way round)
// are removed after the commit, but only files that are plainly an earlier
// result: a regular file of this user holding MP3 audio. Links, folders,
// other users' files and anything else stay as they are.
class ResultSet {
public:
  // outPath: "<folder>/<name>_Es.mp3". pieces: 0 for the one-piece result,
  // else the number of numbered pieces.
  ResultSet(const QString &workspace, const QString &outPath, int pieces);
  // The staged files go.
  ~ResultSet();
  ResultSet(const ResultSet &) = delete;
  ResultSet &operator=(const ResultSet &) = delete;

  int count() const { return pieces_ == 0 ? 1 : pieces_; }
  // Piece i counts from 1.
  QString stagedPath(int i) const;
  QString destination(int i) const;

  // Puts every staged file in place; false with the reason (then no result
  // changed, unless putting one back failed as well, which the reason
  // tells).
  bool commit(QString *reason);

  // A file that goes in place with the speech (the texts beside it),
  // written to staged in the workspace first; removed with the others when
  // nothing is committed.
  void addFile(const QString &staged, const QString &destination);
  // Older subtitles the new set has no file for: removed after the commit
  // when they are plainly an earlier result (a regular file of this user
  // that starts as SubRip cues), so no older subtitles stay beside newer
  // texts; anything else there stays as it is.
  void dropOlder(const QString &destination);

private:
  void removeOlderResults() const;

  QString workspace_;
  QString outPath_;
  int pieces_;
  QList<StagedFile> extra_;
  QStringList dropped_;
};

// The name of numbered piece i of outPath: "<folder>/<name>_Es_<i>.mp3".
QString NumberedResult(const QString &outPath, int i);

} // namespace parlavent
