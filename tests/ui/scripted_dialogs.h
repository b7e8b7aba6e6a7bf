#pragma once

#include "ui/dialogs.h"

#include <QList>
#include <QStringList>

namespace parlavent::test {

// Answers the file and folder dialogs from a script and records what each
// was asked. An empty script answers as a cancel. Installed for the
// lifetime of the object.
class ScriptedDialogs : public Dialogs {
public:
  ScriptedDialogs() { SetDialogs(this); }
  ~ScriptedDialogs() override { SetDialogs(nullptr); }

  QStringList openFiles(QWidget *, const QString &title, const QString &filter,
                        const QString &initialFolder) override {
    titles.append(title);
    filters.append(filter);
    startFolders.append(initialFolder);
    return files.isEmpty() ? QStringList() : files.takeFirst();
  }
  QString chooseFolder(QWidget *, const QString &title,
                       const QString &initialFolder) override {
    titles.append(title);
    startFolders.append(initialFolder);
    return folders.isEmpty() ? QString() : folders.takeFirst();
  }

  QList<QStringList> files;
  QStringList folders;
  QStringList titles;
  QStringList filters;
  QStringList startFolders; // where each dialog was asked to open
};

} // namespace parlavent::test
