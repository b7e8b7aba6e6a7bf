// The main window's "Command Line" button, on the offscreen platform: it
// writes batch.sh from the list as shown (or from the recorded samples) with
// Text2 as the output folder, and on Yes opens folder and file through the
// desktop.
#include "cli/batch_example.h"
#include "common/sample_record.h"
#include "platform/message_service.h"
#include "platform/program_folder.h"
#include "ui/command_line_button.h"
#include "ui/file_list.h"
#include "ui/main_window.h"
#include "ui/output_choice.h"
#include "ui/shell_open.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace parlavent;

namespace {

// Answers every question with `answer` and keeps the texts.
class AnsweringMessages : public MessageService {
public:
  // Installs itself as the message service for as long as it exists, so every box the button
  // raises during the click is recorded here instead of being shown.
  explicit AnsweringMessages(MessageAnswer answer) : answer_(answer) {
    SetMessageService(this);
  }
  // Removes itself again, so each case's instance must stay alive until the click it answers has
  // returned.
  ~AnsweringMessages() override { SetMessageService(nullptr); }
  // Only Yes/No questions get the given answer; any other box is answered Ok, so later notices are
  // recorded without changing the outcome.
  MessageAnswer show(const Message &message) override {
    texts.append(message.text);
    return message.buttons == MessageButtons::YesNo ? answer_
                                                    : MessageAnswer::Ok;
  }
  QStringList texts;

private:
  MessageAnswer answer_;
};

// Returns an empty array when the file cannot be opened, so a missing batch file fails the
// comparison instead of the test.
QByteArray ReadAll(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class CommandLineButtonTest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  // URLs handed to the desktop opener by the hook set in initTestCase; each case clears it before
  // clicking.
  QList<QUrl> opened_;

private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    // Moves the XDG config and data folders into the temporary home, so anything stored through
    // them lands there for this run.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home_.filePath("data")));
    QCoreApplication::setOrganizationName(QStringLiteral("Zentrika"));
    QCoreApplication::setApplicationName(QStringLiteral("Parlavent"));
    // The opener only records URLs, so a Yes opens nothing real on the machine.
    SetDesktopOpenerForTesting(
        [this](const QUrl &url) { opened_.append(url); });
  }

  void writesTheListWithText2AndOpensOnYes() {
    opened_.clear();
    MainWindow window;
    ConnectCommandLineButton(window);
    window.fileList()->addPath(QStringLiteral("/talks/a b.mp3"));
    window.fileList()->addPath(QStringLiteral("/talks/it's.mp3"));
    // The trailing slash stays: the expected script passes this text encoded as typed, so the
    // folder argument keeps it.
    const QString out = home_.filePath("out") + "/";
    window.outputChoice()->setFolderText(out);
    // Text2 counts even while results go beside the originals.
    window.outputChoice()->setSaveBesideOriginal(true);

    AnsweringMessages messages(MessageAnswer::Yes);
    window.commandLineButton()->click();

    const QByteArray program =
        QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray folder = QFile::encodeName(out);
    // Each listed file gives one line: program, source and folder, each single-quoted; the
    // apostrophe in it's.mp3 becomes '\'' (close the quote, an escaped quote, reopen it).
    QCOMPARE(ReadAll(BatchFilePath()),
             "#!/bin/sh\n" +
                 BatchHeader(QCoreApplication::applicationFilePath(),
                             BatchLogPath()) +
                 "'" + program + "' '/talks/a b.mp3' '" + folder + "'\n'" +
                 program + "' '/talks/it'\\''s.mp3' '" + folder + "'\n");
    // The output folder did not exist before; the click creates it.
    QVERIFY(QDir(out).exists());
    QCOMPARE(messages.texts.size(), 1);
    // The folder is opened first, then the batch file itself.
    QCOMPARE(opened_, QList<QUrl>({QUrl::fromLocalFile(BatchFolder()),
                                   QUrl::fromLocalFile(BatchFilePath())}));
    QCOMPARE(window.pointer(), MainWindow::Pointer::Default);
  }

  // Yes where nothing can open a folder or file: one box says so, naming
  // the folder to open by hand.
  void aYesThatCannotOpenSaysSoOnce() {
    opened_.clear();
    MainWindow window;
    ConnectCommandLineButton(window);
    window.fileList()->addPath(QStringLiteral("/talks/a.mp3"));
    window.outputChoice()->setFolderText(home_.filePath("out3"));
    // The desktop now reports it cannot open anything; the reset right after the click keeps later
    // cases on the real answer.
    SetDesktopCanOpenForTesting(false);
    AnsweringMessages messages(MessageAnswer::Yes);
    window.commandLineButton()->click();
    SetDesktopCanOpenForTesting(std::nullopt);
    // The offer and then the notice that nothing can open it.
    QCOMPARE(messages.texts.size(), 2);
    QVERIFY(messages.texts.last().startsWith(
        "No program is set up on this computer to open folders or files"));
    QVERIFY(messages.texts.last().endsWith(BatchFolder()));
    QVERIFY(opened_.isEmpty());
  }

  void anEmptyListTakesTheRecordedSamples() {
    opened_.clear();
    QTemporaryDir programFolder;
    QDir(programFolder.path()).mkpath(QStringLiteral("Samples"));
    // Created as b then a, so the order checked below comes from the record and not from creation
    // order.
    for (const char *name : {"b.mp3", "a.mp3"})
      QFile(programFolder.filePath(QStringLiteral("Samples/") + name))
          .open(QIODevice::WriteOnly);
    SetProgramFolderForTesting(programFolder.path());
    RecordSamples();
    // The override is cleared before the click, so the batch file is built from what RecordSamples
    // stored.
    SetProgramFolderForTesting(QString());

    MainWindow window;
    ConnectCommandLineButton(window);
    window.outputChoice()->setFolderText(home_.filePath("out2"));
    // No declines the offer, which is why nothing is opened below.
    AnsweringMessages messages(MessageAnswer::No);
    window.commandLineButton()->click();

    const QByteArray text = ReadAll(BatchFilePath());
    const qsizetype a = text.indexOf(
        QFile::encodeName(programFolder.filePath("Samples/a.mp3")));
    const qsizetype b = text.indexOf(
        QFile::encodeName(programFolder.filePath("Samples/b.mp3")));
    // Greater than zero: the path is found and is not at the very start, where the shebang line
    // is.
    QVERIFY(a > 0);
    QVERIFY(b > a); // the record's order: sorted by name
    // Three lines are the shebang and one per sample; the header's line count comes from
    // BatchHeader with empty arguments.
    QCOMPARE(text.count('\n'),
             3 + BatchHeader(QString(), QString()).count('\n'));
    QVERIFY(opened_.isEmpty());
  }
};

QTEST_MAIN(CommandLineButtonTest)
#include "command_line_button_test.moc"
