#pragma once

#include "common/progress_bar.h"

#include <QProgressBar>

namespace parlavent {

// A progress bar that draws the text it is given, exactly as given (no
// "%p"-style placeholders), inside the bar. Its value runs from 0 to 100
// in hundredths, so the pipeline's fractional steps show.
class TextProgressBar : public QProgressBar {
  Q_OBJECT
public:
  explicit TextProgressBar(QWidget *parent = nullptr);

  QString text() const override { return caption_; }
  void setCaption(const QString &caption);
  QString caption() const { return caption_; }

  double percent() const;
  void setPercent(double percent);

  // What a run's listener drives.
  ProgressBar &progress() { return adapter_; }

signals:
  // Every caption and value set, in order, even one that changes nothing.
  void captionSet(const QString &caption);
  void percentSet(double percent);

private:
  class Adapter : public ProgressBar {
  public:
    explicit Adapter(TextProgressBar &bar) : bar_(bar) {}
    QString text() const override { return bar_.caption(); }
    void setText(const QString &text) override { bar_.setCaption(text); }
    double value() const override { return bar_.percent(); }
    void setValue(double value) override { bar_.setPercent(value); }

  private:
    TextProgressBar &bar_;
  };

  QString caption_;
  Adapter adapter_{*this};
};

} // namespace parlavent
