// "Start Converting" on the real main window (offscreen) against loopback
// services and the real tools: the steps of a run as the bar, the pointer
// and the messages show them, Busy, the output choice read once, the
// shrinking list and a failed key check. Pauses come through the seam.
#include "common/app_state.h"
#include "common/progress_bar.h"
#include "common/settings_store.h"
#include "platform/private_folder.h"
#include "platform/program_folder.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/scripted_messages.h"
#include "tests/support/test_env.h"
#include "tests/ui/window_test_main.h"
#include "ui/conversion_run.h"
#include "ui/file_list.h"
#include "ui/main_window.h"
#include "ui/main_window_actions.h"
#include "ui/output_choice.h"
#include "ui/settings_window.h"
#include "ui/text_progress_bar.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QtTest>
#include <memory>

using namespace parlavent;
using namespace parlavent::test;

namespace {

// Passes everything on to the window's bar and keeps each state it shows.
class WatchedBar : public ProgressBar {
public:
  explicit WatchedBar(ProgressBar &inner) : inner_(inner) {}
  QString text() const override { return inner_.text(); }
  void setText(const QString &text) override {
    inner_.setText(text);
    texts.append(text);
    states.append({inner_.value(), text});
  }
  double value() const override { return inner_.value(); }
  void setValue(double value) override {
    inner_.setValue(value);
    values.append(value);
  }
  QStringList texts;
  QList<double> values;
  QList<QPair<double, QString>> states;

private:
  ProgressBar &inner_;
};

QString Sample(const QString &name) {
  return SourceDir() + QStringLiteral("/Samples/") + name;
}

QString CopyTo(const QString &folder, const QString &sample) {
  QDir().mkpath(folder);
  const QString target = folder + QStringLiteral("/") + sample;
  QFile::remove(target);
  QFile::copy(Sample(sample), target);
  return target;
}

// What runs left in the program's private folder: nothing, as each run
// removes its working folder with everything in it.
QStringList WorkspaceEntries() {
  return QDir(PrivateFolder())
      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                 QDir::System);
}

} // namespace

class ConversionRunTest : public QObject {
  Q_OBJECT

  // One window, its actions, the watched bar, messages and pauses; made
  // fresh for every case.
  struct Session {
    Session() : bar(window.progressBar()->progress()) {
      window.setEndProgram([] {});
      window.load();
      window.show();
      MainProgressBar = &bar;
    }
    ~Session() {
      MainProgressBar = nullptr;
      SetRunPausesForTesting({});
    }
    MainWindow window;
    MainWindowActions actions{window};
    WatchedBar bar;
    ScriptedMessages messages;
  };

  LoopbackServices *server_ = nullptr;
  QTemporaryDir *program_ = nullptr;
  QTemporaryDir *files_ = nullptr;
  QList<int> pauses_;
  std::function<void()> duringPause_;

  void usePauseSeam(double r) {
    SetRunPausesForTesting({[r] { return r; },
                            [this](double seconds) {
                              pauses_.append(static_cast<int>(seconds));
                              if (duringPause_)
                                duringPause_();
                            }});
  }

private slots:
  void init() {
    QSettings(QSettings::UserScope, SettingsApplication, SettingsSection)
        .clear();
    server_ = new LoopbackServices;
    program_ = new QTemporaryDir;
    files_ = new QTemporaryDir;
    WriteFile(program_->filePath("test.flac"),
              "fLaC" + QByteArray(300, '\x11'));
    SetProgramFolderForTesting(program_->path());
    StoreServiceSettings(server_->url(), QStringLiteral("test-key"));
    pauses_.clear();
    duringPause_ = nullptr;
  }
  void cleanup() {
    SetProgramFolderForTesting(QString());
    delete server_;
    delete program_;
    delete files_;
  }

  void emptyListShowsOnlyNoFilesAdded() {
    Session s;
    s.window.startButton()->click();
    QCOMPARE(s.messages.texts(), QStringList{"No files added."});
    QCOMPARE(s.messages.shown().first().title, QStringLiteral("Parlavent"));
    QVERIFY(server_->requests().isEmpty());
    QVERIFY(!IsBusy());
    QCOMPARE(s.window.pointer(), MainWindow::Pointer::Default);
    s.window.startButton()->click();
    QCOMPARE(s.messages.texts().size(), 2);
  }

