#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace parlavent {

// Asks the desktop to open a folder or web address, not waited for. False
// when nothing could take it (no program is set up to open it). Tests put
// their own opener in place so no browser or file manager ever starts.
bool OpenInDesktop(const QUrl &url);
void SetDesktopOpenerForTesting(std::function<void(const QUrl &)> opener);

// Whether this desktop has a program that opens folders and files
// (xdg-open); tests say so themselves.
bool DesktopCanOpenFiles();
void SetDesktopCanOpenForTesting(std::optional<bool> canOpen);

// Opens a folder or file the user asked for; when nothing opens it, a box
// says so and names the path, so the answer is not lost.
void OpenForUser(const QString &path);
void TellCannotOpen(const QString &path);

} // namespace parlavent
