// Adds a folder tree of 20,000 empty MP3 files in 2,000 folders through the
// main window's "Add All MP3 File(s) In Folder" (the real walk and list) on
// the offscreen platform. Prints the wall time and the longest stall of the
// event loop, seen by a 10 ms timer during the add.
//   QT_QPA_PLATFORM=offscreen build/bench/folder_walk_bench [folders files]
// Goals: at most 3 s, no stall over 100 ms.
#include "ui/dialogs.h"
#include "ui/file_list.h"
#include "ui/main_window.h"
#include "ui/window_look.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

class ChosenFolder : public parlavent::Dialogs {
public:
  explicit ChosenFolder(QString folder) : folder_(std::move(folder)) {}
  QStringList openFiles(QWidget *, const QString &, const QString &,
                        const QString &) override {
    return {};
  }
  QString chooseFolder(QWidget *, const QString &, const QString &) override {
    return folder_;
  }

private:
  QString folder_;
};

QString LoadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly))
    return QStringLiteral("unknown");
  return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Top folders each holding subfolders, so the walk goes two levels down:
// folders in all, files spread evenly over the subfolders.
void MakeTree(const QString &root, int folders, int files) {
  const int top = 40;
  const int perTop = folders / top - 1;
  const int subfolders = top * perTop;
  int made = 0;
  for (int t = 0; t < top; ++t) {
    for (int s = 0; s < perTop; ++s) {
      const QString folder =
          QStringLiteral("%1/talks %2/part %3").arg(root).arg(t).arg(s);
      QDir().mkpath(folder);
      const int here =
          files / subfolders + (s + t * perTop < files % subfolders);
      for (int f = 0; f < here; ++f, ++made)
        QFile(QStringLiteral("%1/lesson %2.mp3").arg(folder).arg(f))
            .open(QIODevice::WriteOnly);
    }
  }
  std::printf("tree: %d folders, %d files\n", top + subfolders, made);
}

} // namespace

int main(int argc, char **argv) {
  QTemporaryDir home;
  qputenv("HOME", QFile::encodeName(home.path()));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Zentrika"));
  QApplication::setApplicationName(QStringLiteral("Parlavent"));
  const QStringList args = QApplication::arguments();
  const int folders = args.size() > 2 ? args.at(1).toInt() : 2000;
  const int files = args.size() > 2 ? args.at(2).toInt() : 20000;

  QTemporaryDir tree;
  MakeTree(tree.path(), folders, files);
  ChosenFolder dialogs(tree.path());
  parlavent::SetDialogs(&dialogs);

  parlavent::MainWindow window;
  window.setEndProgram([] {});
  window.show();
  QApplication::processEvents();

  QElapsedTimer sinceTick;
  qint64 longestStall = 0;
  QTimer ticker;
  ticker.setInterval(10);
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longestStall = std::max(longestStall, sinceTick.restart());
  });

  QElapsedTimer wall;
  wall.start();
  sinceTick.start();
  ticker.start();
  window.addFolderButton()->click();
  longestStall = std::max(longestStall, sinceTick.elapsed());
  const qint64 elapsed = wall.elapsed();
  ticker.stop();

  std::printf("files listed: %d\n", window.fileList()->count());
  std::printf("wall time: %.3f s (goal: at most 3 s)\n", elapsed / 1000.0);
  std::printf("longest event-loop stall: %lld ms (goal: at most 100 ms; "
              "timer period 10 ms)\n",
              static_cast<long long>(longestStall));
  std::printf("load average: %s\n", qPrintable(LoadAverage()));
  parlavent::SetDialogs(nullptr);
  return 0;
}
