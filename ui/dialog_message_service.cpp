#include "ui/dialog_message_service.h"

#include <QMessageBox>

namespace parlavent {

namespace {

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

MessageAnswer DialogMessageService::show(const Message &message) {
  QMessageBox box(ToQtIcon(message.icon),
                  message.title.isEmpty() ? ApplicationTitle() : message.title,
                  message.text);
  if (message.buttons == MessageButtons::YesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(message.defaultAnswer == MessageAnswer::No
                             ? QMessageBox::No
                             : QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes ? MessageAnswer::Yes
                                          : MessageAnswer::No;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return MessageAnswer::Ok;
}

} // namespace parlavent
