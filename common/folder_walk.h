#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace parlavent {

// Lets pending window events run between the steps of a walk; returning
// false stops the walk (the program is ending). An empty pump runs nothing.
using EventPump = std::function<bool()>;

// True when a folder name holds a character the walk refuses: a control
// character (below 32, or 127 to 159), a "?", or a byte that is not valid
// text in the file-name encoding.
bool HasUnsafeChars(const QString &name);

// GetSubDirectories2016: the folder and every folder below it that the walk
// accepts, breadth first (the start folder, then each level in the order of
// the parents), each ending with the separator. Subfolders of one folder come
// sorted by name with runs of digits compared by value. Skipped: names with
// unsafe characters, folders reached through a symbolic link (so a link loop
// ends), and folders that cannot be read or have vanished, whose files are
// then not searched either. Empty when the start folder cannot be read.
QStringList FolderTree(const QString &startFolder, const EventPump &pump = {});

// The MP3 files that "Add All MP3 File(s) In Folder" adds for a chosen
// folder, handed to add one by one in list order: the files of each folder of
// FolderTree, sorted the same way, names ending in ".mp3" in any letter case,
// names starting with "~" (editors' and office programs' temporary files)
// left out. Returns false when the pump stopped the walk.
bool WalkMp3Files(const QString &chosenFolder,
                  const std::function<void(const QString &)> &add,
                  const EventPump &pump = {});

} // namespace parlavent
