#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace parlavent {

// The file and folder dialogs of the windows, behind one seam so tests can
// script the answers.
class Dialogs {
public:
  virtual ~Dialogs() = default;
  // Open-file dialog, several files at once, opening in initialFolder (the
  // dialog's own choice when empty). The chosen full paths in the order
  // the dialog gives them; empty on cancel.
  virtual QStringList openFiles(QWidget *owner, const QString &title,
                                const QString &filter,
                                const QString &initialFolder) = 0;
  // Folder chooser that accepts only existing folders. The chosen folder's
  // path; empty on cancel.
  virtual QString chooseFolder(QWidget *owner, const QString &title,
                               const QString &initialFolder) = 0;
};

// The installed dialogs; QFileDialog until another one is installed.
Dialogs &CurrentDialogs();
// Installs dialogs (not owned); null restores the QFileDialog ones.
void SetDialogs(Dialogs *dialogs);

// BrowseForFolder: the folder chooser with an owner, a title and an initial
// folder; empty text on cancel.
QString BrowseForFolder(QWidget *owner, const QString &title,
                        const QString &initialFolder = QString());

// Where the file and folder dialogs open: the folder last used in one, else
// the output folder; empty when neither exists now.
QString DialogStartFolder();
// Remembers the folder a dialog was last used in (a chosen folder, or the
// folder of the chosen files).
void RememberDialogFolder(const QString &folder);

} // namespace parlavent
