#include "cli/progress_line.h"

#include "common/shown_text.h"

#include <algorithm>
#include <sys/ioctl.h>
#include <unistd.h>

namespace parlavent {

namespace {

// Carriage return, the text, then erase to the end of the line.
void Write(std::FILE *stream, const QByteArray &bytes) {
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
  std::fflush(stream);
}

} // namespace

TerminalProgressLine::TerminalProgressLine(std::FILE *stream)
    : stream_(stream) {}

TerminalProgressLine::~TerminalProgressLine() { clear(); }

int TerminalProgressLine::width() const {
  winsize size = {};
  if (::ioctl(::fileno(stream_), TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
    return size.ws_col;
  return 80;
}

void TerminalProgressLine::setText(const QString &text) {
  text_ = text;
  // One column is left free: a full line would move the cursor on.
  QString shown = text;
  shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
  shown.replace(QLatin1Char('\r'), QLatin1Char(' '));
  const int room = width() - 1;
  // Too long: the middle goes, so the file's start and the count stay.
  if (shown.size() > room && room > 8) {
    const qsizetype tail = std::min<qsizetype>(24, (room - 3) / 2);
    shown =
        shown.left(room - 3 - tail) + QStringLiteral("...") + shown.right(tail);
  }
  Write(stream_, "\r" + ShownLines(shown).toUtf8() + "\x1b[K");
  shown_ = true;
}

void TerminalProgressLine::clear() {
  if (!shown_)
    return;
  Write(stream_, QByteArrayLiteral("\r\x1b[K"));
  shown_ = false;
}

} // namespace parlavent
