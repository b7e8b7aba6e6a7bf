// Renders the main window, with a few files listed, to a PNG for review:
//   QT_QPA_PLATFORM=offscreen build/tests/bin/window_picture out.png [--skin]
// The settings store points at a private folder, and the skin and hand
// cursor come from the build folder only when --skin is given.
#include "platform/program_folder.h"
#include "ui/file_list.h"
#include "ui/main_window.h"
#include "ui/text_progress_bar.h"
#include "ui/window_look.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char **argv) {
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
  qputenv("HOME", QFile::encodeName(home.path()));
  QDir(home.path()).mkpath(QStringLiteral("Desktop"));
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Zentrika"));
  QApplication::setApplicationName(QStringLiteral("Parlavent"));
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() < 2) {
    std::fprintf(stderr, "usage: window_picture OUT.png [--skin]\n");
    return 2;
  }
  const bool skin = arguments.contains(QStringLiteral("--skin"));
  // Without --skin the program folder is empty: the platform's own look.
  parlavent::SetProgramFolderForTesting(
      skin ? qEnvironmentVariable("PARLAVENT_BUILD_DIR", QDir::currentPath())
           : home.path());
  parlavent::SetHomePageActionsForTesting({[] { return 1; }, [] {}});

  parlavent::MainWindow window;
  window.load();
  window.show();
  for (const char *path :
       {"/home/ana/Talks/lesson 1.mp3", "/home/ana/Talks/lesson 2.mp3",
        "/home/ana/Talks/Conferencias 2024/keynote - the future of "
        "translation and speech technology (full recording).mp3",
        "/media/usb/Weather/weather_report.mp3"})
    window.fileList()->addPath(QString::fromUtf8(path));
  window.progressBar()->setCaption(QStringLiteral("Progress Bar"));
  QApplication::processEvents();
  const QString out = arguments.at(1);
  if (!window.grab().save(out)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
    return 1;
  }
  std::printf("%s\n", qPrintable(out));
  return 0;
}
