#pragma once

#include <QUrl>
#include <functional>

namespace parlavent {

// Asks the desktop to open a folder or web address, not waited for. Tests
// put their own opener in place so no browser or file manager ever starts.
void OpenInDesktop(const QUrl &url);
void SetDesktopOpenerForTesting(std::function<void(const QUrl &)> opener);

} // namespace parlavent
