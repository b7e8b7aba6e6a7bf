// "Start Converting" on the real main window (offscreen) against loopback
// services and the real tools: the run as a job of the window's event loop.
// The steps as the bar, the pointer and the messages show them, Busy and
// what it allows, the output choice read once, files found by identity,
// each file's outcome in the list and in the final message, Stop, a modal
// box that does not hold the run, and the pause between files only. Pauses
// come through the seam.
#include "common/app_state.h"
#include "common/progress_bar.h"
#include "common/settings_store.h"
#include "platform/private_folder.h"
#include "platform/program_folder.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/child_processes.h"
#include "tests/support/scripted_messages.h"
#include "tests/support/test_env.h"
#include "tests/ui/window_test_main.h"
#include "ui/command_line_button.h"
#include "ui/conversion_run.h"
#include "ui/dialog_message_service.h"
#include "ui/file_list.h"
#include "ui/main_window.h"
#include "ui/main_window_actions.h"
#include "ui/output_choice.h"
#include "ui/settings_window.h"
#include "ui/shell_open.h"
#include "ui/text_progress_bar.h"
#include "ui/window_fit.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QToolTip>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>

using namespace parlavent;
using namespace parlavent::test;

namespace {

// Every row has an icon (unmarked ones a clear one, to line names up); a mark
// is what it says.
bool IsMarked(const QTreeWidgetItem &item) {
  return !item.data(0, Qt::AccessibleDescriptionRole).toString().isEmpty();
}

// Each state the window's bar is put in, in order.
class WatchedBar {
public:
  explicit WatchedBar(TextProgressBar &bar) {
    QObject::connect(&bar, &TextProgressBar::captionSet,
                     [this](const QString &text) { texts.append(text); });
    QObject::connect(&bar, &TextProgressBar::percentSet,
                     [this](double value) { values.append(value); });
  }
  QStringList texts;
  QList<double> values;
};

// A run's message without its closing line, which names where the results
// went.
QString WithoutPlace(const QString &text) {
  static const QRegularExpression place(
      QStringLiteral("(\\r?\\n){2}The results are "));
  const qsizetype at = text.indexOf(place);
  return at < 0 ? text : text.left(at);
}
QStringList WithoutPlace(const QStringList &texts) {
  QStringList result;
  for (const QString &text : texts)
    result.append(WithoutPlace(text));
  return result;
}

QString Sample(const QString &name) {
  return SourceDir() + QStringLiteral("/Samples/") + name;
}

QString CopyTo(const QString &folder, const QString &sample,
               const QString &as = QString()) {
  QDir().mkpath(folder);
  const QString target =
      folder + QStringLiteral("/") + (as.isEmpty() ? sample : as);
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

// Descriptors of this process open on a run's working folder: none once
// every run has ended.
int OpenRunHandles() {
  int count = 0;
  for (const QFileInfo &fd :
       QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System))
    if (fd.symLinkTarget().contains(QStringLiteral("/run-")))
      ++count;
  return count;
}

// Shows nothing; closes the window at the first error report, which a
// run's engine tells while it works.
class CloseAtFirstReport : public MessageService {
public:
  explicit CloseAtFirstReport(MainWindow &window) : window_(window) {
    SetMessageService(this);
  }
  ~CloseAtFirstReport() override { SetMessageService(nullptr); }
  MessageAnswer show(const Message &message) override {
    if (message.buttons == MessageButtons::YesNo)
      return MessageAnswer::Yes; // "Stop it and quit?"
    shown.append(message);
    if (!closed && message.title == QStringLiteral("Application Error")) {
      closed = true;
      window_.close();
      runningAfterClose = IsBusy();
    }
    return message.defaultAnswer;
  }
  QList<Message> shown;
  bool closed = false;
  bool runningAfterClose = true;

private:
  MainWindow &window_;
};

// The list as a user sees it with the pointer on one item: the list, and
// the item's tool tip drawn where it shows.
QImage ListWithToolTip(FileList &list, QTreeWidgetItem *item) {
  const QRect rect = list.visualItemRect(item);
  const QPoint at = list.viewport()->mapToGlobal(rect.center());
  QToolTip::showText(at, item->toolTip(0), list.viewport());
  QWidget *window = list.window();
  QWidget *tip = nullptr;
  for (QWidget *top : QApplication::topLevelWidgets())
    if (top->inherits("QTipLabel") && top->isVisible())
      tip = top;
  QRect area(QPoint(0, 0), window->size());
  if (tip)
    area |= QRect(window->mapFromGlobal(tip->pos()), tip->size());
  QImage image(area.size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.drawPixmap(-area.topLeft(), window->grab());
  if (tip)
    painter.drawPixmap(window->mapFromGlobal(tip->pos()) - area.topLeft(),
                       tip->grab());
  painter.end();
  QToolTip::hideText();
  return image;
}

} // namespace

class ConversionRunTest : public QObject {
  Q_OBJECT

