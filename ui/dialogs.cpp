#include "ui/dialogs.h"

#include <QFileDialog>

namespace parlavent {

namespace {

class FileDialogs : public Dialogs {
public:
  QStringList openFiles(QWidget *owner, const QString &title,
                        const QString &filter) override {
    return QFileDialog::getOpenFileNames(owner, title, QString(), filter);
  }

  QString chooseFolder(QWidget *owner, const QString &title,
                       const QString &initialFolder) override {
    return QFileDialog::getExistingDirectory(
        owner, title, initialFolder,
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
  }
};

FileDialogs &DefaultDialogs() {
  static FileDialogs dialogs;
  return dialogs;
}

Dialogs *installed = nullptr;

} // namespace

Dialogs &CurrentDialogs() { return installed ? *installed : DefaultDialogs(); }

void SetDialogs(Dialogs *dialogs) { installed = dialogs; }

QString BrowseForFolder(QWidget *owner, const QString &title,
                        const QString &initialFolder) {
  return CurrentDialogs().chooseFolder(owner, title, initialFolder);
}

} // namespace parlavent
