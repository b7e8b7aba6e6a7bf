#pragma once

#include "common/progress_bar.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace parlavent {

// What the batch example takes from the main window. Every function may be
// left empty except openWithDesktop, which the window supplies.
struct BatchExampleWindow {
  // Text2's text: the output folder of every line, whatever option is set.
  QString outputFolder;
  // The file list as it is now (read again while the lines are written).
  std::function<QStringList()> listItems;
  // The recorded sample files, used when the list is empty.
  std::function<QStringList()> recordedSamples;
  // The program every line runs; the running program when empty.
  QString programPath;
  // The window's conversion options as command-line flags ("--texts"),
  // given to every line.
  QStringList options;
  ProgressBar *progressBar = nullptr;
  // Hourglass on (true) and off (false).
  std::function<void(bool)> setWaitPointer;
  // Opens a folder or file with the desktop's default application.
  std::function<void(const QString &path)> openWithDesktop;
};

// The folder of batch.sh: the shared data folder + "Zentrika/Parlavent".
QString BatchFolder();
QString BatchFilePath();

// A value in single quotes for a POSIX shell, ' written as '\''.
QByteArray ShellQuoted(const QByteArray &value);

// One line of batch.sh: program, options, source and folder, each
// shell-quoted, LF.
QByteArray BatchLine(const QString &program, const QString &source,
                     const QString &folder, const QStringList &options = {});

// The line of batch.sh for a source whose result name an earlier line's
// source already has: it converts nothing and says why on standard error.
QByteArray BatchSkipLine(const QString &source, const QString &earlier);

// batch.sh started without a terminal (from a file manager) sets this to
// its log: every line's messages go there, command mode shows no box and
// adds one record per file, and one box at the end sums the log up.
inline const char BatchLogVariable[] = "PARLAVENT_BATCH_LOG";
// The log beside batch.sh.
QString BatchLogPath();

// The lines after "#!/bin/sh" that do so; a terminal sees every message as
// before.
QByteArray BatchHeader(const QString &program, const QString &logPath);

// A file's record in the log ("Converted: <source> (results in <folder>)"
// or "Not converted: <source>"), one line.
QString BatchRecord(const QString &source, const QString &folder,
                    bool converted);

// The box at the end of such a batch, from the log's records: how many
// files were converted, which were not, where the results and the log are,
// and "Done.".
struct BatchSummary {
  QString text;
  bool allConverted = false;
};
BatchSummary SummarizeBatch(const QByteArray &log, const QString &logPath);

// Writes batch.sh (one line per listed file, or per recorded sample when the
// list is empty), then offers to show it. Reports its own failures.
void CreateAndShowBatch(const BatchExampleWindow &window);

} // namespace parlavent
