#pragma once

#include <QString>

namespace parlavent {

// The folder that holds the program's executable (no trailing separator):
// where test.flac, Samples/, HAND-M.CUR and x/o.cjs are read from.
QString ProgramFolder();

// Tests point the program folder elsewhere; an empty path restores it.
void SetProgramFolderForTesting(const QString &folder);

} // namespace parlavent
