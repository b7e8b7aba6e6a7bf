#pragma once

#include "common/progress_bar.h"

#include <cstdio>

namespace parlavent {

// The progress bar of command mode on a terminal: one line on standard error
// that is rewritten in place (file, step, "Please wait.. N"), cut to the
// terminal's width so it never wraps.
class TerminalProgressLine : public ProgressBar {
public:
  explicit TerminalProgressLine(std::FILE *stream = stderr);
  ~TerminalProgressLine() override;

  QString text() const override { return text_; }
  void setText(const QString &text) override;
  double value() const override { return value_; }
  void setValue(double value) override { value_ = value; }

  // Takes the line away, so a message can be printed in its place.
  void clear();
  // Takes the line away for good: later messages do not bring it back.
  void end() {
    clear();
    text_.clear();
  }

private:
  int width() const;

  std::FILE *stream_;
  QString text_;
  double value_ = 0;
  bool shown_ = false;
};

} // namespace parlavent
