#include "engine/key_check.h"

#include "common/error_report.h"
#include "common/file_helpers.h"
#include "common/settings_store.h"
#include "engine/local_services_hint.h"
#include "engine/run_context.h"
#include "engine/service_commands.h"
#include "engine/service_credentials.h"
#include "engine/service_kinds.h"
#include "engine/speech_synthesis.h"
#include "engine/speech_text.h"
#include "engine/translation.h"
#include "platform/message_service.h"
#include "platform/native_path.h"
#include "platform/program_folder.h"

#include <QFileInfo>
#include <QUrl>
#include <optional>

namespace parlavent {

namespace {

// The step that failed: which service, at which address, and why.
struct FailedStep {
  QString service;
  QString kind; // the API it was asked in
  QString url;
  QByteArray reason;
};

QString Crlf2() { return QStringLiteral("\r\n\r\n"); }

// A plain box, as ShowMessage shows it, told on standard error in a
// console.
Message ErrorBox(const QString &text) {
  Message message;
  message.text = text;
  message.title = ApplicationTitle();
  message.kind = MessageKind::Error;
  return message;
}

// The failing service's address as it may be shown.
QString ShownUrl(const FailedStep &failed) {
  const QString url = WithoutUserinfo(ServiceUrl(failed.url));
  return url.isEmpty() ? QStringLiteral("no service URL is set") : url;
}

// What follows the check's message: the failing service, its address and
// the reason, and where the settings are expected when there are none.
QString Reason(const FailedStep &failed, const QByteArray &serviceError) {
  QString text;
  if (serviceError.isEmpty())
    text += QStringLiteral("Error: ") + Crlf2() +
            WithoutUserinfo(QString::fromUtf8(failed.reason)) + Crlf2();
  text += QStringLiteral("Service: ") + failed.service + QStringLiteral(" (") +
          failed.kind + QStringLiteral("), ") + ShownUrl(failed);
  const QString hint = LocalServicesHint(failed.url, failed.reason);
  if (!hint.isEmpty())
    text += Crlf2() + hint;
  const QString settings = SettingsFilePath(SettingsApplication);
  if (!QFileInfo::exists(settings))
    text += Crlf2() +
            QStringLiteral("There is no settings file: the keys and URLs are "
                           "expected in ") +
            settings;
  return text;
}

// curl's own status, from its error line ("curl: (7) ..."); 0 when none.
int CurlStatus(const QByteArray &reason) {
  if (!reason.startsWith("curl: ("))
    return 0;
  return reason.mid(7, reason.indexOf(')') - 7).toInt();
}

// The true cause, when it is not the key: no URL, one curl cannot ask, or
// nothing that answers at it. Empty when the service answered.
QString Cause(const FailedStep &failed) {
  const QString url = ServiceUrl(failed.url);
  const QString shown = WithoutUserinfo(url);
  if (url.isEmpty())
    return QStringLiteral("The %1 URL is not set: type the service's URL in "
                          "the settings.")
        .arg(failed.service);
  const QString scheme = QUrl(url).scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
    return QStringLiteral("The %1 URL %2 does not start with http:// or "
                          "https://.")
        .arg(failed.service, shown);
  switch (CurlStatus(failed.reason)) {
  case 6:
    return QStringLiteral("The host of the %1 URL %2 is not known: check "
                          "the address and the network.")
        .arg(failed.service, shown);
  case 7:
    return QStringLiteral("Nothing answers at %2: the %1 service is not "
                          "running there, or the address is wrong.")
        .arg(failed.service, shown);
  case 28:
    return QStringLiteral("The %1 service at %2 did not answer in time.")
        .arg(failed.service, shown);
  case 52:
  case 56:
    return QStringLiteral("The %1 service at %2 closed the connection "
                          "without an answer.")
        .arg(failed.service, shown);
  default:
    return {};
  }
}

// The settings (a key or a URL) may be at fault, unless nothing answered at
// a well-formed address.
bool SettingsMayBeAtFault(const FailedStep &failed) {
  switch (CurlStatus(failed.reason)) {
  case 7:
  case 28:
  case 52:
  case 56:
    return false;
  default:
    return true;
  }
}

} // namespace

KeyCheckResult CheckKey(RunContext &run, bool fromWindow, bool fromSettings,
                        const QString &gettingStartedCaption) {
  ErrorReporter report =
      run.reporter(QStringLiteral("ModConvert"), QStringLiteral("CheckKey"));
  const bool fromMainWindow = fromWindow && !fromSettings;
  KeyCheckResult result;
  bool outcome = false;
  FailedStep failed;
  const QString testFlac =
      ProgramFolder() + Sep() + QStringLiteral("test.flac");
  const ServiceCredentials &credentials = run.credentials();

  // Settings that cannot work are no fault of the keys, and no service is
  // asked.
  QString problem;
  const std::optional<ServicePlan> plan = PlanServices(credentials, &problem);
  if (!plan) {
    result.failure = problem;
    result.resetMainWindow = fromMainWindow;
    result.focusGettingStarted = fromMainWindow;
    QString text = QStringLiteral("The service settings cannot work: ") +
                   problem + QStringLiteral(".") + Crlf2() +
                   QStringLiteral("No recording was sent to any service.");
    if (fromMainWindow)
      text +=
          Crlf2() + QStringLiteral("Please click on ") + gettingStartedCaption;
    result.message = ErrorBox(text);
    return result;
  }
  result.kinds = plan->summary();
  const auto step = [&](ServiceSlot slot, const QString &url,
                        const QByteArray &reason) {
    return FailedStep{SlotName(slot), ShownName(plan->kindOf(slot)), url,
                      reason};
  };

  // Without the test recording the speech service cannot be tried: that is
  // no fault of the keys.
  if (!FileOpenable(testFlac)) {
    result.failure = QStringLiteral("the test recording ") + testFlac +
                     QStringLiteral(" is missing or cannot be read");
    result.resetMainWindow = fromMainWindow;
    result.message =
        ErrorBox(QStringLiteral("The API keys cannot be checked: the test "
                                "recording ") +
                 testFlac +
                 QStringLiteral(" is missing or cannot be read. Please "
                                "reinstall Parlavent."));
    return result;
  }

  report.step(2, [&] {
    const ServiceAnswer answer = Recognized(run, testFlac);
    outcome = answer.ok;
    failed = step(ServiceSlot::Speech, credentials.speechUrl(), answer.reason);
  });
  if (outcome) {
    outcome = false;
    report.step(3, [&] {
      const ServiceAnswer answer =
          Translated(run, QByteArrayLiteral("Hello, world"));
      outcome = answer.ok;
      failed = step(ServiceSlot::Translator, credentials.translatorUrl(),
                    answer.reason);
    });
  }
  if (outcome) {
    outcome = false;
    report.step(4, [&] {
      const ServiceAnswer answer = SaveResult(
          run, QByteArrayLiteral("Hola, mundo"), run.file(TestMp3Name));
      outcome = answer.ok;
      failed = step(ServiceSlot::Synthesis, credentials.synthesisUrl(),
                    answer.reason);
    });
  }
  report.step(41, [&] { DeleteFiles(run.file(TestMp3Name)); });
  if (outcome) {
    result.passed = true;
    return result;
  }

  const QByteArray &serviceError = run.serviceError;
  result.failure = failed.service + QStringLiteral(" (") + failed.kind +
                   QStringLiteral(", ") + ShownUrl(failed) +
                   QStringLiteral("): ") +
                   (failed.reason.isEmpty()
                        ? QStringLiteral("the step could not run")
                        : WithoutUserinfo(QString::fromUtf8(failed.reason)));
  result.resetMainWindow = fromMainWindow;
  // The headline stays; the true cause, when the key is not it, comes
  // first after it.
  QString text =
      QStringLiteral("Incorrect. Please check your API keys.") + Crlf2();
  if (const QString cause = Cause(failed); !cause.isEmpty())
    text += cause + Crlf2();
  text += WithoutUserinfo(QString::fromUtf8(serviceError));
  if (!serviceError.isEmpty())
    text += Crlf2();
  text += Reason(failed, serviceError);
  const bool settingsAtFault = SettingsMayBeAtFault(failed);
  if (fromMainWindow && settingsAtFault)
    text +=
        Crlf2() + QStringLiteral("Please click on ") + gettingStartedCaption;
  result.message = ErrorBox(text);
  result.focusGettingStarted = fromMainWindow && settingsAtFault;
  return result;
}

} // namespace parlavent
