/*
 * Tells whether a character, or every character of a text, is a space or a tab; the text form
 * checks each character with the character form.
 */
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

} // namespace parlavent