  void oneFileRunsStepByStep() {
    Session s;
    usePauseSeam(0.99);
    const QString out = files_->filePath("out/");
    QDir().mkpath(out);
    s.window.outputChoice()->saveToFolderOption()->click();
    s.window.outputChoice()->outputFolderEdit()->setText(out);
    const QString source = CopyTo(files_->filePath("in"), "weather_report.mp3");
    s.window.fileList()->addPath(source);

    MainWindow::Pointer pointerInPause = MainWindow::Pointer::Default;
    bool busyInPause = false;
    duringPause_ = [&] {
      pointerInPause = s.window.pointer();
      busyInPause = IsBusy();
      // Refused silently: a second start and a key test.
      s.window.startButton()->click();
      s.actions.showSettings();
      s.actions.settingsWindow()
          ->findChild<QPushButton *>("testKeysButton")
          ->click();
      s.actions.settingsWindow()->close();
    };
    s.window.startButton()->click();

    QCOMPARE(s.messages.texts(), QStringList{"Done."});
    QCOMPARE(pauses_, QList<int>{6});
    QCOMPARE(pointerInPause, MainWindow::Pointer::Busy);
    QVERIFY(busyInPause);
    QVERIFY(!IsBusy());
    QCOMPARE(s.window.pointer(), MainWindow::Pointer::Default);
    QVERIFY(s.window.isVisible());

    // 50 before the file, 100 while it is converted, 0 afterwards.
    QCOMPARE(s.bar.values.first(), 50.0);
    QVERIFY(s.bar.values.contains(100.0));
    QCOMPARE(s.bar.values.last(), 0.0);
    QCOMPARE(s.bar.texts.first(), QStringLiteral("Preparing environment..."));
    const qsizetype translating =
        s.bar.texts.indexOf("Translating file weather_report.mp3...");
    const qsizetype cleaning = s.bar.texts.indexOf("Cleaning environment...");
    QVERIFY(translating > 0);
    QVERIFY(cleaning > translating + 1); // the pipeline's own texts between
    QCOMPARE(s.bar.texts.last(), QStringLiteral("Progress Bar"));
    QCOMPARE(s.window.progressBar()->caption(), QStringLiteral("Progress Bar"));
    QCOMPARE(s.window.progressBar()->percent(), 0.0);

    QVERIFY(QFileInfo(out + "weather_report_Es.mp3").size() > 0);
    // Three key-check requests and three for the file, nothing for the
    // refused second start and key test.
    QCOMPARE(server_->requests().size(), 6);
    QCOMPARE(WorkspaceEntries(), QStringList());
  }

  void besideOriginalIsReadOnceAndEachFileGoesBesideItself() {
    Session s;
    usePauseSeam(0.0);
    const QString a = CopyTo(files_->filePath("a"), "city_trip.mp3");
    const QString b = CopyTo(files_->filePath("b"), "family_home.mp3");
    s.window.outputChoice()->saveBesideOriginalOption()->click();
    s.window.fileList()->addPath(a);
    s.window.fileList()->addPath(b);
    const QString elsewhere = files_->filePath("elsewhere/");
    QDir().mkpath(elsewhere);
    duringPause_ = [&] {
      // Changing the choice mid-run applies to the next run only.
      s.window.outputChoice()->saveToFolderOption()->click();
      s.window.outputChoice()->outputFolderEdit()->setText(elsewhere);
    };
    s.window.startButton()->click();

    QCOMPARE(s.messages.texts(), QStringList{"Done."});
    QCOMPARE(pauses_, (QList<int>{3, 3}));
    QVERIFY(QFileInfo::exists(files_->filePath("a/city_trip_Es.mp3")));
    QVERIFY(QFileInfo::exists(files_->filePath("b/family_home_Es.mp3")));
    QVERIFY(QDir(elsewhere).isEmpty());
    // Two files: 33.3 before, then 66.7 and 100.
    QVERIFY(qFuzzyCompare(s.bar.values.first(), 100.0 / 3));
    QVERIFY(s.bar.values.contains(100.0 * 2 / 3));
    QVERIFY(s.bar.values.contains(100.0));
  }

