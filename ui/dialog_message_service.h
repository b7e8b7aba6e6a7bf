#pragma once

#include "platform/message_service.h"

class QWidget;

namespace parlavent {

// A window session's message boxes: modal Qt dialogs owned by the active
// window, with the title, buttons and icon that each message names.
class DialogMessageService : public MessageService {
public:
  MessageAnswer show(const Message &message) override;

  // The text as a box shows it: CR LF and a CR alone each become one line
  // break (messages are written with Windows line ends).
  static QString BoxText(const QString &text);
  // The window a new box belongs to: the active modal dialog, else the
  // active window, else the last visible top-level window; null when none
  // is shown.
  static QWidget *Owner();
};

} // namespace parlavent
