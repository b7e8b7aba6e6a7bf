#pragma once

#include "engine/convert_file.h"

#include <QList>
#include <QString>
#include <QStringList>

class QTreeWidgetItem;

namespace parlavent {

// Why a file gave no complete result, in one line: the step and the reason
// ("translation failed: Not translated. Error: ..."); empty when it
// converted.
QString OutcomeReason(const ConversionOutcome &outcome);

// One file of a run that gave no complete result.
struct NotConverted {
  QString name;   // the source's file name
  QString reason; // OutcomeReason or why it did not run
};

// The final message of a run: "Done." when every file converted; else
// "2 of 4 files converted. Not converted: a.mp3: reason; b.mp3: reason."
// followed by a blank line and "Done.".
QString RunEndMessage(int converted, int total,
                      const QList<NotConverted> &failed);
// "Stopped: N of M files converted."
QString RunStoppedMessage(int converted, int total);
// Where a run put its results, for the end of its message: the folder, or
// beside the originals when they lie in several folders.
QString ResultsPlace(const QString &folder, bool besideOriginals);

// The result files a converted source has in outputFolder: its one
// "<name>_Es.mp3", or its numbered pieces; empty when none was saved.
QStringList ResultFiles(const QString &sourcePath, const QString &outputFolder,
                        const ConversionOutcome &outcome);

// What the list shows of a file's run: an icon, and the outcome in the tool
// tip and in what a screen reader reads for the item; a converted file names
// its results, and reason then holds what it lacks (the outcome's notes).
enum class FileMark { Converting, Converted, NotConverted, Stopped };
void MarkFile(QTreeWidgetItem &item, FileMark mark,
              const QString &reason = QString(),
              const QStringList &results = QStringList());
// The item as it was before any run marked it.
void UnmarkFile(QTreeWidgetItem &item);

} // namespace parlavent
