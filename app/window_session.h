#pragma once

namespace parlavent {

// True when a window can be shown: an X display that accepts a connection
// (so a DISPLAY naming no reachable server never aborts the program), or
// another window platform that was asked for by name.
bool DisplayReachable();

// The window session: the main window's start-up, then its events until the
// window closes, which ends the program.
int RunWindowSession();

} // namespace parlavent
