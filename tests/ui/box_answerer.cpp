/*
 * A 5 ms timer scans the top-level widgets for visible message boxes. Each one is recorded, then
 * answered with the chosen button, or cancelled when it has no such button. The destructor cancels
 * any box still visible.
 */
#include "tests/ui/box_answerer.h"

#include <QAbstractButton>
#include <QApplication>

namespace parlavent::test {

BoxAnswerer::BoxAnswerer(QMessageBox::StandardButton answer) : answer_(answer) {
  poll_.setInterval(5);
  connect(&poll_, &QTimer::timeout, this, &BoxAnswerer::answerOpenBoxes);
  poll_.start();
}

BoxAnswerer::~BoxAnswerer() {
  for (QWidget *window : QApplication::topLevelWidgets())
    if (auto *box = qobject_cast<QMessageBox *>(window);
        box && box->isVisible())
      box->done(QMessageBox::Cancel);
}

void BoxAnswerer::answerOpenBoxes() {
  for (QWidget *window : QApplication::topLevelWidgets()) {
    auto *box = qobject_cast<QMessageBox *>(window);
    if (!box || !box->isVisible())
      continue;
    // Recorded before the answer, while the box still shows its title, text, icon and buttons.
    seen_.append({box->windowTitle(), box->text(), box->icon(),
                  box->standardButtons(), box->parentWidget(),
                  box->textFormat()});
    // A box without the chosen button is cancelled, so it never waits for a click.
    if (QAbstractButton *button = box->button(answer_))
      button->click();
    else
      box->done(QMessageBox::Cancel);
  }
}

} // namespace parlavent::test
