#pragma once

#include "platform/message_service.h"

#include <QString>
#include <optional>

namespace parlavent {

class RunContext;

// The caption of the main window's button that leads to the key settings,
// as the check's message names it when no window says otherwise.
inline const QString GettingStartedCaption =
    QStringLiteral("Getting Started / Enter Your IBM Cloud API Key");

// What a key check found, and what its caller shows of it, in this order:
// the main window's pointer and bar put back (resetMainWindow), the box
// (message), then the focus on the key settings' button
// (focusGettingStarted).
struct KeyCheckResult {
  bool passed = false;
  // Why it failed, on one line: the service, its address (user name and
  // password masked) and the reason; empty after a check that passed.
  QString failure;
  std::optional<Message> message;
  bool resetMainWindow = false;
  bool focusGettingStarted = false;
  // The APIs the services were asked in, as a line for the user:
  // "speech to text: Watson; translator: DeepL; text to speech: Watson".
  QString kinds;
};

// Proves the three services with fixed input (test.flac beside the program,
// "Hello, world", "Hola, mundo"), stopping at the first failure; the
// failure's box is "Incorrect. Please check your API keys." with the
// service's error. fromWindow: started from a window; fromSettings: the
// settings window's test; gettingStartedCaption: the main window's button
// as it reads now.
KeyCheckResult
CheckKey(RunContext &run, bool fromWindow, bool fromSettings,
         const QString &gettingStartedCaption = GettingStartedCaption);

} // namespace parlavent
