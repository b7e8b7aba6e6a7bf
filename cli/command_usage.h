#pragma once

#include <QString>

namespace parlavent {

// The program's name as started (Parlavent in the build tree, parlavent
// when installed).
QString CommandName();

// Usage: <name> "<English MP3 file>" "<output folder>"
QString UsageLine();

// What --help prints: the usage, what it does, the options, the exit
// statuses, and where the settings live.
QString HelpText();

// What --version prints.
QString VersionText();

} // namespace parlavent
