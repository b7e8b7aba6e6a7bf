/*
 * Makes Return and Enter press push buttons. One filter, owned by the window, is installed on each
 * button present at the call and turns a plain key press into an animated click.
 */
#include "ui/button_keys.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace parlavent {

namespace {

class EnterPresses : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::KeyPress)
      return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
      return false;
    // Any modifier other than the keypad flag leaves the key to the button; Ctrl+Enter is not
    // consumed.
    if (key->modifiers() & ~Qt::KeypadModifier)
      return false;
    auto *button = qobject_cast<QPushButton *>(watched);
    if (!button || !button->isEnabled())
      return false;
    // An auto-repeated key is still swallowed, but it clicks only once per press.
    if (!key->isAutoRepeat())
      button->animateClick();
    return true;
  }
};

} // namespace

void PressButtonsOnEnter(QWidget *window) {
  auto *filter = new EnterPresses(window);
  for (QPushButton *button : window->findChildren<QPushButton *>())
    button->installEventFilter(filter);
}

} // namespace parlavent