  void turnsOfRemovedItemsAreSkippedWithoutAReport() {
    Session s;
    usePauseSeam(0.5);
    const QString out = files_->filePath("out/");
    QDir().mkpath(out);
    s.window.outputChoice()->outputFolderEdit()->setText(out);
    s.window.outputChoice()->saveToFolderOption()->click();
    for (const char *name :
         {"city_trip.mp3", "family_home.mp3", "team_meeting.mp3"})
      s.window.fileList()->addPath(CopyTo(files_->filePath("in"), name));
    duringPause_ = [&] {
      // After the first file the list shrinks to one item.
      while (s.window.fileList()->count() > 1)
        delete s.window.fileList()->takeTopLevelItem(1);
    };
    s.window.startButton()->click();

    QCOMPARE(s.messages.texts(), QStringList{"Done."});
    QCOMPARE(pauses_, QList<int>{5});
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{"city_trip_Es.mp3"});
    QVERIFY(!IsBusy());
  }

  void failedKeyCheckEndsTheRunAndPointsToTheSettings() {
    Session s;
    usePauseSeam(0.0);
    StoreServiceSettings(server_->url(), QStringLiteral("wrong-key"));
    server_->answer(LoopbackServices::RecognizePath, 500,
                    "<HTML><BODY>Gateway down<P></BODY></HTML>", "text/html");
    const QString source = CopyTo(files_->filePath("in"), "city_trip.mp3");
    s.window.fileList()->addPath(source);
    s.window.startButton()->click();

    QCOMPARE(s.messages.texts().size(), 1);
    const QString text = s.messages.texts().first();
    QVERIFY2(text.startsWith("Incorrect. Please check your API keys.\r\n\r\n"),
             qPrintable(text));
    QVERIFY(text.endsWith("\r\n\r\nPlease click on Getting Started / Enter "
                          "Your IBM Cloud API Key"));
    QVERIFY(pauses_.isEmpty());
    QCOMPARE(s.window.pointer(), MainWindow::Pointer::Default);
    QCOMPARE(s.window.progressBar()->caption(), QStringLiteral("Progress Bar"));
    QCOMPARE(s.window.progressBar()->percent(), 0.0);
    QCOMPARE(s.window.focusWidget(), s.window.settingsButton());
    QCOMPARE(QDir(files_->filePath("in")).entryList(QDir::Files),
             QStringList{"city_trip.mp3"});
    QCOMPARE(WorkspaceEntries(), QStringList());
    QVERIFY(!IsBusy());
  }

  void helpAndGettingStarted() {
    Session s;
    s.window.helpButton()->click();
    QCOMPARE(s.messages.texts(),
             QStringList{"Questions? Please contact Team Zentrika at "
                         "https://www.zentrika.com/contact/"});
    QCOMPARE(s.messages.shown().first().title, QStringLiteral("Parlavent"));
    QCOMPARE(s.messages.shown().first().icon, MessageIcon::None);

    s.window.settingsButton()->click();
    SettingsWindow *settings = s.actions.settingsWindow();
    QVERIFY(settings && settings->isVisible());
    QVERIFY(!s.window.isVisible());
    settings->findChild<QPushButton *>("closeButton")->click();
    QVERIFY(s.window.isVisible());
    QVERIFY(!settings->isVisible());
    s.window.settingsButton()->click();
    QVERIFY(settings->isVisible());
    settings->close();
    QVERIFY(s.window.isVisible());
  }

  void randomPauseIsThreeToSixSeconds() {
    QCOMPARE(PauseSecondsFor(0.0), 3);
    QCOMPARE(PauseSecondsFor(0.2499), 3);
    QCOMPARE(PauseSecondsFor(0.25), 4);
    QCOMPARE(PauseSecondsFor(0.75), 6);
    QCOMPARE(PauseSecondsFor(0.99999), 6);
    for (int i = 0; i < 200; ++i) {
      const int pause = RandomPause();
      QVERIFY(pause >= 3 && pause <= 6);
    }
  }
};

PARLAVENT_WINDOW_TEST_MAIN(ConversionRunTest)
#include "conversion_run_test.moc"
