#pragma once

#include <QSize>
#include <QString>

class QBoxLayout;
class QGroupBox;
class QWidget;

namespace parlavent {

// Room between two controls that gives way when the window is made small,
// so a short screen keeps every control whole before any gap.
void AddGap(QBoxLayout *layout, int pixels);

// A control keeps the drawn height as its least, and takes more when its
// font asks for it; its width follows the layout.
void KeepDrawnHeight(QWidget *control, int pixels);

// A frame never narrower than its whole title.
void KeepTitleWhole(QGroupBox *frame);

// The size a window opens at: the size wanted, made smaller to fit the
// screen's free area (a title bar's room left), never below what its
// controls need.
QSize OpeningSize(const QWidget &window, QSize wanted);
// A window being shown: made smaller where its frame would leave the
// screen's free area (never below what its controls need), and moved so
// all of it lies in that area.
void FitOnScreen(QWidget &window);

// A tool tip that wraps at a readable width, long names broken anywhere,
// the line breaks of the text kept.
QString WrappedToolTip(const QString &text);

} // namespace parlavent
