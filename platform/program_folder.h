#pragma once

#include <QString>

namespace parlavent {

// Where test.flac, Samples/, HAND-M.CUR and x/o.cjs are read from (no
// trailing separator): for an installed program <prefix>/share/parlavent,
// else the folder that holds the executable (the build tree).
QString ProgramFolder();

// The program folder for an executable in executableFolder: the installed
// data folder when it exists beside <prefix>/bin, else executableFolder.
QString ProgramFolderFor(const QString &executableFolder);

// Tests point the program folder elsewhere; an empty path restores it.
void SetProgramFolderForTesting(const QString &folder);

} // namespace parlavent
