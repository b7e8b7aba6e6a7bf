/*
 * Test progress bar: each setText and setValue call changes the current text or value and also
 * appends it to the public lists, so a test can check every update in order.
 */
#pragma once

#include "common/progress_bar.h"

#include <QList>
#include <QStringList>

namespace parlavent::test {

// A progress bar that records every text and value it is given.
class RecordingBar : public ProgressBar {
public:
  // The starting text and value are not added to texts or values; only later set calls are
  // recorded.
  explicit RecordingBar(const QString &text = QStringLiteral("Progress Bar"),
                        double value = 0)
      : text_(text), value_(value) {}

  QString text() const override { return text_; }
  void setText(const QString &text) override {
    text_ = text;
    texts.append(text);
  }
  double value() const override { return value_; }
  void setValue(double value) override {
    value_ = value;
    values.append(value);
  }

  QStringList texts;
  QList<double> values;

private:
  QString text_;
  double value_;
};

} // namespace parlavent::test
