#pragma once

#include "platform/message_service.h"

namespace parlavent {

// A window session's message boxes: modal Qt dialogs with the title, buttons
// and icon that each message names.
class DialogMessageService : public MessageService {
public:
  MessageAnswer show(const Message &message) override;
};

} // namespace parlavent
