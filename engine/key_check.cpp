#include "engine/key_check.h"

#include "common/app_state.h"
#include "common/error_report.h"
#include "common/file_helpers.h"
#include "common/progress_bar.h"
#include "engine/key_check_window.h"
#include "engine/speech_synthesis.h"
#include "engine/speech_text.h"
#include "engine/translation.h"
#include "platform/message_service.h"
#include "platform/native_path.h"
#include "platform/private_folder.h"
#include "platform/program_folder.h"

namespace parlavent {

namespace {

KeyCheckWindow *keyCheckWindow = nullptr;

} // namespace

void SetKeyCheckWindow(KeyCheckWindow *window) { keyCheckWindow = window; }

bool CheckKey(bool fromWindow, bool fromSettings) {
  ErrorReporter report(QStringLiteral("ModConvert"),
                       QStringLiteral("CheckKey"));
  const bool fromMainWindow = fromWindow && !fromSettings;
  bool outcome = false;
  report.step(2, [&] {
    const QString testFlac = QStringLiteral("\"") + ProgramFolder() + Sep() +
                             QStringLiteral("test.flac\"");
    outcome = Recognized(testFlac) != QByteArrayLiteral("Not recognized.");
  });
  if (outcome) {
    outcome = false;
    report.step(3, [&] {
      outcome = Translated(QByteArrayLiteral("Hello, world")) !=
                QByteArrayLiteral("Not translated.");
    });
  }
  if (outcome) {
    outcome = false;
    report.step(4, [&] {
      outcome =
          SaveResult(QByteArrayLiteral("Hola, mundo"),
                     WorkspaceFolder() + Sep() + QStringLiteral("test.mp3"));
    });
  }
  // Also clears a test file that an interrupted earlier check left behind.
  report.step(41, [&] {
    DeleteFiles(WorkspaceFolder() + Sep() + QStringLiteral("test.mp3"));
  });
  if (outcome)
    return true;

  report.step(61, [&] {
    if (!fromMainWindow)
      return;
    if (keyCheckWindow)
      keyCheckWindow->restoreDefaultPointer();
    if (MainProgressBar) {
      MainProgressBar->setValue(0);
      MainProgressBar->setText(QStringLiteral("Progress Bar"));
    }
  });
  report.step(62, [&] {
    QString text = QStringLiteral("Incorrect. Please check your API keys.") +
                   QStringLiteral("\r\n\r\n") + QString::fromUtf8(ServiceError);
    if (fromMainWindow)
      text += QStringLiteral("\r\n\r\nPlease click on ") +
              (keyCheckWindow ? keyCheckWindow->gettingStartedCaption()
                              : GettingStartedCaption);
    ShowMessage(text, MessageKind::Error);
  });
  report.step(63, [&] {
    if (fromMainWindow && keyCheckWindow)
      keyCheckWindow->focusGettingStarted();
  });
  return false;
}

} // namespace parlavent
