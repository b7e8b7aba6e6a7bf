#pragma once

#include <QByteArray>
#include <QString>

namespace parlavent {

// Text that came from outside the program (a service's answer, a tool's
// output, a file name) as it may be shown in a box or on a terminal: no
// control character reaches the screen (each becomes '?', so an escape
// sequence cannot retitle a terminal or erase a line), bytes that are no
// UTF-8 read as U+FFFD, an answer that is binary (audio where text was
// expected) is named, not printed, and a text longer than limit characters
// is cut with a note of its whole size.
QString ShownText(const QByteArray &outside, qsizetype limit = 300);
QString ShownText(const QString &outside, qsizetype limit = 300);

// Audio or other binary data: a NUL byte, or many bytes that are no UTF-8
// or control characters.
bool LooksBinary(const QByteArray &bytes);

// As ShownText without a length limit, keeping line breaks (CR, LF) and
// tabs: for whole messages whose lines the program wrote.
QString ShownLines(const QString &text);

} // namespace parlavent
