#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <utility>

namespace parlavent {

struct Message;

// The maker's addresses: the error report asks for mail to the support
// address; "Help" points to the contact page.
inline const QString SupportAddress = QStringLiteral("support@zentrika.com");
inline const QString ContactPageAddress =
    QStringLiteral("https://www.zentrika.com/contact/");

// "in " + project + "2021/08/31." + module + "." + procedure + " "
QString LocationName(const QString &module, const QString &procedure,
                     const QString &project = QStringLiteral("Parlavent"));

// description CR LF location "at line " N CR CR "Please email screenshot ..."
QString ErrorReportText(const QString &description, const QString &location,
                        int line);

// Shows the report box (title "Application Error", exclamation, OK) through
// the message service and returns when it is closed.
void ReportError(const QString &description, const QString &location, int line);
// The report box itself.
Message ErrorReportMessage(const QString &description, const QString &location,
                           int line);

// One per procedure run: each numbered step runs through it; a step that
// throws is reported with the procedure's location and the step's number,
// and the procedure goes on with its next step.
class ErrorReporter {
public:
  // Where a report goes: by default the message service shows it and the
  // step after returns once it is closed; a run passes its own, which never
  // waits.
  using Sink = std::function<void(const Message &)>;

  ErrorReporter(const QString &module, const QString &procedure,
                Sink sink = {});
  ErrorReporter(const QString &module, const QString &procedure,
                const QString &project);

  template <class Step> void step(int line, Step &&body) {
    try {
      std::forward<Step>(body)();
    } catch (...) {
      report(line, std::current_exception());
    }
  }

  const QString &location() const { return location_; }
  int reportCount() const { return reports_; }

private:
  void report(int line, std::exception_ptr error);

  QString location_;
  Sink sink_;
  int reports_ = 0;
};

} // namespace parlavent
