/*
 * Keeps the bar's value in hundredths of a percent beside its own caption, and emits a signal for
 * every set before any check for change.
 */
#include "ui/text_progress_bar.h"

#include <algorithm>
#include <cmath>

namespace parlavent {

namespace {
constexpr int Steps = 10000; // hundredths of a percent
}

TextProgressBar::TextProgressBar(QWidget *parent) : QProgressBar(parent) {
  setRange(0, Steps);
  setValue(0);
  setTextVisible(true);
  setAlignment(Qt::AlignCenter);
}

void TextProgressBar::setCaption(const QString &caption) {
  emit captionSet(caption);
  if (caption == caption_)
    return;
  caption_ = caption;
  setAccessibleDescription(caption);
  update();
}

double TextProgressBar::percent() const {
  return QProgressBar::value() * 100.0 / Steps;
}

// NaN or infinity becomes 0, then the value is held to 0 to 100; 12.3456 gives lround(1234.56) =
// 1235 steps. The signal carries the input as given.
void TextProgressBar::setPercent(double percent) {
  const double bounded =
      std::clamp(std::isfinite(percent) ? percent : 0.0, 0.0, 100.0);
  QProgressBar::setValue(static_cast<int>(std::lround(bounded * Steps / 100)));
  emit percentSet(percent);
}

} // namespace parlavent
