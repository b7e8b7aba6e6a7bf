#pragma once

#include <QString>

namespace parlavent {

// A blank, as command lines count it: a space or a tab. A text is blank when
// it holds nothing else (an empty text is blank).
bool IsBlank(QChar c);
bool IsBlank(const QString &text);

} // namespace parlavent
