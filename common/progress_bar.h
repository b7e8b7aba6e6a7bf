#pragma once

#include <QString>

namespace parlavent {

// What the process runner and the pipeline use of the main window's progress
// bar: a caption drawn inside the bar and a value on a 0 to 100 scale.
class ProgressBar {
public:
  virtual ~ProgressBar() = default;
  virtual QString text() const = 0;
  virtual void setText(const QString &text) = 0;
  virtual double value() const = 0;
  virtual void setValue(double value) = 0;
};

} // namespace parlavent
