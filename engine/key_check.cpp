#include "engine/key_check.h"

#include "common/app_state.h"
#include "common/error_report.h"
#include "common/file_helpers.h"
#include "common/progress_bar.h"
#include "common/settings_store.h"
#include "engine/key_check_window.h"
#include "engine/service_commands.h"
#include "engine/service_credentials.h"
#include "engine/speech_synthesis.h"
#include "engine/speech_text.h"
#include "engine/translation.h"
#include "platform/message_service.h"
#include "platform/native_path.h"
#include "platform/private_folder.h"
#include "platform/program_folder.h"

#include <QFileInfo>

namespace parlavent {

namespace {

KeyCheckWindow *keyCheckWindow = nullptr;
QString lastFailure;

// The step that failed: which service, at which address, and why.
struct FailedStep {
  QString service;
  QString url;
  QByteArray reason;
};

QString Crlf2() { return QStringLiteral("\r\n\r\n"); }

// The failing service's address as it may be shown.
QString ShownUrl(const FailedStep &failed) {
  const QString url = WithoutUserinfo(ServiceUrl(failed.url));
  return url.isEmpty() ? QStringLiteral("no service URL is set") : url;
}

// What follows the check's message: the failing service, its address and
// the reason, and where the settings are expected when there are none.
QString Reason(const FailedStep &failed) {
  QString text;
  if (ServiceError.isEmpty())
    text += QStringLiteral("Error: ") + Crlf2() +
            WithoutUserinfo(QString::fromUtf8(failed.reason)) + Crlf2();
  text += QStringLiteral("Service: ") + failed.service + QStringLiteral(", ") +
          ShownUrl(failed);
  const QString settings = SettingsFilePath(SettingsApplication);
  if (!QFileInfo::exists(settings))
    text += Crlf2() +
            QStringLiteral("There is no settings file: the keys and URLs are "
                           "expected in ") +
            settings;
  return text;
}

void ResetMainWindow() {
  if (keyCheckWindow)
    keyCheckWindow->restoreDefaultPointer();
  if (MainProgressBar) {
    MainProgressBar->setValue(0);
    MainProgressBar->setText(QStringLiteral("Progress Bar"));
  }
}

} // namespace

void SetKeyCheckWindow(KeyCheckWindow *window) { keyCheckWindow = window; }

QString KeyCheckFailure() { return lastFailure; }

bool CheckKey(bool fromWindow, bool fromSettings) {
  ErrorReporter report(QStringLiteral("ModConvert"),
                       QStringLiteral("CheckKey"));
  const bool fromMainWindow = fromWindow && !fromSettings;
  bool outcome = false;
  FailedStep failed;
  const QString testFlac =
      ProgramFolder() + Sep() + QStringLiteral("test.flac");
  lastFailure.clear();

  // Without the test recording the speech service cannot be tried: that is
  // no fault of the keys.
  if (!FileOpenable(testFlac)) {
    lastFailure = QStringLiteral("the test recording ") + testFlac +
                  QStringLiteral(" is missing or cannot be read");
    report.step(1, [&] {
      if (fromMainWindow)
        ResetMainWindow();
      ShowMessage(QStringLiteral("The API keys cannot be checked: the test "
                                 "recording ") +
                      testFlac +
                      QStringLiteral(" is missing or cannot be read. Please "
                                     "reinstall Parlavent."),
                  MessageKind::Error);
    });
    return false;
  }

  report.step(2, [&] {
    const ServiceAnswer answer = Recognized(testFlac);
    outcome = answer.ok;
    failed = {QStringLiteral("speech to text"), Credentials().speechUrl(),
              answer.reason};
  });
  if (outcome) {
    outcome = false;
    report.step(3, [&] {
      const ServiceAnswer answer =
          Translated(QByteArrayLiteral("Hello, world"));
      outcome = answer.ok;
      failed = {QStringLiteral("translator"), Credentials().translatorUrl(),
                answer.reason};
    });
  }
  if (outcome) {
    outcome = false;
    report.step(4, [&] {
      const ServiceAnswer answer =
          SaveResult(QByteArrayLiteral("Hola, mundo"),
                     WorkspaceFolder() + Sep() + TestMp3Name);
      outcome = answer.ok;
      failed = {QStringLiteral("text to speech"), Credentials().synthesisUrl(),
                answer.reason};
    });
  }
  // Also clears a test file that an interrupted earlier check left behind.
  report.step(41,
              [&] { DeleteFiles(WorkspaceFolder() + Sep() + TestMp3Name); });
  if (outcome)
    return true;

  lastFailure = failed.service + QStringLiteral(" (") + ShownUrl(failed) +
                QStringLiteral("): ") +
                (failed.reason.isEmpty()
                     ? QStringLiteral("the step could not run")
                     : WithoutUserinfo(QString::fromUtf8(failed.reason)));
  report.step(61, [&] {
    if (fromMainWindow)
      ResetMainWindow();
  });
  report.step(62, [&] {
    QString text = QStringLiteral("Incorrect. Please check your API keys.") +
                   Crlf2() + WithoutUserinfo(QString::fromUtf8(ServiceError));
    if (!ServiceError.isEmpty())
      text += Crlf2();
    text += Reason(failed);
    if (fromMainWindow)
      text += Crlf2() + QStringLiteral("Please click on ") +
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
