/*
 * Routes desktop opening through two test hooks held in function-local statics: an opener that
 * replaces the desktop call, and a forced answer to whether anything can open files. OpenForUser
 * builds a local-file URL and, when opening fails, shows an error box naming the path.
 */
#include "ui/shell_open.h"

#include "platform/message_service.h"

#include <QDesktopServices>
#include <QStandardPaths>

namespace parlavent {

namespace {
std::function<void(const QUrl &)> &Opener() {
  static std::function<void(const QUrl &)> opener;
  return opener;
}
std::optional<bool> &CanOpenForTesting() {
  static std::optional<bool> canOpen;
  return canOpen;
}
} // namespace

bool OpenInDesktop(const QUrl &url) {
  // A forced false wins over any installed opener, so tests can reach the failure path.
  if (CanOpenForTesting() && !*CanOpenForTesting())
    return false;
  // An installed opener counts as success without asking the desktop.
  if (Opener()) {
    Opener()(url);
    return true;
  }
  return QDesktopServices::openUrl(url);
}

void SetDesktopOpenerForTesting(std::function<void(const QUrl &)> opener) {
  Opener() = std::move(opener);
}

bool DesktopCanOpenFiles() {
  if (CanOpenForTesting())
    return *CanOpenForTesting();
  // Qt hands local files to xdg-open on every Linux desktop.
  return !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty();
}

void SetDesktopCanOpenForTesting(std::optional<bool> canOpen) {
  CanOpenForTesting() = canOpen;
}

void OpenForUser(const QString &path) {
  if (!OpenInDesktop(QUrl::fromLocalFile(path)))
    TellCannotOpen(path);
}

void TellCannotOpen(const QString &path) {
  ShowMessage(QStringLiteral("No program is set up on this computer to open "
                             "folders or files (xdg-open could not open it). "
                             "Please open it yourself:\r\n\r\n") +
                  path,
              MessageKind::Error);
}

} // namespace parlavent
