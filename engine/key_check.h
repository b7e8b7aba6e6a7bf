#pragma once

#include <QString>

namespace parlavent {

// Proves the three services with fixed input (test.flac beside the program,
// "Hello, world", "Hola, mundo"), stopping at the first failure. On failure
// shows "Incorrect. Please check your API keys." with ServiceError and
// returns false. fromWindow: started from a window; fromSettings: the
// settings window's test.
bool CheckKey(bool fromWindow, bool fromSettings);

// Why the last CheckKey failed, on one line: the service, its address (user
// name and password masked) and the reason; empty after a check that
// passed.
QString KeyCheckFailure();

} // namespace parlavent
