#pragma once

class QWidget;

namespace parlavent {

// Return and Enter press the focused button of window, as Space does:
// what a keyboard user expects of a button outside a dialog. Covers the
// buttons window holds when it is called.
void PressButtonsOnEnter(QWidget *window);

} // namespace parlavent
