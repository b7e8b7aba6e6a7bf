/*
 * Routes the windows' file and folder dialogs through one replaceable Dialogs object and remembers
 * where they last opened. CurrentDialogs returns the installed object, or else a function-local
 * static FileDialogs that wraps QFileDialog; BrowseForFolder goes through it. DialogStartFolder
 * and RememberDialogFolder read and store the start folder in the settings.
 */
#include "ui/dialogs.h"

#include "common/setting_names.h"
#include "common/settings_store.h"
#include "ui/window_settings.h"

#include <QFileDialog>
#include <QFileInfo>

namespace parlavent {

namespace {

class FileDialogs : public Dialogs {
public:
  QStringList openFiles(QWidget *owner, const QString &title,
                        const QString &filter,
                        const QString &initialFolder) override {
    // Qt takes the folder before the filter, the reverse of this interface's order.
    return QFileDialog::getOpenFileNames(owner, title, initialFolder, filter);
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

// Not owned here; whoever installs it must keep it alive until it is replaced or cleared.
Dialogs *installed = nullptr;

} // namespace

Dialogs &CurrentDialogs() { return installed ? *installed : DefaultDialogs(); }

void SetDialogs(Dialogs *dialogs) { installed = dialogs; }

QString BrowseForFolder(QWidget *owner, const QString &title,
                        const QString &initialFolder) {
  return CurrentDialogs().chooseFolder(owner, title, initialFolder);
}

QString DialogStartFolder() {
  // The last dialog folder is tried before the output folder; a stored value that is blank or is
  // no longer a folder is passed over.
  for (const QString &key :
       {setting_names::LastDialogFolder, setting_names::OutputFolder}) {
    const QString folder =
        GetSetting(SettingsApplication, SettingsSection, key, QString());
    if (!folder.trimmed().isEmpty() && QFileInfo(folder).isDir())
      return folder;
  }
  return {};
}

void RememberDialogFolder(const QString &folder) {
  // An empty folder is never stored, so it cannot replace a remembered one.
  if (!folder.isEmpty())
    StoreWindowSetting(setting_names::LastDialogFolder, folder);
}

} // namespace parlavent
