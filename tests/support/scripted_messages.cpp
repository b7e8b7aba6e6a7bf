/*
 * Installs itself as the message service for its lifetime and records every message shown. Each
 * message is answered from the queued script in order, or with its own default answer once the
 * script is empty.
 */
#include "tests/support/scripted_messages.h"

namespace parlavent::test {

ScriptedMessages::ScriptedMessages() { SetMessageService(this); }

ScriptedMessages::~ScriptedMessages() { SetMessageService(nullptr); }

MessageAnswer ScriptedMessages::show(const Message &message) {
  shown_.append(message);
  return script_.isEmpty() ? message.defaultAnswer : script_.takeFirst();
}

QStringList ScriptedMessages::texts() const {
  QStringList result;
  for (const Message &m : shown_)
    result.append(m.text);
  return result;
}

} // namespace parlavent::test
