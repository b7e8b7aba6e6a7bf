/*
 * Drives the real main window in tests. The constructor brings it up as a run finds it, and each
 * save method picks an output option by clicking it, as a user would.
 */
#include "tests/ui/converting_window.h"

#include "ui/file_list.h"
#include "ui/output_choice.h"

#include <QLineEdit>
#include <QRadioButton>

namespace parlavent::test {

ConvertingWindow::ConvertingWindow(const QStringList &recordings,
                                   bool endsProgram) {
  // An empty end action keeps closing the window from ending the test process.
  if (!endsProgram)
    window.setEndProgram([] {});
  window.load();
  actions = std::make_unique<MainWindowActions>(window);
  window.show();
  for (const QString &recording : recordings)
    window.fileList()->addPath(recording);
}

void ConvertingWindow::saveBesideOriginals() {
  window.outputChoice()->saveBesideOriginalOption()->click();
}

void ConvertingWindow::saveInto(const QString &folder) {
  window.outputChoice()->saveToFolderOption()->click();
  window.outputChoice()->outputFolderEdit()->setText(folder);
}

} // namespace parlavent::test
