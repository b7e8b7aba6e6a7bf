/*
 * Routes every message through one process-wide service: the installed one, or a function-local
 * ConsoleMessageService when none is installed. ShowMessage and AskYesNo fill a Message with the
 * application title and hand it to Messages(). The console service writes the text to standard
 * output or standard error and at once returns the default answer, so AskYesNo on a console always
 * returns false.
 */
#include "platform/message_service.h"

#include "common/shown_text.h"

#include <QByteArray>
#include <QStringList>
#include <cstdio>

namespace parlavent {

namespace {

const QString ProductName = QStringLiteral("Parlavent");
constexpr qsizetype TitleLimit = 40;

// Cut back at blanks so no word is broken in a box's title bar.
QString CutAtBlanks(const QString &text, qsizetype limit) {
  if (text.size() <= limit)
    return text;
  // The search goes back from limit; when no blank is found, or only one at position 0, the text
  // is cut hard at limit.
  const qsizetype blank = text.lastIndexOf(QLatin1Char(' '), limit);
  if (blank <= 0)
    return text.left(limit);
  // Example, limit 10: "Speech to text" has its blank at 9 and becomes "Speech to".
  return text.left(blank).trimmed();
}

ConsoleMessageService &ConsoleService() {
  // The object is created on first use.
  static ConsoleMessageService service;
  return service;
}

// Not owned: the caller keeps it alive while it is installed.
MessageService *installed = nullptr;

} // namespace

// With the 40-character limit, "Parlavent" stays whole.
QString ApplicationTitle() { return CutAtBlanks(ProductName, TitleLimit); }

MessageService &Messages() { return installed ? *installed : ConsoleService(); }

void SetMessageService(MessageService *service) { installed = service; }

bool AskYesNo(const QString &text, MessageIcon icon) {
  Message question;
  question.text = text;
  question.title = ApplicationTitle();
  question.buttons = MessageButtons::YesNo;
  question.icon = icon;
  question.defaultAnswer = MessageAnswer::No;
  return Messages().show(question) == MessageAnswer::Yes;
}

MessageAnswer ShowMessage(const QString &text, MessageKind kind) {
  Message message;
  message.text = text;
  message.title = ApplicationTitle();
  message.kind = kind;
  return Messages().show(message);
}

QString ConsoleMessageService::OneLine(const QString &text) {
  // A line break and the blanks around it read as one blank.
  QString line;
  line.reserve(text.size());
  bool inBreak = false;
  for (const QChar c : text) {
    // Blanks before a break are removed and those after it are skipped, so "a \n  b" becomes "a
    // b"; several breaks in a row give one blank, and a leading break gives none.
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      while (line.endsWith(QLatin1Char(' ')))
        line.chop(1);
      inBreak = true;
    } else if (inBreak && c == QLatin1Char(' ')) {
      continue;
    } else {
      if (inBreak && !line.isEmpty())
        line.append(QLatin1Char(' '));
      line.append(c);
      inBreak = false;
    }
  }
  return ShownLines(line.trimmed());
}

MessageAnswer ConsoleMessageService::show(const Message &message) {
  std::FILE *stream = message.kind == MessageKind::Error ? stderr : stdout;
  QByteArray line;
  if (message.keepLineBreaks) {
    QString text = message.text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // SkipEmptyParts drops empty lines, so blank lines in a usage text are not written.
    for (const QString &part :
         text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      line += ShownLines(part).toUtf8() + '\n';
  } else {
    line = OneLine(message.text).toUtf8() + '\n';
  }
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stream);
  // Flushing makes the text appear before the program goes on or ends.
  std::fflush(stream);
  return message.defaultAnswer;
}

} // namespace parlavent
