/*
 * Builds the text and box of an error report, and sends the reports of an ErrorReporter either to
 * the sink given at construction or to the message service. LocationName and ErrorReportText build
 * the report's parts, ErrorReportMessage wraps them in a Message, and ErrorReporter::report turns
 * a caught exception into a description and counts it before sending.
 */
#include "common/error_report.h"

#include "platform/message_service.h"

namespace parlavent {

QString LocationName(const QString &module, const QString &procedure,
                     const QString &project) {
  return QStringLiteral("in ") + project + QStringLiteral("2021/08/31.") +
         module + QLatin1Char('.') + procedure + QLatin1Char(' ');
}

QString ErrorReportText(const QString &description, const QString &location,
                        int line) {
  return description + QStringLiteral("\r\n") + location +
         QStringLiteral("at line ") + QString::number(line) +
         QStringLiteral("\r\r") +
         QStringLiteral("Please email screenshot of this message to ") +
         SupportAddress;
}

Message ErrorReportMessage(const QString &description, const QString &location,
                           int line) {
  Message message;
  message.text = ErrorReportText(description, location, line);
  message.title = QStringLiteral("Application Error");
  message.buttons = MessageButtons::Ok;
  message.icon = MessageIcon::Exclamation;
  message.kind = MessageKind::Error;
  message.defaultAnswer = MessageAnswer::Ok;
  return message;
}

void ReportError(const QString &description, const QString &location,
                 int line) {
  Messages().show(ErrorReportMessage(description, location, line));
}

// The sink given here decides where report sends; an empty sink falls back to ReportError.
ErrorReporter::ErrorReporter(const QString &module, const QString &procedure,
                             Sink sink)
    : location_(LocationName(module, procedure)), sink_(std::move(sink)) {}

// Leaves sink_ empty, so every report from this reporter goes through ReportError and waits for
// the box to close.
ErrorReporter::ErrorReporter(const QString &module, const QString &procedure,
                             const QString &project)
    : location_(LocationName(module, procedure, project)) {}

void ErrorReporter::report(int line, std::exception_ptr error) {
  QString description;
  try {
    // Rethrowing lets the catch clauses tell a standard exception, whose what() text is read as
    // UTF-8, from any other thrown value.
    std::rethrow_exception(error);
  } catch (const std::exception &e) {
    description = QString::fromUtf8(e.what());
  } catch (...) {
    description = QStringLiteral("Unknown error");
  }
  // Counted before delivery, so reportCount includes a report whose sink throws.
  ++reports_;
  if (sink_)
    sink_(ErrorReportMessage(description, location_, line));
  else
    ReportError(description, location_, line);
}

} // namespace parlavent
