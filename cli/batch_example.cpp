/*
 * Writes a shell script, batch.sh, that runs the program once per source file into one output
 * folder, and sums up the log such a script leaves. CreateAndShowBatch reads the window's settings
 * and items, creates the folders and deletes any earlier script. It then writes into a work file
 * the shebang, BatchHeader and one BatchLine or BatchSkipLine per source, renames that file into
 * place and offers to open it. BatchRecord and SummarizeBatch share the Converted and Not
 * converted tags: the record lines in the log are parsed back by those tags into the final box's
 * text.
 */
#include "cli/batch_example.h"

#include "common/error_report.h"
#include "common/file_helpers.h"
#include "common/shown_text.h"
#include "platform/message_service.h"
#include "platform/native_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace parlavent {

namespace {

// SummarizeBatch finds these tags by exact prefix, and the results tag by its last occurrence, so
// they must match what BatchRecord writes.
const QString MakerName = QStringLiteral("Zentrika");
const QString ProductName = QStringLiteral("Parlavent");
const QString BatchName = QStringLiteral("batch.sh");
const QString WorkName = QStringLiteral("batch.txt");
const QString LogName = QStringLiteral("batch.log");
const QString ConvertedTag = QStringLiteral("Converted: ");
const QString NotConvertedTag = QStringLiteral("Not converted: ");
const QString ResultsTag = QStringLiteral(" (results in ");
// Not converted files named in the summary; more are counted.
constexpr int SummaryListed = 10;

// "Exists" here means a folder or a file under that name, so a file in the
// way is left alone (and the later steps report what then fails).
void MakeFolderIfMissing(const QString &path) {
  // An empty path, such as an output folder never set, is skipped. mkpath also creates any missing
  // parents.
  if (path.isEmpty() || QFileInfo::exists(path))
    return;
  if (!QDir().mkpath(path))
    throw std::runtime_error(
        ("Cannot create the folder " + path).toLocal8Bit().toStdString());
}

// Opens, appends and closes on every call; a short write throws just as a failed open does.
void AppendLine(const QString &path, const QByteArray &line) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append) ||
      file.write(line) != line.size())
    throw std::runtime_error(
        ("Cannot write " + path + ": " + file.errorString())
            .toLocal8Bit()
            .toStdString());
}

// The work file becomes the batch file in one step, runnable by its owner
// and readable by everyone like any script.
void MoveIntoPlace(const QString &work, const QString &batch) {
  // Mode 0755 is set before the rename, so batch.sh is executable from the moment it appears.
  QFile::setPermissions(work,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                            QFileDevice::ExeOther);
  // Work and batch files lie in the same folder, so rename replaces any existing batch.sh in a
  // single step.
  if (std::rename(QFile::encodeName(work).constData(),
                  QFile::encodeName(batch).constData()) != 0)
    throw std::runtime_error(("Cannot write " + batch + ": ").toStdString() +
                             std::strerror(errno));
}

QString Join(const QString &folder, const QString &name) {
  return folder + PathSeparator + name;
}

} // namespace

QString BatchFolder() {
  // The maker folder, then the product folder, under the special folder numbered 35.
  return Join(Join(SpecialFolderPath(35), MakerName), ProductName);
}

QString BatchFilePath() { return Join(BatchFolder(), BatchName); }

QString BatchLogPath() { return Join(BatchFolder(), LogName); }

// The log path appears twice: unquoted in a comment line, with newlines made '?' so the comment
// stays one line, and quoted for the variable. Only when none of stdin, stdout or stderr is a
// terminal does the script empty the log, send all later output to it, and run the program with
// --batch-summary on exit.
QByteArray BatchHeader(const QString &program, const QString &logPath) {
  const QByteArray log = ShellQuoted(EncodeName(logPath));
  return "# Started without a terminal (from a file manager): the messages of\n"
         "# every file go to " +
         EncodeName(logPath).replace('\n', '?') +
         ",\n"
         "# and one box at the end sums them up.\n"
         "if ! [ -t 0 ] && ! [ -t 1 ] && ! [ -t 2 ]; then\n"
         "  PARLAVENT_BATCH_LOG=" +
         log +
         "\n"
         "  export PARLAVENT_BATCH_LOG\n"
         "  : > \"$PARLAVENT_BATCH_LOG\"\n"
         "  exec >> \"$PARLAVENT_BATCH_LOG\" 2>&1\n"
         "  parlavent_summary() { " +
         ShellQuoted(EncodeName(program)) +
         " --batch-summary; }\n"
         "  trap parlavent_summary EXIT\n"
         "fi\n";
}

