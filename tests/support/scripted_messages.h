#pragma once

#include "platform/message_service.h"

#include <QList>

namespace parlavent::test {

// Records every message and answers from a script (default answer when the
// script runs out). Installed for the lifetime of the object.
class ScriptedMessages : public MessageService {
public:
  ScriptedMessages();
  ~ScriptedMessages() override;

  MessageAnswer show(const Message &message) override;

  void answerNext(MessageAnswer answer) { script_.append(answer); }
  const QList<Message> &shown() const { return shown_; }
  QStringList texts() const;
  void clear() { shown_.clear(); }

private:
  QList<MessageAnswer> script_;
  QList<Message> shown_;
};

} // namespace parlavent::test
