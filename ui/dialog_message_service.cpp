/*
 * Turns a platform-neutral Message into a modal QMessageBox and maps the user's click back to a
 * MessageAnswer. show builds the box from the message's icon through ToQtIcon, its title (the
 * application title when the message has none) and its text after BoxText. It parents the box to
 * the window that Owner picks and runs it with exec. Yes/No messages answer Yes or No; every other
 * message gets an Ok button plus an optional extra action button.
 */
#include "ui/dialog_message_service.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace parlavent {

namespace {

// Each MessageIcon except None has a Qt counterpart; None falls out of the switch to NoIcon.
QMessageBox::Icon ToQtIcon(MessageIcon icon) {
  switch (icon) {
  case MessageIcon::Exclamation:
    return QMessageBox::Warning;
  case MessageIcon::Information:
    return QMessageBox::Information;
  case MessageIcon::Question:
    return QMessageBox::Question;
  case MessageIcon::Critical:
    return QMessageBox::Critical;
  case MessageIcon::None:
    break;
  }
  return QMessageBox::NoIcon;
}

} // namespace

QString DialogMessageService::BoxText(const QString &text) {
  QString result = text;
  // CR LF must be replaced before lone CRs, otherwise "a\r\nb" would become "a\n\nb", two breaks
  // where the text meant one.
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return result;
}

QWidget *DialogMessageService::Owner() {
  if (QWidget *modal = QApplication::activeModalWidget())
    return modal;
  if (QWidget *active = QApplication::activeWindow())
    return active;
  // Offscreen and some window managers activate nothing: a shown window
  // still centres the box and keeps it above itself.
  const QWidgetList windows = QApplication::topLevelWidgets();
  // Walks from the end of the list, so the last listed visible window wins; message boxes, tool
  // tips and popups are passed over so a box never parents itself to another box or to a
  // transient.
  for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
    QWidget *window = *it;
    if (window->isVisible() && window->isWindow() &&
        !qobject_cast<QMessageBox *>(window) &&
        window->windowType() != Qt::ToolTip &&
        window->windowType() != Qt::Popup)
      return window;
  }
  return nullptr;
}

MessageAnswer DialogMessageService::show(const Message &message) {
  QMessageBox box(ToQtIcon(message.icon),
                  message.title.isEmpty() ? ApplicationTitle() : message.title,
                  BoxText(message.text), QMessageBox::NoButton, Owner());
  // Texts from services and file names are shown as they are, never as
  // rich text.
  box.setTextFormat(Qt::PlainText);
  if (message.buttons == MessageButtons::YesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(message.defaultAnswer == MessageAnswer::No
                             ? QMessageBox::No
                             : QMessageBox::Yes);
    // Any close other than Yes, such as Escape or the close box, counts as No.
    return box.exec() == QMessageBox::Yes ? MessageAnswer::Yes
                                          : MessageAnswer::No;
  }
  box.setStandardButtons(QMessageBox::Ok);
  QPushButton *action = nullptr;
  if (!message.actionButton.isEmpty())
    action = box.addButton(message.actionButton, QMessageBox::ActionRole);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
  // action stays null when the message names no action button, so Action comes back only for a
  // real click on the added button.
  if (action && box.clickedButton() == action)
    return MessageAnswer::Action;
  return MessageAnswer::Ok;
}

} // namespace parlavent
