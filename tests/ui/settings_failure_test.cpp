// Settings that cannot be written never end the program: with the settings
// folder replaced by a link, by a file, or with the disk "full" (a file
// size limit, which holds for root too), typing in the folder box, choosing
// an option and typing in the settings window show one message and the
// windows stay up. Once the store can be written again, values are stored
// and a new failure is told again.
#include "common/setting_names.h"
#include "common/settings_store.h"
#include "platform/file_size_limit.h"
#include "platform/program_folder.h"
#include "tests/support/scripted_messages.h"
#include "tests/support/test_env.h"
#include "tests/ui/window_test_main.h"
#include "ui/main_window.h"
#include "ui/output_choice.h"
#include "ui/settings_window.h"
#include "ui/window_look.h"
#include "ui/window_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QtTest>
#include <memory>
#include <sys/resource.h>

using namespace parlavent;
using parlavent::test::ScriptedMessages;

namespace {

QString Stored(const QString &key) {
  return GetSetting(SettingsApplication, SettingsSection, key,
                    QStringLiteral("<unset>"));
}

QString SettingsFolder() {
  return QFileInfo(SettingsFilePath(SettingsApplication)).absolutePath();
}

// Lowers the soft file size limit of this process for its lifetime, as a
// full disk would stop every write; the hard limit stays, so the old limit
// comes back even for a user who is not root.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lowered = old_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old_); }

private:
  rlimit old_{};
};

// Breaks the settings store in one way until repair().
class BrokenStore {
public:
  explicit BrokenStore(const QString &way) : way_(way) {
    const QString folder = SettingsFolder();
    if (way_ == QLatin1String("link")) {
      // As a dotfile manager leaves it: the real folder elsewhere.
      QDir().rename(folder, aside());
      QFile::link(aside(), folder);
    } else if (way_ == QLatin1String("file")) {
      QDir().rename(folder, aside());
      QFile in(folder);
      if (in.open(QIODevice::WriteOnly))
        in.write("in the way\n");
    } else if (way_ == QLatin1String("full")) {
      limit_ = std::make_unique<FileSizeLimit>(64);
    }
  }
  ~BrokenStore() { repair(); }

  void repair() {
    limit_.reset();
    if (way_ == QLatin1String("link") || way_ == QLatin1String("file")) {
      if (QFileInfo(aside()).isDir()) {
        QFile::remove(SettingsFolder());
        QDir().rename(aside(), SettingsFolder());
      }
    }
  }

private:
  static QString aside() { return SettingsFolder() + QStringLiteral("-real"); }

  QString way_;
  std::unique_ptr<FileSizeLimit> limit_;
};

} // namespace

class SettingsFailureTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> program_;

private slots:
  void initTestCase() {
    // As the program does at start: a write past the limit fails, it does
    // not end the process.
    LetFileSizeLimitFailWrites();
  }

  void init() {
    program_ = std::make_unique<QTemporaryDir>();
    SetProgramFolderForTesting(program_->path());
    SetHomePageActionsForTesting({[] { return 1; }, [] {}});
    // A working store to begin with (also clears a failure told before).
    QVERIFY(
        StoreWindowSetting(setting_names::LastFolderDot, QStringLiteral("/")));
  }

  void cleanup() { SetProgramFolderForTesting(QString()); }

  void editsAreToldOnceAndTheWindowsStayUp_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("reason");
    QTest::newRow("settings folder is a link")
        << "link" << SettingsFolder() + " is a link";
    QTest::newRow("a file in the settings folder's place")
        << "file"
        << "A file is in the place of the settings folder " + SettingsFolder();
    QTest::newRow("no room left (file size limit)")
        << "full"
        << "(File too large): it would pass the file size limit";
  }

  void editsAreToldOnceAndTheWindowsStayUp() {
    QFETCH(QString, way);
    QFETCH(QString, reason);
    MainWindow window;
    window.setEndProgram([] {});
    window.load();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    SettingsWindow settings(&window);
    OutputChoice *choice = window.outputChoice();
    QLineEdit *folder = choice->outputFolderEdit();
    folder->setText(QStringLiteral("/before/"));
    QCOMPARE(Stored(setting_names::OutputFolder), QStringLiteral("/before/"));

    ScriptedMessages messages;
    {
      BrokenStore broken(way);
      QTest::keyClicks(folder, QStringLiteral("abc"));
      QTest::mouseClick(choice->saveBesideOriginalOption(), Qt::LeftButton);
      QTest::mouseClick(choice->saveToFolderOption(), Qt::LeftButton);
      QTest::keyClicks(settings.findChild<QLineEdit *>("speechUrlEdit"),
                       QStringLiteral("http://x"));
      QCOMPARE(messages.shown().size(), 1);
      const Message &told = messages.shown().first();
      QVERIFY2(told.text.startsWith(SettingsNotSavedText + "\r\n\r\n"),
               qPrintable(told.text));
      QVERIFY2(told.text.contains(reason), qPrintable(told.text));
      QCOMPARE(told.title, QStringLiteral("Parlavent"));
      QCOMPARE(told.icon, MessageIcon::Exclamation);
      // The window goes on with what the user did.
      QVERIFY(window.isVisible());
      QCOMPARE(folder->text(), QStringLiteral("/before/abc"));
      QVERIFY(choice->saveToFolderOption()->isChecked());
      QVERIFY(choice->folderFrame()->isEnabled());
    }
    // Writable again: the next change is stored, and nothing more is told.
    QTest::keyClicks(folder, QStringLiteral("d"));
    QCOMPARE(Stored(setting_names::OutputFolder),
             QStringLiteral("/before/abcd"));
    QCOMPARE(messages.shown().size(), 1);
    // A new failure after a stored value is told again.
    {
      BrokenStore broken(way);
      QTest::mouseClick(choice->saveBesideOriginalOption(), Qt::LeftButton);
      QCOMPARE(messages.shown().size(), 2);
      QVERIFY(!choice->folderFrame()->isEnabled());
    }
    QVERIFY(window.isVisible());
  }

  void aStartWithAStoreThatCannotBeWrittenTellsItOnce_data() {
    editsAreToldOnceAndTheWindowsStayUp_data();
  }

  void aStartWithAStoreThatCannotBeWrittenTellsItOnce() {
    QFETCH(QString, way);
    QFETCH(QString, reason);
    // Nothing stored yet: the start tries to store the sample record (twice)
    // and the output folder.
    QSettings(QSettings::UserScope, SettingsApplication, SettingsSection)
        .clear();
    QFile::remove(SettingsFilePath(SettingsApplication));
    test::WriteFile(program_->filePath(QStringLiteral("Samples/one.mp3")), "x");
    ScriptedMessages messages;
    BrokenStore broken(way);
    MainWindow window;
    window.setEndProgram([] {});
    window.load();
    window.show();
    broken.repair();
    QCOMPARE(messages.shown().size(), 1);
    QVERIFY2(messages.shown().first().text.contains(reason),
             qPrintable(messages.shown().first().text));
    QVERIFY(window.isVisible());
    QVERIFY(!window.outputChoice()->outputFolderEdit()->text().isEmpty());
  }
};

PARLAVENT_WINDOW_TEST_MAIN(SettingsFailureTest)
#include "settings_failure_test.moc"
