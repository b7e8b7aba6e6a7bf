#include "ui/shell_open.h"

#include <QDesktopServices>

namespace parlavent {

namespace {
std::function<void(const QUrl &)> &Opener() {
  static std::function<void(const QUrl &)> opener;
  return opener;
}
} // namespace

void OpenInDesktop(const QUrl &url) {
  if (Opener())
    Opener()(url);
  else
    QDesktopServices::openUrl(url);
}

void SetDesktopOpenerForTesting(std::function<void(const QUrl &)> opener) {
  Opener() = std::move(opener);
}

} // namespace parlavent