  // One window, its actions, the watched bar, messages and pauses; made
  // fresh for every case.
  struct Session {
    Session() : bar(*window.progressBar()) {
      window.setEndProgram([] {});
      ConnectCommandLineButton(window);
      window.load();
      window.show();
    }
    ~Session() { SetRunPausesForTesting({}); }
    ConversionRun &run() { return actions.run(); }
    // Clicks Start and lets the window's event loop run until the run is
    // over (at most two minutes).
    bool runToEnd() {
      window.startButton()->click();
      QElapsedTimer clock;
      clock.start();
      while (run().running() && clock.elapsed() < 120000)
        QTest::qWait(10);
      return !run().running();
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
                            [this](int seconds) {
                              pauses_.append(seconds);
                              if (duringPause_)
                                duringPause_();
                              return 0;
                            }});
  }

  QString outputFolder(Session &s) {
    const QString out = files_->filePath("out/");
    QDir().mkpath(out);
    s.window.outputChoice()->saveToFolderOption()->click();
    s.window.outputChoice()->outputFolderEdit()->setText(out);
    return out;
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

  // The program ends while a box the engine told is open: the engine does
  // not wait for the box, so the end stops the run at once, and everything
  // the run held is given back whole: the next Start runs to its end.
  void closingInsideAnEngineBoxEndsTheRunAndLeavesTheWindowWhole() {
    Session s;
    outputFolder(s);
    s.window.fileList()->addPath(
        CopyTo(files_->filePath("in"), "weather_report.mp3"));
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir noTools;
    qputenv("PATH", QFile::encodeName(noTools.path()));
    {
      CloseAtFirstReport closer(s.window);
      s.window.startButton()->click();
      QTRY_VERIFY_WITH_TIMEOUT(closer.closed, 60000);
      qputenv("PATH", path);
      QVERIFY(!closer.runningAfterClose);
      QVERIFY(!s.run().running());
      QCOMPARE(closer.shown.size(),
               1); // what the stopped engine said is no news
      QVERIFY(closer.shown.first().text.contains("curl was not found on PATH"));
    }
    QCOMPARE(WorkspaceEntries(), QStringList());
    QCOMPARE(OpenRunHandles(), 0);

    SetMessageService(&s.messages);
    QVERIFY(s.runToEnd());
    QCOMPARE(WithoutPlace(s.messages.texts()), QStringList{"Done."});
  }

  // The window goes in the middle of a run: the run's tool is ended and its
  // folder removed before the window is gone, and nothing of the run is
  // left behind.
  void destroyingTheWindowMidRunLeavesNothingBehind() {
    auto s = std::make_unique<Session>();
    outputFolder(*s);
    s->window.fileList()->addPath(
        CopyTo(files_->filePath("in"), "weather_report.mp3"));
    std::atomic<bool> release{false};
    server_->answerWith(
        LoopbackServices::TranslatePath, [&](const RecordedRequest &request) {
          for (int i = 0; i < 1000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          return ServiceReply{200, LoopbackServices::TranslationBody(
                                       {"es: " + request.jsonText()})};
        });
    s->window.startButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        !server_->requests(LoopbackServices::TranslatePath).isEmpty(), 60000);
    QVERIFY(s->run().running());
    s.reset();
    release = true;
    QVERIFY(!IsBusy());
    QCOMPARE(WorkspaceEntries(), QStringList());
    QCOMPARE(OpenRunHandles(), 0);
    QCOMPARE(ChildProcessIds(), QList<qint64>());
  }

  // Runs and key tests leave no descriptor open on their folders.
  void runsLeaveNoHandleOpen() {
    Session s;
    outputFolder(s);
    s.window.fileList()->addPath(
        CopyTo(files_->filePath("in"), "weather_report.mp3"));
    StoreServiceSetting(QStringLiteral("SID"), QStringLiteral("wrong"));
    for (int i = 0; i < 3; ++i)
      QVERIFY(s.runToEnd()); // a failing key check: quick
    s.actions.showSettings();
    SettingsWindow &settings = *s.actions.settingsWindow();
    for (int i = 0; i < 3; ++i) {
      settings.testKeys();
      QTRY_VERIFY_WITH_TIMEOUT(!settings.testing(), 60000);
    }
    QCOMPARE(OpenRunHandles(), 0);
    QCOMPARE(WorkspaceEntries(), QStringList());
  }

  void emptyListShowsOnlyNoFilesAdded() {
    Session s;
    s.window.startButton()->click();
    QCOMPARE(s.messages.texts(), QStringList{"No files added."});
    QCOMPARE(s.messages.shown().first().title, QStringLiteral("Parlavent"));
    QVERIFY(server_->requests().isEmpty());
    QVERIFY(!IsBusy());
    QVERIFY(!s.run().running());
    QCOMPARE(s.window.pointer(), MainWindow::Pointer::Default);
    s.window.startButton()->click();
    QCOMPARE(s.messages.texts().size(), 2);
  }

  // One file: the steps on the bar, Busy and what the window allows while
  // it holds, and no pause after the only file.
  void oneFileRunsStepByStepWithoutAPause() {
    Session s;
    usePauseSeam(0.99);
    const QString out = outputFolder(s);
    s.window.fileList()->addPath(
        CopyTo(files_->filePath("in"), "weather_report.mp3"));

    // Looked at while the services work on the file.
    std::atomic<bool> seen{false};
    server_->answerWith(
        LoopbackServices::TranslatePath, [&](const RecordedRequest &request) {
          if (request.jsonText() != "Hello, world")
            for (int i = 0; i < 400 && !seen; ++i)
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
          return ServiceReply{200, LoopbackServices::TranslationBody(
                                       {"es: " + request.jsonText()})};
        });
    s.window.startButton()->click();
    QVERIFY(s.run().running()); // the click has returned, the run goes on
    QTRY_VERIFY_WITH_TIMEOUT(
        server_->requests(LoopbackServices::TranslatePath).size() == 2, 60000);
    QVERIFY(IsBusy());
    QCOMPARE(s.window.pointer(), MainWindow::Pointer::Busy);
    QCOMPARE(s.window.startButton()->text(), QStringLiteral("Stop Converting"));
    QCOMPARE(s.window.startButton()->accessibleName(),
             QStringLiteral("Stop Converting"));
    QVERIFY(!s.window.clearButton()->isEnabled());
    // The key test is refused while the run holds Busy, and its button
    // shows it cannot act.
    s.actions.showSettings();
    auto *testButton =
        s.actions.settingsWindow()->findChild<QPushButton *>("testKeysButton");
    QVERIFY(!testButton->isEnabled());
    s.actions.settingsWindow()->testKeys();
    s.actions.settingsWindow()->close();
    seen = true;
    QTRY_VERIFY_WITH_TIMEOUT(!s.run().running(), 60000);

    QCOMPARE(WithoutPlace(s.messages.texts()), QStringList{"Done."});
    QVERIFY(pauses_.isEmpty());
    QVERIFY(!IsBusy());
    QCOMPARE(s.window.pointer(), MainWindow::Pointer::Default);
    QCOMPARE(s.window.startButton()->text(),
             QStringLiteral("Start Converting"));
    QVERIFY(s.window.clearButton()->isEnabled());
    QVERIFY(testButton->isEnabled());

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
    // refused key test.
    QCOMPARE(server_->requests().size(), 6);
    QCOMPARE(WorkspaceEntries(), QStringList());
    const QTreeWidgetItem *item = s.window.fileList()->topLevelItem(0);
    QVERIFY(IsMarked(*item));
    // The result it wrote, named in the tool tip.
    QCOMPARE(item->data(0, Qt::AccessibleDescriptionRole).toString(),
             "Converted\nResult: " + out + "weather_report_Es.mp3");
  }

  // Two files beside their originals: the choice is read once, one pause
  // between the files and none after the last.
  void besideOriginalIsReadOnceWithOnePauseBetweenTwoFiles() {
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
    QVERIFY(s.runToEnd());

    QCOMPARE(WithoutPlace(s.messages.texts()), QStringList{"Done."});
    QCOMPARE(pauses_, QList<int>{3});
    QVERIFY(QFileInfo::exists(files_->filePath("a/city_trip_Es.mp3")));
    QVERIFY(QFileInfo::exists(files_->filePath("b/family_home_Es.mp3")));
    QVERIFY(QDir(elsewhere).isEmpty());
    // Two files: 33.3 before, then 66.7 and 100.
    QVERIFY(qFuzzyCompare(s.bar.values.first(), 100.0 / 3));
    QVERIFY(s.bar.values.contains(100.0 * 2 / 3));
    QVERIFY(s.bar.values.contains(100.0));
  }

  // The run keeps to the files listed at Start, each found by identity:
  // removing an earlier item never skips a later one; an item removed
  // before its turn is not converted; one added is left for the next run.
  void filesAreFoundByIdentityWhateverIsRemoved() {
    Session s;
    usePauseSeam(0.5);
    const QString out = outputFolder(s);
    const QString in = files_->filePath("in");
    for (const char *name : {"city_trip.mp3", "family_home.mp3",
                             "team_meeting.mp3", "weather_report.mp3"})
      s.window.fileList()->addPath(CopyTo(in, name));
    FileList &list = *s.window.fileList();
    bool removed = false;
    duringPause_ = [&] {
      if (removed)
        return;
      removed = true;
      // After the first file: it goes (a double-click), so does the third
      // (Delete), and a new one is added.
      list.setCurrentItem(list.topLevelItem(0));
      QTest::mouseDClick(list.viewport(), Qt::LeftButton, {},
                         list.visualItemRect(list.topLevelItem(0)).center());
      list.setCurrentItem(list.topLevelItem(1));
      QTest::keyClick(&list, Qt::Key_Delete);
      list.addPath(CopyTo(in, "city_trip.mp3", "added.mp3"));
    };
    QVERIFY(s.runToEnd());

    QCOMPARE(list.paths(),
             (QStringList{in + "/family_home.mp3", in + "/weather_report.mp3",
                          in + "/added.mp3"}));
    QCOMPARE(QDir(out).entryList(QDir::Files),
             (QStringList{"city_trip_Es.mp3", "family_home_Es.mp3",
                          "weather_report_Es.mp3"}));
    QCOMPARE(WithoutPlace(s.messages.texts()), QStringList{"Done."});
    QCOMPARE(pauses_, (QList<int>{5, 5}));
    QVERIFY(!IsMarked(*list.topLevelItem(2))); // not in this run
    QVERIFY(!IsBusy());
  }

  // Each file that gave no result is marked in the list with its step and
  // reason, and named in the final message before "Done.".
  void everyFilesOutcomeIsTold() {
    Session s;
    usePauseSeam(0.0);
    const QString out = outputFolder(s);
    const QString in = files_->filePath("in");
    // The translator fails the second text it is given for a file.
    std::atomic<int> fileTexts{0};
    server_->answerWith(
        LoopbackServices::TranslatePath, [&](const RecordedRequest &request) {
          if (request.jsonText() != "Hello, world" && ++fileTexts == 2)
            return ServiceReply{500, R"({"code":500,"error":"Model busy"})"};
          return ServiceReply{200, LoopbackServices::TranslationBody(
                                       {"es: " + request.jsonText()})};
        });
    const QString longName = QString(249, QLatin1Char('n')) + ".mp3";
    const QStringList sources{
        CopyTo(in, "city_trip.mp3"),
        WriteFile(in + "/broken.mp3", "not an mp3 at all"),
        CopyTo(in, "family_home.mp3"), CopyTo(in, "team_meeting.mp3"),
        CopyTo(in, "weather_report.mp3", longName)};
    for (const QString &source : sources)
      s.window.fileList()->addPath(source);
    QVERIFY(s.runToEnd());

    QCOMPARE(s.messages.texts().size(), 1);
    const QString message = s.messages.texts().first();
    qInfo("%s", qPrintable(message));
    QVERIFY2(message.startsWith("2 of 5 files converted. Not converted: "
                                "broken.mp3: reading the source failed: sox "),
             qPrintable(message));
    QVERIFY2(message.contains("; family_home.mp3: translation failed: Not "
                              "translated. Error: the service answered with "
                              "HTTP status 500: Model busy"),
             qPrintable(message));
    QVERIFY2(message.contains("; " + longName + ": "), qPrintable(message));
    QVERIFY(WithoutPlace(message).endsWith(".\r\n\r\nDone."));
    QCOMPARE(QDir(out).entryList(QDir::Files),
             (QStringList{"city_trip_Es.mp3", "team_meeting_Es.mp3"}));

    FileList &list = *s.window.fileList();
    const QStringList converted{"Converted", "", "", "Converted", ""};
    for (int i = 0; i < list.count(); ++i) {
      QTreeWidgetItem *item = list.topLevelItem(i);
      QVERIFY(IsMarked(*item));
      const QString said =
          item->data(0, Qt::AccessibleDescriptionRole).toString();
      const QString path = list.pathAt(i);
      QCOMPARE(item->toolTip(0), WrappedToolTip(path + "\n" + said));
      QCOMPARE(item->data(0, Qt::AccessibleTextRole).toString(),
               path + ", " + QString(said).replace('\n', ", "));
      if (converted.at(i).isEmpty())
        QVERIFY2(said.startsWith("Not converted: "), qPrintable(said));
      else
        QVERIFY2(said.startsWith(converted.at(i) + "\nResult: " + out),
                 qPrintable(said));
    }
    QVERIFY(list.topLevelItem(1)->toolTip(0).contains(
        "reading the source failed: sox"));
    QVERIFY(list.topLevelItem(1)->icon(0).cacheKey() !=
            list.topLevelItem(0)->icon(0).cacheKey());

    const QString picture =
        BuildDir() + QStringLiteral("/tests/run_outcomes_list.png");
    QVERIFY(ListWithToolTip(list, list.topLevelItem(2)).save(picture));
    qInfo("list with a failed file: %s", qPrintable(picture));
  }

  // "Save results to this folder:" with no usable folder: Start says so
  // and nothing is sent; the folder is never taken as "/".
  void aRunNeverOverwritesAResultItMadeItself() {
    Session s;
    usePauseSeam(0.0);
    const QString out = outputFolder(s);
    const QString first =
        CopyTo(files_->filePath("a"), "city_trip.mp3", "talk.mp3");
    const QString second =
        CopyTo(files_->filePath("b"), "team_meeting.mp3", "talk.mp3");
    s.window.fileList()->addPath(first);
    s.window.fileList()->addPath(second);
    QVERIFY(s.runToEnd());

    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{"talk_Es.mp3"});
    const QString message = s.messages.texts().value(0);
    QVERIFY2(
        message.startsWith("1 of 2 files converted. Not converted: talk.mp3: "),
        qPrintable(message));
    QVERIFY2(message.contains(first), qPrintable(message));
    QVERIFY(s.window.fileList()->topLevelItem(1)->toolTip(0).contains(
        "Not converted: "));
  }

