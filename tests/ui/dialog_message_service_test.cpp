// The window session's message boxes, on the offscreen platform: each box
// carries the title, text, icon and buttons its message names.
#include "ui/dialog_message_service.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace parlavent;

class DialogMessageServiceTest : public QObject {
  Q_OBJECT

  struct Seen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
  };

  // Answers the next box by clicking `button` once it is shown.
  void answerNextBox(QMessageBox::StandardButton button) {
    auto seen = std::make_shared<Seen>();
    QTimer::singleShot(0, [seen, button] {
      auto *box =
          qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      QVERIFY(box);
      *seen = {box->windowTitle(), box->text(), box->icon(),
               box->standardButtons()};
      box->button(button)->click();
    });
    seen_ = seen;
  }

  std::shared_ptr<Seen> seen_;

private slots:
  void plainBoxHasTheApplicationTitleAndOk() {
    DialogMessageService dialogs;
    answerNextBox(QMessageBox::Ok);
    const MessageAnswer answer = dialogs.show(
        {QStringLiteral("Done."), QString(), MessageButtons::Ok,
         MessageIcon::None, MessageKind::Information, MessageAnswer::Ok});
    QCOMPARE(answer, MessageAnswer::Ok);
    QCOMPARE(seen_->title, QStringLiteral("Parlavent"));
    QCOMPARE(seen_->text, QStringLiteral("Done."));
    QCOMPARE(seen_->icon, QMessageBox::NoIcon);
    QCOMPARE(seen_->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  }

  void errorReportBoxHasItsTitleAndExclamation() {
    DialogMessageService dialogs;
    answerNextBox(QMessageBox::Ok);
    dialogs.show(
        {QStringLiteral("Disk full\r\nin Parlavent2021/08/31.X.Y at line 3"),
         QStringLiteral("Application Error"), MessageButtons::Ok,
         MessageIcon::Exclamation, MessageKind::Error, MessageAnswer::Ok});
    QCOMPARE(seen_->title, QStringLiteral("Application Error"));
    QCOMPARE(seen_->icon, QMessageBox::Warning);
  }

  void questionsAnswerYesOrNo() {
    DialogMessageService dialogs;
    const Message question{QStringLiteral("Go on?"), QString(),
                           MessageButtons::YesNo,    MessageIcon::Question,
                           MessageKind::Information, MessageAnswer::Yes};
    answerNextBox(QMessageBox::No);
    QCOMPARE(dialogs.show(question), MessageAnswer::No);
    QCOMPARE(seen_->buttons, QMessageBox::Yes | QMessageBox::No);
    answerNextBox(QMessageBox::Yes);
    QCOMPARE(dialogs.show(question), MessageAnswer::Yes);
  }
};

QTEST_MAIN(DialogMessageServiceTest)
#include "dialog_message_service_test.moc"
