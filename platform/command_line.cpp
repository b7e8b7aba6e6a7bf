#include "platform/command_line.h"

namespace parlavent {

bool IsBlank(QChar c) {
  return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool IsBlank(const QString &text) {
  for (const QChar c : text)
    if (!IsBlank(c))
      return false;
  return true;
}

QStringList SplitCommandLine(const QString &commandLine) {
  const QChar quote = QLatin1Char('"');
  const QChar backslash = QLatin1Char('\\');
  QStringList arguments;
  QString current;
  bool haveArgument = false; // "" alone is an argument, so track it apart
  bool quoted = false;
  const qsizetype n = commandLine.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = commandLine.at(i);
    if (IsBlank(c) && !quoted) {
      if (haveArgument)
        arguments.append(current);
      current.clear();
      haveArgument = false;
      ++i;
      continue;
    }
    haveArgument = true;
    if (c == backslash) {
      qsizetype run = 0;
      while (i < n && commandLine.at(i) == backslash) {
        ++run;
        ++i;
      }
      if (i < n && commandLine.at(i) == quote) {
        current.append(QString(run / 2, backslash));
        if (run % 2 == 1) {
          current.append(quote);
          ++i;
        }
        // With an even run the quote is left for the next turn to act on.
      } else {
        current.append(QString(run, backslash));
      }
      continue;
    }
    if (c == quote) {
      if (quoted && i + 1 < n && commandLine.at(i + 1) == quote) {
        current.append(quote);
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
      continue;
    }
    current.append(c);
    ++i;
  }
  if (haveArgument)
    arguments.append(current);
  return arguments;
}

QString QuoteArgument(const QString &value) {
  const QChar quote = QLatin1Char('"');
  const QChar backslash = QLatin1Char('\\');
  QString result(quote);
  const qsizetype n = value.size();
  qsizetype i = 0;
  while (i < n) {
    qsizetype run = 0;
    while (i < n && value.at(i) == backslash) {
      ++run;
      ++i;
    }
    if (i == n) {
      // Doubled, so the closing quote still closes.
      result.append(QString(run * 2, backslash));
      break;
    }
    if (value.at(i) == quote) {
      result.append(QString(run * 2 + 1, backslash));
      result.append(quote);
    } else {
      result.append(QString(run, backslash));
      result.append(value.at(i));
    }
    ++i;
  }
  result.append(quote);
  return result;
}

} // namespace parlavent
