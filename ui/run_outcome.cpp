/*
 * Turns a conversion's outcome into what the user sees: a one-line failure reason, the end-of-run
 * and stopped messages, the result files a source produced, and the icon, tool tip and accessible
 * text on that file's list row. OutcomeReason and ResultFiles derive the facts, and MarkFile shows
 * them on one row. UnmarkFile resets a row to its plain path. Every reason shown passes through
 * OneLine first.
 */
#include "ui/run_outcome.h"

#include "common/file_helpers.h"
#include "common/shown_text.h"
#include "engine/result_set.h"
#include "ui/file_list.h"
#include "ui/window_fit.h"

#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRegularExpression>
#include <QTreeWidgetItem>

namespace parlavent {

namespace {

// A reason in a tool tip or a box stays readable: one line, not endless.
constexpr qsizetype ReasonLimit = 300;
// More failures than this are counted, not listed, in the final message.
constexpr int ListedLimit = 10;

// Line breaks, together with the spaces around them, collapse into one space, so a multi-line tool
// error reads as one line.
QString OneLine(QString text) {
  text.replace(QRegularExpression(QStringLiteral("\\s*[\\r\\n]+\\s*")),
               QStringLiteral(" "));
  text = text.trimmed();
  // The middle goes: a reason ends with the system's own words ("File name
  // too long"), which say the most.
  if (text.size() > ReasonLimit) {
    // Example: a 500-character reason keeps its first 148 characters, then "...", then its last
    // 148, which makes 299 in all.
    const qsizetype half = (ReasonLimit - 3) / 2;
    text = text.left(half) + QStringLiteral("...") + text.right(half);
  }
  return text;
}

// Drawn rather than taken from an icon theme, so every desktop (and a dark
// scheme) shows the same clear marks.
constexpr int MarkSize = 16;

QIcon MarkIcon(FileMark mark) {
  constexpr int Size = MarkSize;
  QPixmap pixmap(Size, Size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill;
  switch (mark) {
  case FileMark::Converting:
    fill = QColor(0x1c, 0x71, 0xd8);
    break;
  case FileMark::Converted:
    fill = QColor(0x26, 0xa2, 0x69);
    break;
  case FileMark::NotConverted:
    fill = QColor(0xc0, 0x1c, 0x28);
    break;
  case FileMark::Stopped:
    fill = QColor(0x86, 0x5e, 0x3c);
    break;
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  // The disc is inset half a pixel, so the antialiased edge stays inside the 16-pixel square.
  painter.drawEllipse(QRectF(0.5, 0.5, Size - 1, Size - 1));
  QPen pen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  switch (mark) {
  case FileMark::Converting: {
    QPainterPath arrow;
    arrow.moveTo(5, 8);
    arrow.lineTo(11, 8);
    arrow.moveTo(8.5, 5);
    arrow.lineTo(11.5, 8);
    arrow.lineTo(8.5, 11);
    painter.drawPath(arrow);
    break;
  }
  case FileMark::Converted: {
    QPainterPath tick;
    tick.moveTo(4.5, 8.5);
    tick.lineTo(7, 11);
    tick.lineTo(11.5, 5.5);
    painter.drawPath(tick);
    break;
  }
  case FileMark::NotConverted:
    painter.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
    painter.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    break;
  case FileMark::Stopped:
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(5, 5, 6, 6));
    break;
  }
  return QIcon(pixmap);
}

// "Result: /out/talk_Es.mp3", or the first and last of numbered pieces.
QString ResultsText(const QStringList &results) {
  if (results.isEmpty())
    return {};
  if (results.size() == 1)
    return QStringLiteral("\nResult: ") + results.first();
  // Several pieces show the full path of the first and only the file name of the last.
  return QStringLiteral("\nResults (%1 files): ").arg(results.size()) +
         results.first() + QStringLiteral(" to ") + FileNameOf(results.last());
}

QString MarkText(FileMark mark, const QString &reason,
                 const QStringList &results) {
  switch (mark) {
  case FileMark::Converting:
    return QStringLiteral("Converting now");
  case FileMark::Converted:
    return QStringLiteral("Converted") + ResultsText(results) +
           (reason.isEmpty() ? QString() : QLatin1Char('\n') + reason);
  case FileMark::NotConverted:
    return QStringLiteral("Not converted: ") + reason;
  case FileMark::Stopped:
    return QStringLiteral("Not converted: stopped before it was finished");
  }
  return {};
}

} // namespace

QString OutcomeReason(const ConversionOutcome &outcome) {
  // A complete outcome has no reason, and callers get an empty string.
  if (outcome.complete())
    return {};
  // Listed problems come first, then a count of reported errors. With neither, the outcome is
  // blamed on a missing result file.
  if (!outcome.problems.isEmpty()) {
    const ConversionProblem &first = outcome.problems.first();
    QString reason = first.step + QStringLiteral(" failed: ") + first.reason;
    // Example: three problems give the first one's step and reason followed by " (and 2 more)".
    if (outcome.problems.size() > 1)
      reason +=
          QStringLiteral(" (and %1 more)").arg(outcome.problems.size() - 1);
    return OneLine(reason);
  }
  if (outcome.errorsReported > 0)
    return QStringLiteral("an error was reported while it was converted");
  return QStringLiteral("no result file was written");
}

QString RunEndMessage(int converted, int total,
                      const QList<NotConverted> &failed) {
  const QString done = QStringLiteral("Done.");
  // A clean run whose counts match says only "Done.".
  if (failed.isEmpty() && converted == total)
    return done;
  QString text =
      QStringLiteral("%1 of %2 files converted.").arg(converted).arg(total);
  if (!failed.isEmpty()) {
    QStringList listed;
    // Example: 12 failures list the first ten by name and reason, then "; and 2 more (see the
    // list)".
    for (int i = 0; i < failed.size() && i < ListedLimit; ++i)
      listed.append(failed.at(i).name + QStringLiteral(": ") +
                    OneLine(failed.at(i).reason));
    text +=
        QStringLiteral(" Not converted: ") + listed.join(QStringLiteral("; "));
    if (failed.size() > ListedLimit)
      text += QStringLiteral("; and %1 more (see the list)")
                  .arg(failed.size() - ListedLimit);
    // A reason that already ends in a period gets no second one.
    if (!text.endsWith(QLatin1Char('.')))
      text += QLatin1Char('.');
  }
  return text + QStringLiteral("\r\n\r\n") + done;
}

QString RunStoppedMessage(int converted, int total) {
  return QStringLiteral("Stopped: %1 of %2 files converted.")
      .arg(converted)
      .arg(total);
}

QString ResultsPlace(const QString &folder, bool besideOriginals) {
  if (folder.isEmpty())
    return besideOriginals
               ? QStringLiteral("The results are beside their original files.")
               : QString();
  return QStringLiteral("The results are in the folder ") + folder;
}

QStringList ResultFiles(const QString &sourcePath, const QString &outputFolder,
                        const ConversionOutcome &outcome) {
  // Without a saved result or a known folder, no file can be named.
  if (outcome.resultsSaved <= 0 || outputFolder.isEmpty())
    return {};
  const QString whole = FixBackslashes(outputFolder + QLatin1Char('/') +
                                       StripExtension(FileNameOf(sourcePath)) +
                                       QStringLiteral("_Es.mp3"));
  // One piece is the whole recording, unless it was cut into a single
  // numbered piece.
  if (outcome.resultsSaved == 1 &&
      !(QFileInfo::exists(NumberedResult(whole, 1)) &&
        !QFileInfo::exists(whole)))
    return {whole};
  QStringList pieces;
  for (int i = 1; i <= outcome.resultsSaved; ++i)
    pieces.append(NumberedResult(whole, i));
  return pieces;
}

void MarkFile(QTreeWidgetItem &item, FileMark mark, const QString &reason,
              const QStringList &results) {
  const QString path = ShownText(FileList::pathOf(item), 4096);
  QStringList shownResults;
  for (const QString &result : results)
    shownResults.append(ShownText(result, 4096));
  const QString said = MarkText(mark, OneLine(reason), shownResults);
  item.setIcon(0, MarkIcon(mark));
  // Every column gets the same tool tip, so hovering anywhere on the row shows the mark.
  for (int column = 0; column < item.columnCount(); ++column)
    item.setToolTip(column, WrappedToolTip(path + QLatin1Char('\n') + said));
  // The accessible name puts the path and the mark text on one line, joined by commas, for screen
  // readers.
  item.setData(
      0, Qt::AccessibleTextRole,
      path + QStringLiteral(", ") +
          QString(said).replace(QLatin1Char('\n'), QStringLiteral(", ")));
  item.setData(0, Qt::AccessibleDescriptionRole, said);
}

void UnmarkFile(QTreeWidgetItem &item) {
  // A clear mark of the same size, so that names line up with marked rows.
  static const QIcon blank = [] {
    QPixmap pixmap(MarkSize, MarkSize);
    pixmap.fill(Qt::transparent);
    return QIcon(pixmap);
  }();
  item.setIcon(0, blank);
  for (int column = 0; column < item.columnCount(); ++column)
    item.setToolTip(column,
                    WrappedToolTip(ShownText(FileList::pathOf(item), 4096)));
  item.setData(0, Qt::AccessibleTextRole, QVariant());
  item.setData(0, Qt::AccessibleDescriptionRole, QVariant());
}

} // namespace parlavent
