#pragma once

#include <QString>
#include <QStringList>

namespace parlavent {

// Path texts. No file-system access; the separator is the platform's.

// Text after the last separator; the whole text when there is none.
QString FileNameOf(const QString &path);
// Text up to and including the last separator; empty when there is none.
QString FolderOf(const QString &path);
// Text before the last dot when that dot is at index 1 or later (the dot is
// looked for in the whole text, folders included); otherwise unchanged.
QString StripExtension(const QString &path);
// Text after the last dot; the whole text when there is no dot.
QString ExtensionOf(const QString &path);
// Pairs of adjacent separators become one, scanning left to right without
// overlap; a network path (starting with two separators) keeps exactly two
// leading ones.
QString FixBackslashes(const QString &path);
// "450" gives "7.30": whole minutes, a dot, the remaining seconds.
QString SecondsToMinSec(const QString &seconds);

// The order of folder listings, as a file manager shows them: runs of
// digits compare by value, the rest without regard to letter case.
int NaturalCompare(const QString &a, const QString &b);

// Files and folders. None of these reports or throws.

bool FileExists(const QString &path);
// True for an existing file that can be opened (not a folder).
bool FileOpenable(const QString &path);
bool IsFolder(const QString &path);
// 0 when FileExists is false; else the size in bytes.
qint64 FileSizeOrZero(const QString &path);
// Deletes one file, or every file matching * and ? in the last part of the
// path. Folders are never deleted; every error is ignored.
void DeleteFiles(const QString &pathOrPattern);
// Names (without folder) of the openable files in folder matching pattern,
// hidden files included, folders left out, sorted by name with runs of digits
// compared by value.
QStringList ListFiles(const QString &folder, const QString &pattern);
// Shell special folders: 0 the desktop, 35 the shared application data
// (here the user's data folder). Empty when unknown.
QString SpecialFolderPath(int folderId);

} // namespace parlavent
