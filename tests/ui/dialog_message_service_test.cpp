// The window session's message boxes, on the offscreen platform: each box
// carries the title, text, icon and buttons its message names, belongs to
// the window in front, and breaks lines at CR and CR LF.
#include "tests/ui/box_answerer.h"
#include "tests/ui/window_test_main.h"
#include "ui/dialog_message_service.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QtTest>

using namespace parlavent;
using namespace parlavent::test;

// Each slot makes its own DialogMessageService. Where a modal box would block, a BoxAnswerer is
// made alongside it; it answers the box with the button it was given and records what the box
// showed.
class DialogMessageServiceTest : public QObject {
  Q_OBJECT

private slots:
  void plainBoxHasTheApplicationTitleAndOk() {
    DialogMessageService dialogs;
    BoxAnswerer answerer(QMessageBox::Ok);
    // The fields are text, title, buttons, icon, kind and an answer. The title is empty here, and
    // the check below expects the application name in its place.
    const MessageAnswer answer = dialogs.show(
        {QStringLiteral("Done."), QString(), MessageButtons::Ok,
         MessageIcon::None, MessageKind::Information, MessageAnswer::Ok});
    QCOMPARE(answer, MessageAnswer::Ok);
    QCOMPARE(answerer.seen().size(), 1);
    const auto &seen = answerer.seen().first();
    QCOMPARE(seen.title, QStringLiteral("Parlavent"));
    QCOMPARE(seen.text, QStringLiteral("Done."));
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  }

  // One more button beside OK ("Open Folder"): it answers Action, OK Ok.
  void anActionButtonAnswersAction() {
    DialogMessageService dialogs;
    Message message;
    message.text = QStringLiteral("Done.");
    message.actionButton = QStringLiteral("Open Folder");
    // The loop runs twice against the same message: once clicking the action button, once clicking
    // the other one.
    for (const bool action : {true, false}) {
      QStringList captions;
      QTimer click;
      // show() blocks in the modal box's own event loop. A repeating timer therefore searches the
      // top-level widgets for the visible box and clicks it from inside that loop.
      connect(&click, &QTimer::timeout, [&] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
          auto *box = qobject_cast<QMessageBox *>(window);
          if (!box || !box->isVisible())
            continue;
          // Captions are gathered before the click, so the test can count the buttons the box
          // offered.
          for (QAbstractButton *button : box->buttons())
            captions << button->text();
          for (QAbstractButton *button : box->buttons())
            if ((button->text() == message.actionButton) == action) {
              button->click();
              return;
            }
        }
      });
      // The timer fires every 5 ms until a box is visible. It stops when click goes out of scope
      // at the end of the iteration.
      click.start(5);
      QCOMPARE(dialogs.show(message),
               action ? MessageAnswer::Action : MessageAnswer::Ok);
      QCOMPARE(captions.size(), 2);
      QVERIFY(captions.contains(QStringLiteral("Open Folder")));
    }
  }

  void errorReportBoxHasItsTitleExclamationAndLineBreaks() {
    DialogMessageService dialogs;
    BoxAnswerer answerer(QMessageBox::Ok);
    // Both CR LF and a bare CR must become newlines. The given title replaces the default one, and
    // Exclamation must show as QMessageBox::Warning.
    dialogs.show({QStringLiteral("Disk full\r\nin Parlavent2021/08/31.X.Y "
                                 "at line 3\r\rPlease email"),
                  QStringLiteral("Application Error"), MessageButtons::Ok,
                  MessageIcon::Exclamation, MessageKind::Error,
                  MessageAnswer::Ok});
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().title,
             QStringLiteral("Application Error"));
    QCOMPARE(answerer.seen().first().icon, QMessageBox::Warning);
    QCOMPARE(answerer.seen().first().text,
             QStringLiteral("Disk full\nin Parlavent2021/08/31.X.Y at line "
                            "3\n\nPlease email"));
  }

  // Each row pairs raw text with the text the box shows. CR LF counts as one break, a lone CR as
  // one, and an existing LF is kept as it is. So "a\r\r\nb" gives two breaks: a bare CR, then a CR
  // LF.
  void lineEndsBecomeLineBreaks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("CR LF") << "a\r\nb"
                           << "a\nb";
    QTest::newRow("CR alone") << "a\rb"
                              << "a\nb";
    QTest::newRow("two CRs") << "a\r\rb"
                             << "a\n\nb";
    QTest::newRow("CR LF CR LF") << "a\r\n\r\nb"
                                 << "a\n\nb";
    QTest::newRow("CR then CR LF") << "a\r\r\nb"
                                   << "a\n\nb";
    QTest::newRow("LF kept") << "a\nb"
                             << "a\nb";
  }
  void lineEndsBecomeLineBreaks() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    // BoxText is static, so the conversion is checked without opening a box.
    QCOMPARE(DialogMessageService::BoxText(text), shown);
  }

  void markupIsShownAsItStands() {
    DialogMessageService dialogs;
    BoxAnswerer answerer(QMessageBox::Ok);
    // The text looks like an HTML error page, which is the kind of text Qt's rich-text detection
    // would pick up.
    const QString page =
        QStringLiteral("Error: <H1>Internal Server Error</H1>");
    dialogs.show({page, QString(), MessageButtons::Ok, MessageIcon::None,
                  MessageKind::Error, MessageAnswer::Ok});
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().text, page);
    // Qt would otherwise guess rich text and drop the tags.
    QCOMPARE(answerer.seen().first().format, Qt::PlainText);
  }

  void boxBelongsToTheWindowInFront() {
    // The box's owner must be whichever widget is active when show() is called. Nothing is passed
    // in, so this window is shown and made active first.
    QWidget window;
    window.setWindowTitle(QStringLiteral("front"));
    window.show();
    QApplication::setActiveWindow(&window);
    DialogMessageService dialogs;
    BoxAnswerer answerer(QMessageBox::Ok);
    dialogs.show({QStringLiteral("No files added."), QString(),
                  MessageButtons::Ok, MessageIcon::None,
                  MessageKind::Information, MessageAnswer::Ok});
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().owner, &window);
  }

  void questionsAnswerYesOrNo() {
    DialogMessageService dialogs;
    const Message question{QStringLiteral("Go on?"), QString(),
                           MessageButtons::YesNo,    MessageIcon::Question,
                           MessageKind::Information, MessageAnswer::Yes};
    // The answerer first refuses, then accepts after setAnswer. The same question is asked twice,
    // so No and Yes each map to their MessageAnswer.
    BoxAnswerer answerer(QMessageBox::No);
    QCOMPARE(dialogs.show(question), MessageAnswer::No);
    QCOMPARE(answerer.seen().first().buttons,
             QMessageBox::Yes | QMessageBox::No);
    answerer.setAnswer(QMessageBox::Yes);
    QCOMPARE(dialogs.show(question), MessageAnswer::Yes);
  }
};

PARLAVENT_WINDOW_TEST_MAIN(DialogMessageServiceTest)
#include "dialog_message_service_test.moc"