  void aFolderThatCannotTakeResultsIsToldBeforeAnyWork_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("said");
    QTest::newRow("empty") << ""
                           << "There is no folder to save the results to";
    QTest::newRow("blanks") << "   "
                            << "There is no folder to save the results to";
    QTest::newRow("missing") << "missing/"
                             << "does not exist: ";
    QTest::newRow("a file") << "file.txt"
                            << "file.txt (it is a file)";
  }
  void aFolderThatCannotTakeResultsIsToldBeforeAnyWork() {
    QFETCH(QString, folder);
    QFETCH(QString, said);
    Session s;
    WriteFile(files_->filePath("file.txt"), "x");
    const QString text =
        folder.trimmed().isEmpty() ? folder : files_->filePath(folder);
    s.window.outputChoice()->saveToFolderOption()->click();
    s.window.outputChoice()->outputFolderEdit()->setText(text);
    s.window.fileList()->addPath(
        CopyTo(files_->filePath("in"), "city_trip.mp3"));
    s.window.startButton()->click();
    QCOMPARE(s.messages.texts().size(), 1);
    QVERIFY2(s.messages.texts().first().contains(said),
             qPrintable(s.messages.texts().first()));
    QVERIFY(s.messages.texts().first().contains(
        "\"Save results to this folder:\""));
    QVERIFY(!s.run().running());
    QVERIFY(!IsBusy());
    QTest::qWait(50);
    QVERIFY(server_->requests().isEmpty());
    QVERIFY(s.window.pointer() != MainWindow::Pointer::Busy);
  }

  // "Command Line" in the middle of a run (its own wait pointer comes and
  // goes) leaves Clear List refused: every listed file is converted.
  void busyDecidesWhatTheWindowAllows() {
    Session s;
    SetDesktopOpenerForTesting([](const QUrl &) {});
    usePauseSeam(0.0);
    const QString out = outputFolder(s);
    for (const char *name :
         {"city_trip.mp3", "family_home.mp3", "team_meeting.mp3"})
      s.window.fileList()->addPath(CopyTo(files_->filePath("in"), name));
    duringPause_ = [&] {
      s.window.commandLineButton()->click();
      QCOMPARE(s.window.pointer(), MainWindow::Pointer::Busy);
      s.window.clearButton()->click(); // disabled: nothing happens
      s.window.clearList();            // reached another way: refused
    };
    QVERIFY(s.runToEnd());
    QCOMPARE(s.window.fileList()->count(), 3);
    QCOMPARE(QDir(out).entryList(QDir::Files).size(), 3);
    QCOMPARE(WithoutPlace(s.messages.texts().last()), QStringLiteral("Done."));
    s.window.clearButton()->click();
    QCOMPARE(s.window.fileList()->count(), 0);
  }

  // Stop ends the running tool at once, keeps the complete result, leaves
  // no partial one, removes the run's folder and says how far it got; a
  // second Start works normally.
  void stopEndsTheToolAndKeepsWhatIsComplete_data() {
    // Which recognition request is held: the key check's is the first.
    QTest::addColumn<int>("held");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QStringList>("results");
    QTest::newRow("during the key check")
        << 1 << "Stopped: 0 of 3 files converted." << QStringList();
    QTest::newRow("during the second file")
        << 3 << "Stopped: 1 of 3 files converted."
        << QStringList{"city_trip_Es.mp3"};
  }
  void stopEndsTheToolAndKeepsWhatIsComplete() {
    QFETCH(int, held);
    QFETCH(QString, said);
    QFETCH(QStringList, results);
    Session s;
    usePauseSeam(0.0);
    const QString out = outputFolder(s);
    const QString in = files_->filePath("in");
    for (const char *name :
         {"city_trip.mp3", "family_home.mp3", "team_meeting.mp3"})
      s.window.fileList()->addPath(CopyTo(in, name));
    // The held recognition does not answer until the test says.
    std::atomic<int> recognitions{0};
    std::atomic<bool> release{false};
    server_->answerWith(
        LoopbackServices::RecognizePath, [&](const RecordedRequest &) {
          if (++recognitions == held)
            for (int i = 0; i < 3000 && !release; ++i)
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
          return ServiceReply{200,
                              LoopbackServices::RecognitionBody({"hello"})};
        });
    s.window.startButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(recognitions == held, 60000);
    QVERIFY(!ChildProcessIds().isEmpty()); // curl waits for the answer
    QCOMPARE(s.window.startButton()->text(), QStringLiteral("Stop Converting"));
    s.window.startButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!s.run().running(), 10000);
    const bool answeredMeanwhile = release;
    release = true;

    QVERIFY(!answeredMeanwhile);
    QCOMPARE(ChildProcessIds(), QList<qint64>()); // no tool left running
    // Nothing of what the stopped tool made the engine say is shown.
    QCOMPARE(WithoutPlace(s.messages.texts()), QStringList{said});
    QCOMPARE(QDir(out).entryList(QDir::Files), results);
    QCOMPARE(WorkspaceEntries(), QStringList());
    QCOMPARE(server_->requests(LoopbackServices::TranslatePath).size(),
             results.size() * 2);
    QCOMPARE(s.window.startButton()->text(),
             QStringLiteral("Start Converting"));
    QCOMPARE(s.window.pointer(), MainWindow::Pointer::Default);
    QCOMPARE(s.window.progressBar()->caption(), QStringLiteral("Progress Bar"));
    FileList &list = *s.window.fileList();
    if (!results.isEmpty())
      QVERIFY(list.topLevelItem(1)->toolTip(0).contains(
          "Not converted: stopped before it was finished"));
    QVERIFY(!IsMarked(*list.topLevelItem(2))); // never reached
    QVERIFY(!IsBusy());

    s.messages.clear();
    QVERIFY(s.runToEnd());
    QCOMPARE(WithoutPlace(s.messages.texts()), QStringList{"Done."});
    QCOMPARE(QDir(out).entryList(QDir::Files).size(), 3);
  }

  // Stop in the pause between two files ends the run there.
  void stopInThePauseEndsTheRunThere() {
    Session s;
    SetRunPausesForTesting({[] { return 0.0; },
                            [this](int seconds) {
                              pauses_.append(seconds);
                              return 600000; // far longer than the test
                            }});
    const QString out = outputFolder(s);
    for (const char *name : {"city_trip.mp3", "family_home.mp3"})
      s.window.fileList()->addPath(CopyTo(files_->filePath("in"), name));
    s.window.startButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(s.run().state() == ConversionRun::State::Pausing,
                             60000);
    s.window.startButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!s.run().running(), 10000);
    QCOMPARE(pauses_, QList<int>{3});
    QCOMPARE(s.messages.texts(),
             QStringList{"Stopped: 1 of 2 files converted.\r\n\r\nThe "
                         "results are in the folder " +
                         out});
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{"city_trip_Es.mp3"});
    QCOMPARE(WorkspaceEntries(), QStringList());
    QVERIFY(!IsBusy());
  }

  // A box that has nothing to do with the run (Help) stays open while the
  // run goes on to its end; the run's own final box is still shown.
  void anUnrelatedBoxDoesNotHoldTheRun() {
    Session s;
    usePauseSeam(0.0);
    const QString out = outputFolder(s);
    s.window.fileList()->addPath(
        CopyTo(files_->filePath("in"), "city_trip.mp3"));
    DialogMessageService dialogs;
    SetMessageService(&dialogs);
    struct Restore {
      ScriptedMessages &scripted;
      ~Restore() { SetMessageService(&scripted); }
    } restore{s.messages};

    bool endedWithHelpOpen = false;
    QStringList seen;
    // Answers the run's box at once; Help is closed only once the run has
    // ended, or after two minutes. Runs inside whichever box is open.
    QTimer watch;
    QElapsedTimer clock;
    clock.start();
    connect(&watch, &QTimer::timeout, [&] {
      for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(top);
        if (!box || !box->isVisible())
          continue;
        const bool help = box->text().startsWith("Questions?");
        if (!help) {
          seen.append(WithoutPlace(box->text()));
          box->done(QMessageBox::Ok);
        } else if (!s.run().running() || clock.elapsed() > 120000) {
          endedWithHelpOpen = !s.run().running() && seen.contains("Done.");
          box->done(QMessageBox::Ok);
        }
      }
    });
    watch.start(10);
    s.window.startButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        server_->requests(LoopbackServices::RecognizePath).size() == 2, 60000);
    s.window.helpButton()->click(); // returns when Help is closed
    watch.stop();
    QVERIFY(endedWithHelpOpen);
    QCOMPARE(seen, QStringList{"Done."});
    QVERIFY(QFileInfo::exists(out + "city_trip_Es.mp3"));
  }

  void failedKeyCheckEndsTheRunAndPointsToTheSettings() {
    Session s;
    usePauseSeam(0.0);
    StoreServiceSettings(server_->url(), QStringLiteral("wrong-key"));
    server_->answer(LoopbackServices::RecognizePath, 500,
                    "<HTML><BODY>Gateway down<P></BODY></HTML>", "text/html");
    const QString source = CopyTo(files_->filePath("in"), "city_trip.mp3");
    s.window.fileList()->addPath(source);
    s.window.outputChoice()->saveBesideOriginalOption()->click();
    QVERIFY(s.runToEnd());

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
    QCOMPARE(s.window.startButton()->text(),
             QStringLiteral("Start Converting"));
  }

  // Closing the window mid-run (here the program goes on, as tests keep
  // it): the tool is ended and the run's folder, key file included, goes.
  void closingMidRunCleansUpFirst() {
    Session s;
    usePauseSeam(0.0);
    outputFolder(s);
    s.window.fileList()->addPath(
        CopyTo(files_->filePath("in"), "city_trip.mp3"));
    std::atomic<bool> release{false};
    server_->answerWith(
        LoopbackServices::RecognizePath, [&](const RecordedRequest &) {
          for (int i = 0; i < 3000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          return ServiceReply{200, LoopbackServices::RecognitionBody({"hi"})};
        });
    s.window.startButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(PrivateFolder() + "/" +
                                               WorkspaceEntries().value(0) +
                                               "/apikey.conf"),
                             60000);
    // Asked first: No keeps the run going, Yes stops it and quits.
    const QString question("A conversion is running. Stop it and quit?");
    s.messages.answerNext(MessageAnswer::No);
    QVERIFY(!s.window.close());
    QVERIFY(s.run().running());
    QVERIFY(s.window.isVisible());
    s.messages.answerNext(MessageAnswer::Yes);
    QVERIFY(s.window.close());
    const bool answeredMeanwhile = release;
    release = true;
    QVERIFY(!answeredMeanwhile);
    QVERIFY(!s.run().running());
    QCOMPARE(ChildProcessIds(), QList<qint64>());
    QCOMPARE(WorkspaceEntries(), QStringList());
    QCOMPARE(s.messages.texts(), QStringList({question, question}));
    QCOMPARE(s.messages.shown().first().buttons, MessageButtons::YesNo);
    QCOMPARE(s.messages.shown().first().defaultAnswer, MessageAnswer::No);
    QVERIFY(!IsBusy());
  }

  // The end names the folder of the results and, where the desktop can
  // open folders, offers "Open Folder"; where it cannot, no such button.
  void theEndNamesTheResultsFolder_data() {
    QTest::addColumn<bool>("canOpen");
    QTest::newRow("a launcher") << true;
    QTest::newRow("no launcher") << false;
  }
  void theEndNamesTheResultsFolder() {
    QFETCH(bool, canOpen);
    Session s;
    QStringList opened;
    SetDesktopOpenerForTesting(
        [&](const QUrl &url) { opened.append(url.toLocalFile()); });
    SetDesktopCanOpenForTesting(canOpen);
    const QString out = outputFolder(s);
    s.window.fileList()->addPath(
        CopyTo(files_->filePath("in"), "city_trip.mp3"));
    s.messages.answerNext(MessageAnswer::Action);
    QVERIFY(s.runToEnd());
    const Message end = s.messages.shown().first();
    QCOMPARE(end.text, "Done.\r\n\r\nThe results are in the folder " + out);
    QCOMPARE(end.actionButton, canOpen ? QString("Open Folder") : QString());
    QCOMPARE(opened, canOpen ? QStringList{out} : QStringList());
    SetDesktopOpenerForTesting(nullptr);
    SetDesktopCanOpenForTesting(std::nullopt);
  }

  void helpNamesTheOfflineServicesAndTheManualPage() {
    Session s;
    s.window.helpButton()->click();
    QCOMPARE(s.messages.texts().size(), 1);
    const QString help = s.messages.texts().first();
    QVERIFY(help.startsWith("Questions? Please contact Team Zentrika at "));
    QVERIFY(help.contains("\"The offline services\" in the README"));
    QVERIFY(help.contains("man parlavent"));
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
