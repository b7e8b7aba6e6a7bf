/*
 * Fills a BatchExampleWindow from the window's current output choices and hands it to
 * CreateAndShowBatch. The batch gets callbacks rather than the window itself: for the listed
 * paths, the recorded samples, the pointer and opening files. The progress bar is passed by
 * address. Each click of the button runs this once.
 */
#include "ui/command_line_button.h"

#include "cli/batch_example.h"
#include "common/app_state.h"
#include "common/error_report.h"
#include "common/sample_record.h"
#include "ui/file_list.h"
#include "ui/main_window.h"
#include "ui/output_choice.h"
#include "ui/shell_open.h"
#include "ui/text_progress_bar.h"

#include <QPushButton>
#include <QUrl>
#include <memory>

namespace parlavent {

void CommandLineButtonClicked(MainWindow &window) {
  ErrorReporter report(QStringLiteral("Form1"),
                       QStringLiteral("PushButton8_Click"));
  report.step(1, [&] {
    BatchExampleWindow batch;
    batch.outputFolder = window.outputChoice()->folderText();
    if (window.outputChoice()->savesTexts())
      batch.options.append(QStringLiteral("--texts"));
    if (window.outputChoice()->keepsTiming())
      batch.options.append(QStringLiteral("--keep-timing"));
    batch.listItems = [&window] { return window.fileList()->paths(); };
    batch.recordedSamples = [] { return RecordedSamples(); };
    batch.progressBar = &window.progressBar()->progress();
    // While IsBusy holds, a false from the batch leaves the pointer busy.
    batch.setWaitPointer = [&window](bool on) {
      // A run under way keeps its busy pointer.
      window.setPointer(on || IsBusy() ? MainWindow::Pointer::Busy
                                       : MainWindow::Pointer::Default);
    };
    // The folder, then the file: when nothing opens the first, one box
    // says so, not two.
    auto told = std::make_shared<bool>(false);
    // Copies of this callback share one flag: after the first open fails and its box is shown,
    // later opens in the same batch are neither tried nor reported.
    batch.openWithDesktop = [told](const QString &path) {
      if (*told || OpenInDesktop(QUrl::fromLocalFile(path)))
        return;
      *told = true;
      TellCannotOpen(path);
    };
    CreateAndShowBatch(batch);
  });
}

void ConnectCommandLineButton(MainWindow &window) {
  QObject::connect(window.commandLineButton(), &QPushButton::clicked, &window,
                   [&window] { CommandLineButtonClicked(window); });
}

} // namespace parlavent