QString BatchRecord(const QString &source, const QString &folder,
                    bool converted) {
  // One line whatever the names hold.
  const QString name = ShownText(source, 4096);
  if (!converted)
    return NotConvertedTag + name;
  // A converted record reads, for example, "Converted: a.mp3 (results in /out)".
  return ConvertedTag + name + ResultsTag + ShownText(folder, 4096) +
         QLatin1Char(')');
}

BatchSummary SummarizeBatch(const QByteArray &log, const QString &logPath) {
  int converted = 0;
  QStringList failed;
  QStringList folders;
  for (const QByteArray &raw : log.split('\n')) {
    const QString line = QString::fromUtf8(raw);
    if (line.startsWith(ConvertedTag)) {
      ++converted;
      const qsizetype at = line.lastIndexOf(ResultsTag);
      // Takes the text after the last " (results in " and drops one closing ')', so a ')' in the
      // source name does not cut the folder short; each folder is kept once.
      QString folder = at < 0 ? QString() : line.mid(at + ResultsTag.size());
      if (folder.endsWith(QLatin1Char(')')))
        folder.chop(1);
      if (!folders.contains(folder))
        folders.append(folder);
    } else if (line.startsWith(NotConvertedTag)) {
      // Only the file name of a failed source is kept.
      failed.append(FileNameOf(line.mid(NotConvertedTag.size())));
    }
  }
  const int total = converted + int(failed.size());
  BatchSummary summary;
  // A log with no records does not count as all converted. For example, 3 converted and 2 not
  // converted give "3 of 5 files converted. Not converted: x; y."
  summary.allConverted = total > 0 && failed.isEmpty();
  QString text = QStringLiteral("batch.sh has finished: %1 of %2 files "
                                "converted.")
                     .arg(converted)
                     .arg(total);
  if (!failed.isEmpty()) {
    text += QStringLiteral(" Not converted: ") +
            failed.mid(0, SummaryListed).join(QStringLiteral("; "));
    if (failed.size() > SummaryListed)
      text +=
          QStringLiteral("; and %1 more").arg(failed.size() - SummaryListed);
    text += QLatin1Char('.');
  }
  // The folder is named only when every converted record points to the same, non-empty folder.
  if (folders.size() == 1 && !folders.first().isEmpty())
    text += QStringLiteral(" The results are in the folder ") +
            folders.first() + QLatin1Char('.');
  text += QStringLiteral(" The messages of every file are in ") + logPath +
          QLatin1Char('.');
  summary.text = text + QStringLiteral("\r\n\r\nDone.");
  return summary;
}

