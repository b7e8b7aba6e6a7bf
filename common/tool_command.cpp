#include "common/tool_command.h"

#include <algorithm>

namespace parlavent {

namespace {

// Characters no POSIX shell treats specially anywhere in a word.
bool IsPlain(QChar c) {
  return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
         (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
         (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
         QStringLiteral("@%+=:,./-_").contains(c);
}

// A part as a shell would read it back: left alone when plain, otherwise in
// single quotes, inside which only a single quote itself needs care.
QString ShellWord(const QString &part) {
  if (!part.isEmpty() && std::all_of(part.begin(), part.end(), IsPlain))
    return part;
  QString word = part;
  word.replace(QLatin1Char('\''), QLatin1String("'\\''"));
  return QLatin1Char('\'') + word + QLatin1Char('\'');
}

} // namespace

QString ToolCommand::shown() const {
  QStringList words{ShellWord(program)};
  for (const QString &argument : arguments)
    words.append(ShellWord(argument));
  return words.join(QLatin1Char(' '));
}

} // namespace parlavent
