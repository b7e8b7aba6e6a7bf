#pragma once

#include <QString>

namespace parlavent {

enum class MessageButtons { Ok, YesNo };
enum class MessageIcon { None, Exclamation, Information, Question, Critical };
enum class MessageAnswer { Ok, Yes, No, Action };
// Decides where a console session writes the text: information goes to
// standard output, errors to standard error.
enum class MessageKind { Information, Error };

struct Message {
  QString text;
  QString title;
  MessageButtons buttons = MessageButtons::Ok;
  MessageIcon icon = MessageIcon::None;
  MessageKind kind = MessageKind::Information;
  MessageAnswer defaultAnswer = MessageAnswer::Ok;
  // On the console, each line of the text stays a line of its own (a usage
  // text); otherwise the text is folded into one line.
  bool keepLineBreaks = false;
  // An OK box may offer one more button with this caption ("Open Folder");
  // it answers Action. A console answers the default.
  QString actionButton = {};
};

// Every message box of the program goes through the one installed service.
class MessageService {
public:
  virtual ~MessageService() = default;
  // Shows the message and returns when it is answered.
  virtual MessageAnswer show(const Message &message) = 0;
};

// The application title used by boxes without a title of their own.
QString ApplicationTitle();

// The installed service; a console service until another one is installed.
// The thread that owns the windows only: a run's engine tells its boxes
// through its context and never waits for one.
MessageService &Messages();
// Installs a service (not owned); null restores the console service.
void SetMessageService(MessageService *service);

// Shows a plain box: the text, OK only, no icon, the application title.
MessageAnswer ShowMessage(const QString &text,
                          MessageKind kind = MessageKind::Information);

// Asks a question with Yes and No, No the default, under the application
// title; true for Yes.
bool AskYesNo(const QString &text, MessageIcon icon = MessageIcon::None);

// A session without a display: the text as one line (line breaks folded into
// single blanks; each line kept when the message asks so) on standard output,
// errors on standard error, answered with the default button.
class ConsoleMessageService : public MessageService {
public:
  MessageAnswer show(const Message &message) override;
  // The one-line form of a message text.
  static QString OneLine(const QString &text);
};

} // namespace parlavent
