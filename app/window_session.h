#pragma once

namespace parlavent {

// The window session: the main window's start-up, then its events until the
// window closes, which ends the program.
int RunWindowSession();

} // namespace parlavent