// Wraps the value in single quotes and turns each ' into '\'' (close, escaped quote, reopen), so
// it's becomes 'it'\''s'.
QByteArray ShellQuoted(const QByteArray &value) {
  QByteArray quoted = "'";
  for (const char c : value) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

QByteArray BatchLine(const QString &program, const QString &source,
                     const QString &folder, const QStringList &options) {
  // Names are bytes on this system: encode them as the file system does, so
  // every name reaches the program exactly.
  QByteArray line = ShellQuoted(EncodeName(program)) + ' ';
  for (const QString &option : options)
    line += option.toUtf8() + ' ';
  return line + ShellQuoted(EncodeName(source)) + ' ' +
         ShellQuoted(EncodeName(folder)) + '\n';
}

QByteArray BatchSkipLine(const QString &source, const QString &earlier) {
  // Prints the reason to stderr and, when the log variable is set, also writes a Not converted
  // record, so the summary counts the skipped file.
  return "echo " +
         ShellQuoted("parlavent: " + EncodeName(source) +
                     ": not converted: its result would overwrite the one "
                     "made above from " +
                     EncodeName(earlier) + "; convert it into another folder") +
         " >&2; [ -z \"$PARLAVENT_BATCH_LOG\" ] || echo " +
         ShellQuoted(BatchRecord(source, QString(), false).toUtf8()) + "\n";
}

void CreateAndShowBatch(const BatchExampleWindow &window) {
  ErrorReporter report(QStringLiteral("CommandLine"),
                       QStringLiteral("CreateAndShowBatch"));
  // With no program path given, the running executable is used.
  const QString program = window.programPath.isEmpty()
                              ? QCoreApplication::applicationFilePath()
                              : window.programPath;
  ProgressBar *bar = window.progressBar;
  QString outputFolder;
  QString batchFolder;
  QString batchFile;
  QString workFile;
  QStringList items;

  report.step(1, [&] {
    if (window.setWaitPointer)
      window.setWaitPointer(true);
  });
  report.step(2, [&] { outputFolder = window.outputFolder; });
  report.step(3, [&] {
    batchFolder = BatchFolder();
    batchFile = Join(batchFolder, BatchName);
    workFile = Join(batchFolder, WorkName);
  });
  report.step(4, [&] {
    MakeFolderIfMissing(Join(SpecialFolderPath(35), MakerName));
    MakeFolderIfMissing(batchFolder);
    MakeFolderIfMissing(outputFolder);
  });
  report.step(5, [&] {
    if (window.listItems)
      items = window.listItems();
  });

  // The old files go first, so a click never adds to an earlier batch file
  // and a click that writes nothing leaves none.
  auto startAfresh = [&] {
    // DeleteFiles on both names makes each click start from nothing.
    DeleteFiles(batchFile);
    DeleteFiles(workFile);
  };
  auto shebang = [&] {
    // The shebang and header are written only while no work file exists, that is before the first
    // line, so a click with no lines leaves no work file at all.
    if (!FileExists(workFile))
      AppendLine(workFile,
                 "#!/bin/sh\n" + BatchHeader(program, BatchLogPath()));
  };

  // Every line writes into the one folder: a second source of the same
  // name would overwrite the first one's result, so its line only says so.
  QHash<QString, QString> resultNames;
  const auto lineFor = [&](const QString &source) {
    // Sources are keyed by file name without extension, so a/talk.mp3 and b/talk.wav clash; the
    // first one gets a real line, the later one a skip line.
    const QString name = StripExtension(FileNameOf(source));
    const QString earlier = resultNames.value(name);
    if (!earlier.isEmpty())
      return BatchSkipLine(source, earlier);
    resultNames.insert(name, source);
    return BatchLine(program, source, outputFolder, window.options);
  };

  if (!items.isEmpty()) {
    report.step(6, [&] { startAfresh(); });
    report.step(7, [&] {
      // Progress runs in items.size()+1 parts and ends at 100: with 3 items it shows 25, then 50,
      // 75 and 100.
      if (bar)
        bar->setValue(100.0 * 1 / (items.size() + 1));
    });
    for (qsizetype i = 0; i < items.size(); ++i) {
      report.step(8, [&] {
        const QString source = items.at(i);
        if (bar)
          bar->setValue(100.0 * double(i + 2) / double(items.size() + 1));
        shebang();
        AppendLine(workFile, lineFor(source));
      });
    }
  } else {
    // With no listed items, the recorded samples are used instead, with no progress shown.
    QStringList samples;
    report.step(10, [&] {
      if (window.recordedSamples)
        samples = window.recordedSamples();
    });
    report.step(11, [&] { startAfresh(); });
    for (const QString &sample : samples) {
      report.step(12, [&] {
        shebang();
        AppendLine(workFile, lineFor(sample));
      });
    }
  }

  report.step(13, [&] {
    // The rename happens only when something was written; otherwise no batch.sh is left.
    if (FileExists(workFile))
      MoveIntoPlace(workFile, batchFile);
  });
  report.step(14, [&] {
    if (window.setWaitPointer)
      window.setWaitPointer(false);
    if (bar) {
      bar->setValue(0);
      bar->setText(QStringLiteral("Progress Bar"));
    }
  });

  bool written = false;
  // Whether a batch file exists after the move decides between offering to open it and telling the
  // user to add files.
  report.step(15, [&] { written = FileExists(batchFile); });
  if (written) {
    report.step(16, [&] {
      if (!AskYesNo(QStringLiteral(
              "Once you get this software running through this interface "
              "successfully you can start using it by command line. Please "
              "see batch.sh for an example.\r\nWould you like to see batch "
              "file now?")))
        return;
      if (window.openWithDesktop) {
        // The folder is opened first, then the file itself.
        window.openWithDesktop(batchFolder);
        window.openWithDesktop(FixBackslashes(batchFile));
      }
    });
  } else {
    report.step(17, [&] {
      ShowMessage(QStringLiteral("No files added. Please add files first."));
    });
  }
}

} // namespace parlavent
