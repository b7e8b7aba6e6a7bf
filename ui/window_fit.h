#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <utility>

class QBoxLayout;
class QGroupBox;
class QSpacerItem;
class QWidget;

namespace parlavent {

// Room between two controls that may give way when the window is made
// small (see ShrinkingGaps).
QSpacerItem *AddGap(QBoxLayout *layout, int pixels);

// Drawn gaps of a column, which shrink together with its list: below the
// drawn height the lost room is shared between the gaps and the list's
// rows, so a short screen keeps some of each.
class ShrinkingGaps {
public:
  void add(QSpacerItem *gap, int pixels);
  // shortBy: how much less tall than drawn the window is; listRoom: how
  // much the list can give. True when a gap changed.
  bool fit(int shortBy, int listRoom);

private:
  QList<std::pair<QSpacerItem *, int>> gaps_;
};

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

// A tool tip that wraps at a readable width (80 characters), long names
// broken anywhere, the line breaks of the text kept; short lines stay plain.
QString WrappedToolTip(const QString &text);

} // namespace parlavent
