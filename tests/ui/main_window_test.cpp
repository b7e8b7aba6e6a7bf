// The main window on the offscreen platform: layout, start-up with stored
// settings, pointer and look, the file list, the output folder choice, the
// sample files and closing. Settings live in a private folder, dialogs and
// message boxes are scripted, nothing opens a browser or file manager.
#include "common/app_state.h"
#include "common/sample_record.h"
#include "common/setting_names.h"
#include "common/settings_store.h"
#include "platform/program_folder.h"
#include "tests/support/scripted_messages.h"
#include "tests/support/test_env.h"
#include "tests/ui/scripted_dialogs.h"
#include "ui/file_list.h"
#include "ui/main_window.h"
#include "ui/output_choice.h"
#include "ui/shell_open.h"
#include "ui/text_progress_bar.h"
#include "ui/window_fit.h"
#include "ui/window_look.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace parlavent;
using parlavent::test::ScriptedDialogs;
using parlavent::test::ScriptedMessages;
using parlavent::test::WriteFile;

namespace {

// Reads one key of the program's settings section and returns "<unset>" when the key is absent.
// This lets tests tell a missing key apart from an empty value.
QString Stored(const QString &key) {
  return GetSetting(SettingsApplication, SettingsSection, key,
                    QStringLiteral("<unset>"));
}

// Replaces the stored section with exactly these values.
void StoreOnly(const QMap<QString, QString> &values) {
  // Removing the section first drops keys left by earlier tests. sync() writes the values out
  // before the window under test reads the store.
  QSettings settings(QSettings::UserScope, SettingsApplication,
                     QStringLiteral("Parlavent"));
  settings.remove(SettingsSection);
  settings.beginGroup(SettingsSection);
  for (auto it = values.begin(); it != values.end(); ++it)
    settings.setValue(it.key(), it.value());
  settings.endGroup();
  settings.sync();
}

// The lines of the error reports shown for one procedure.
QList<int> ReportedLines(const ScriptedMessages &messages,
                         const QString &procedure) {
  // A report counts when its title is Application Error and its text names ".Form1.<procedure> ".
  // The trailing space stops a procedure from also matching longer names that begin with it. The
  // number after "at line" is taken from the text; a report without one adds 0, since toInt of an
  // empty capture gives 0.
  QList<int> lines;
  // The pattern is static, so it is compiled once for all calls.
  static const QRegularExpression line(QStringLiteral("at line (\\d+)"));
  for (const Message &m : messages.shown())
    if (m.title == QStringLiteral("Application Error") &&
        m.text.contains(QStringLiteral(".Form1.") + procedure +
                        QLatin1Char(' ')))
      lines.append(line.match(m.text).captured(1).toInt());
  return lines;
}

} // namespace

// init() runs before every slot and gives each one a fresh program folder, an empty settings
// section and a desktop folder under the private home. It also installs openers that record URLs
// in opened_ rather than opening anything.
class MainWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> program_;
  // The desktop folder under the private HOME set in main. Some rows delete it and make it again.
  QString desktop_;
  // Every URL the window asked the desktop to open, the home page included, in the order asked.
  QList<QUrl> opened_;
  // Counts calls of the end-program action, which makeWindow replaces so that closing a window
  // never ends the test.
  int endings_ = 0;

  std::unique_ptr<MainWindow> makeWindow() {
    // Each window gets the counting end action before any slot can close it.
    auto window = std::make_unique<MainWindow>();
    window->setEndProgram([this] { ++endings_; });
    return window;
  }
  QString programFile(const QString &relative) const {
    // Paths inside the temporary program folder, which SetProgramFolderForTesting makes the window
    // treat as its own.
    return program_->path() + QLatin1Char('/') + relative;
  }

private slots:
  void init() {
    // The old QTemporaryDir is destroyed here, which removes the previous test's program folder
    // and everything in it.
    program_ = std::make_unique<QTemporaryDir>();
    SetProgramFolderForTesting(program_->path());
    desktop_ = QDir::homePath() + QStringLiteral("/Desktop");
    QDir().mkpath(desktop_);
    // An empty map leaves the settings section empty, so start-up sees a first run.
    StoreOnly({});
    opened_.clear();
    endings_ = 0;
    SetDesktopOpenerForTesting(
        [this](const QUrl &url) { opened_.append(url); });
    // The draw always returns 1, which is not the opening number (see homePageOpensOnlyOnSeven),
    // so a window load never opens the home page by chance.
    SetHomePageActionsForTesting(
        {[] { return 1; }, [this] { opened_.append(QUrl(HomePageAddress)); }});
    // The style sheet is application-wide and outlives every window, so the skin test's sheet must
    // not reach later tests.
    qApp->setStyleSheet(QString());
  }

  void cleanup() {
    // The empty path resets the program folder override once the QTemporaryDir it pointed at is
    // gone.
    SetProgramFolderForTesting(QString());
    qApp->setStyleSheet(QString());
  }

  // Positions are given in twips from the layout drawing and are divided by 15 to get pixels. For
  // example, {120, 630, 7800, 2535} becomes 8,42 520x169. Controls inside the option group or the
  // folder frame are placed relative to that parent, which is why their x and y are small.
  void controlsSitWhereTheLayoutPutsThem_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<double>("points");
    // The object name doubles as the row tag, and findChild looks it up by that name.
    const auto row = [](const char *name, const char *caption, QRect twips,
                        double points) {
      QTest::newRow(name) << QString::fromLatin1(name)
                          << QString::fromLatin1(caption) << twips << points;
    };
    row("settingsButton", "Getting Started / Enter Your IBM Cloud API Key",
        {120, 120, 7800, 400}, 11.25);
    row("fileList", "MP3 File(s)", {120, 630, 7800, 2535}, 9);
    row("addFilesButton", "Add MP3 File(s)", {120, 3250, 3840, 405}, 11.25);
    row("addFolderButton", "Add All MP3 File(s) In Folder",
        {4080, 3250, 3840, 405}, 11.25);
    row("clearButton", "Clear List", {120, 3760, 3840, 405}, 11.25);
    row("samplesButton", "Load Sample/Example Files", {4080, 3760, 3840, 405},
        11.25);
    row("outputChoice", "Save Option", {120, 4220, 7800, 1815}, 9);
    row("saveToFolderOption",
        "Save results to this folder:", {240, 270, 3615, 255}, 9);
    row("folderFrame", "Output folder", {480, 510, 6840, 810}, 9);
    row("outputFolderEdit",
        "Save results to this folder:", {240, 300, 5670, 345}, 9);
    row("browseButton", "...", {6000, 300, 600, 345}, 9);
    row("saveBesideOriginalOption", "Save results in folder of original file",
        {240, 1410, 3615, 255}, 9);
    row("startButton", "Start Converting", {120, 6150, 7800, 405}, 11.25);
    row("helpButton", "Help", {120, 6660, 3840, 405}, 11.25);
    row("commandLineButton", "Command Line", {4080, 6660, 3840, 405}, 11.25);
    row("progressBar", "Progress Bar", {120, 7180, 7800, 405}, 9);
  }

  void controlsSitWhereTheLayoutPutsThem() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, twips);
    QFETCH(double, points);
    auto window = makeWindow();
    // The size is checked before and after showing, so showing must not resize the window.
    QCOMPARE(window->size(), QSize(536, 514));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->size(), QSize(536, 514));
    auto *control = window->findChild<QWidget *>(name);
    QVERIFY(control);
    // Within the pixel that rounding twips gives or takes. Inside "Save
    // Option" the options take the height their font needs, so the rows
    // there stand a few pixels off the drawing.
    const QRect drawn(qRound(twips.x() / 15.0), qRound(twips.y() / 15.0),
                      qRound(twips.width() / 15.0),
                      qRound(twips.height() / 15.0));
    const QRect at = control->geometry();
    // rows is the vertical slack: 1 pixel for direct children of the window, 10 for controls in
    // nested frames. x and width always allow only 1 pixel.
    const int rows = control->parentWidget() == window.get() ? 1 : 10;
    // On failure the message prints the actual geometry, so it can be compared with the drawn
    // rectangle.
    QVERIFY2(qAbs(at.x() - drawn.x()) <= 1 &&
                 qAbs(at.y() - drawn.y()) <= rows &&
                 qAbs(at.width() - drawn.width()) <= 1 &&
                 qAbs(at.height() - drawn.height()) <= rows,
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(at.x())
                            .arg(at.y())
                            .arg(at.width())
                            .arg(at.height())));
    // Every control, including the frames and the bar, which have no caption of their own, must
    // carry its caption as its accessible name.
    QCOMPARE(control->accessibleName(), caption);
    if (auto *button = qobject_cast<QAbstractButton *>(control))
      QCOMPARE(button->text(), caption);
    // The family is checked as requested and again as resolved by QFontInfo, so a substituted font
    // fails the test.
    QCOMPARE(control->font().family(), QStringLiteral("Liberation Sans"));
    QVERIFY(control->font().bold());
    QCOMPARE(control->font().pointSizeF(), points);
    // The font is installed, so captions are measured with Arial's metrics.
    QCOMPARE(QFontInfo(control->font()).family(),
             QStringLiteral("Liberation Sans"));
    // The caption width plus a margin must fit within the button. The margin is 20 pixels for a
    // radio button, leaving room for its indicator, and 8 for other buttons. The width is measured
    // with the real font metrics.
    if (auto *button = qobject_cast<QAbstractButton *>(control))
      QVERIFY2(QFontMetrics(button->font()).horizontalAdvance(caption) +
                       (qobject_cast<QRadioButton *>(button) ? 20 : 8) <=
                   button->width(),
               "the caption fits");
  }

  void listToolTipHeaderAndBar() {
    // load() alone, without show(), must set the tool tip, headers, title and icon.
    auto window = makeWindow();
    window->load();
    QCOMPARE(window->fileList()->toolTip(),
             WrappedToolTip(QStringLiteral(
                 "Drag and drop files here. Double-click item to "
                 "remove it. Move | line to right and out of "
                 "window to reveal full names.")));
    QCOMPARE(window->fileList()->headerItem()->text(0),
             QStringLiteral("MP3 File(s)"));
    QCOMPARE(window->fileList()->headerItem()->text(1),
             QStringLiteral("Folder"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Parlavent"));
    QCOMPARE(QGuiApplication::applicationDisplayName(),
             QStringLiteral("Parlavent"));
    QVERIFY(!window->windowIcon().isNull());
    // The bar draws its text as given, placeholders and all.
    window->progressBar()->setCaption(QStringLiteral("50% of %p done"));
    window->progressBar()->setPercent(42.5);
    QCOMPARE(window->progressBar()->text(), QStringLiteral("50% of %p done"));
    QCOMPARE(window->progressBar()->progress().value(), 42.5);
  }

  void tabOrderFollowsTheList() {
    auto window = makeWindow();
    window->load();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Key clicks reach the focus widget only when its window is active.
    QApplication::setActiveWindow(window.get());
    // The bar and the frames take no focus: Tab passes over them to the
    // next control in the order.
    QCOMPARE(window->progressBar()->focusPolicy(), Qt::NoFocus);
    // The list stands at both ends of the order, which checks that Tab wraps around after the last
    // control.
    const QStringList expected{
        "fileList",         "startButton",        "addFilesButton",
        "addFolderButton",  "clearButton",        "samplesButton",
        "settingsButton",   "commandLineButton",  "outputFolderEdit",
        "browseButton",     "saveToFolderOption", "saveTextsOption",
        "keepTimingOption", "helpButton",         "fileList"};
    window->fileList()->setFocus();
    QStringList seen{QApplication::focusWidget()->objectName()};
    // Tab is pressed once for each expected name after the first, and the focus widget's name is
    // recorded after each press.
    for (int i = 1; i < expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      seen.append(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(seen, expected);
  }

  void startUpRestoresTheStoredChoice_data() {
    // missing says which folders to take away before load. text2 uses placeholders that are
    // replaced by the real paths later. reportedLines lists the Form_Load lines that must be
    // reported.
    QTest::addColumn<QStringList>("stored"); // key, value, key, value...
    QTest::addColumn<QString>("missing"); // "", "desktop", "desktop and home"
    QTest::addColumn<bool>("option1");
    QTest::addColumn<bool>("option2");
    QTest::addColumn<QString>("text2"); // "<desktop>", "<home>" stand for them
    QTest::addColumn<QList<int>>("reportedLines");

    QTest::newRow("none stored")
        << QStringList() << "" << true << false << "<desktop>" << QList<int>();
    QTest::newRow("second chosen")
        << QStringList{"Option1", "False", "Option2", "True"} << "" << false
        << true << "<desktop>" << QList<int>();
    QTest::newRow("both true: the second wins")
        << QStringList{"Option1", "True", "Option2", "True"} << "" << false
        << true << "<desktop>" << QList<int>();
    QTest::newRow("numbers read as truth values")
        << QStringList{"Option1", "0", "Option2", "1"} << "" << false << true
        << "<desktop>" << QList<int>();
    QTest::newRow("neither chosen")
        << QStringList{"Option1", "False", "Option2", "False"} << "" << false
        << false << "<desktop>" << QList<int>();
    QTest::newRow("first not a truth value: reported, the rest goes on")
        << QStringList{"Option1", "maybe", "Option2", "True"} << "" << false
        << true << "<desktop>" << QList<int>{12};
    QTest::newRow("stored folder kept as typed")
        << QStringList{"Text2", QString::fromUtf8(" /música/not there")} << ""
        << true << false << QString::fromUtf8(" /música/not there")
        << QList<int>();
    // Many Linux desktops have no desktop folder: a first start offers the
    // home folder, and a stored folder is shown as always, without a report.
    QTest::newRow("no desktop folder: the stored folder")
        << QStringList{"Text2", "/stored/"} << "desktop" << true << false
        << "/stored/" << QList<int>();
    QTest::newRow("no desktop folder, first start: the home folder")
        << QStringList() << "desktop" << true << false << "<home>"
        << QList<int>();
    QTest::newRow("no desktop and no home folder: empty, no report")
        << QStringList() << "desktop and home" << true << false << ""
        << QList<int>();
  }

  void startUpRestoresTheStoredChoice() {
    QFETCH(QStringList, stored);
    QFETCH(QString, missing);
    QFETCH(bool, option1);
    QFETCH(bool, option2);
    QFETCH(QString, text2);
    QFETCH(QList<int>, reportedLines);
    QMap<QString, QString> values;
    // Keys and values are read two at a time, so an odd trailing key would be dropped.
    for (qsizetype i = 0; i + 1 < stored.size(); i += 2)
      values.insert(stored.at(i), stored.at(i + 1));
    StoreOnly(values);
    // HOME is saved before any change, so it can be put back right after load.
    const QByteArray home = qgetenv("HOME");
    if (!missing.isEmpty())
      QVERIFY(QDir(desktop_).removeRecursively());
    if (missing == QStringLiteral("desktop and home"))
      qputenv("HOME", home + "/not-there");
    // A sample file must exist so that start-up has something to put in the sample record.
    WriteFile(programFile(QStringLiteral("Samples/one.mp3")), "x");
    // A placeholder becomes the folder plus a trailing slash. For example, "<desktop>" turns into
    // the desktop path followed by "/".
    text2.replace(QStringLiteral("<desktop>"), desktop_ + QLatin1Char('/'));
    text2.replace(QStringLiteral("<home>"),
                  QFile::decodeName(home) + QLatin1Char('/'));

    ScriptedMessages messages;
    auto window = makeWindow();
    window->load();
    // HOME is restored at once, so only start-up sees the missing home.
    qputenv("HOME", home);
    OutputChoice *choice = window->outputChoice();
    QCOMPARE(ReportedLines(messages, QStringLiteral("Form_Load")),
             reportedLines);
    QCOMPARE(messages.shown().size(), reportedLines.size());
    QCOMPARE(choice->saveToFolderOption()->isChecked(), option1);
    QCOMPARE(choice->saveBesideOriginalOption()->isChecked(), option2);
    QCOMPARE(choice->folderFrame()->isEnabled(), option1);
    QCOMPARE(choice->outputFolderEdit()->text(), text2);
    // The folder box is stored as it now stands; the options only by clicks.
    QCOMPARE(Stored(setting_names::OutputFolder),
             values.value(QStringLiteral("Text2"),
                          text2.isEmpty() ? QStringLiteral("<unset>") : text2));
    // Option1 must come back exactly as stored, or stay unset, because load never writes the
    // option keys.
    QCOMPARE(
        Stored(setting_names::SaveToFolder),
        values.value(QStringLiteral("Option1"), QStringLiteral("<unset>")));
    // The sample record is taken at every start that finds it empty.
    QCOMPARE(RecordedSamples(),
             QStringList{programFile(QStringLiteral("Samples/one.mp3"))});
    // Start-up must open nothing; the home-page draw set in init keeps the random opening out of
    // this check.
    QVERIFY(opened_.isEmpty());
    // The next row needs the desktop folder again.
    QDir().mkpath(desktop_);
  }

  void handPointerOverTheNineButtons() {
    // The cursor file is copied into the program folder, where load looks for it.
    QFile::copy(test::SourceDir() + QStringLiteral("/data/cursors/HAND-M.CUR"),
                programFile(QStringLiteral("HAND-M.CUR")));
    auto window = makeWindow();
    window->load();
    QVERIFY(window->handCursor().has_value());
    QCOMPARE(window->handCursor()->hotSpot(), QPoint(6, 0));
    QCOMPARE(window->handCursor()->pixmap().size(), QSize(32, 32));
    // The same custom cursor is set on all nine buttons.
    QCOMPARE(window->handButtons().size(), 9);
    for (QPushButton *button : window->handButtons()) {
      // Each pass first moves over the window itself, which resets the pointer to Default, and
      // then enters the button. This checks that every button switches to the hand, not just the
      // first.
      QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), QPointF(3, 3),
                       Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(window.get(), &move);
      QCOMPARE(window->pointer(), MainWindow::Pointer::Default);
      QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
      QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
      QApplication::sendEvent(button, &enter);
      QCOMPARE(window->pointer(), MainWindow::Pointer::Hand);
      // BitmapCursor means the hand comes from the cursor file, and it is set on both the window
      // and the button.
      QCOMPARE(window->cursor().shape(), Qt::BitmapCursor);
      QCOMPARE(button->cursor().shape(), Qt::BitmapCursor);
    }
    // Over the list: the arrow again.
    QMouseEvent overList(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window->fileList()->viewport(), &overList);
    QCOMPARE(window->pointer(), MainWindow::Pointer::Default);

    // The busy pointer stays wherever the mouse goes.
    window->setPointer(MainWindow::Pointer::Busy);
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(window->startButton(), &enter);
    QApplication::sendEvent(window->fileList()->viewport(), &overList);
    QMouseEvent overFrame(QEvent::MouseMove, QPointF(2, 2), QPointF(2, 2),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window->outputChoice(), &overFrame);
    QApplication::sendEvent(window.get(), &overFrame);
    QCOMPARE(window->pointer(), MainWindow::Pointer::Busy);
    QCOMPARE(window->cursor().shape(), Qt::WaitCursor);
  }

  void withoutTheCursorFileTheHandIsTheArrow() {
    // A missing cursor file is not an error. The pointer state still becomes Hand, but the shape
    // stays the arrow and no report is shown.
    ScriptedMessages messages;
    auto window = makeWindow();
    window->load();
    QVERIFY(!window->handCursor().has_value());
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(window->helpButton(), &enter);
    QCOMPARE(window->pointer(), MainWindow::Pointer::Hand);
    QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(messages.shown().isEmpty());
  }

  void aCursorFileThatIsNoCursorIsReported() {
    WriteFile(programFile(QStringLiteral("HAND-M.CUR")), "not a cursor");
    ScriptedMessages messages;
    auto window = makeWindow();
    window->load();
    QCOMPARE(ReportedLines(messages, QStringLiteral("Form_Load")),
             QList<int>{6});
    QVERIFY(!window->handCursor().has_value());
  }

  void skinAppliesOnlyWhenItsFileExists() {
    {
      // This first window is destroyed at the closing brace, before the skin file exists, so it
      // shows the state with no skin.
      auto window = makeWindow();
      window->load();
      QCOMPARE(qApp->styleSheet(), QString());
      QVERIFY(!window->autoFillBackground());
    }
    const QByteArray sheet = "QPushButton { color: #123456; }";
    // Once x/o.cjs exists in the program folder, load applies its content unchanged as the
    // application style sheet. The window, the option group and its options then take the
    // application's Button colour as their Window colour.
    WriteFile(programFile(QStringLiteral("x/o.cjs")), sheet);
    auto window = makeWindow();
    window->load();
    QCOMPARE(qApp->styleSheet(), QString::fromLatin1(sheet));
    const QColor face = QApplication::palette().color(QPalette::Button);
    QCOMPARE(window->palette().color(QPalette::Window), face);
    QCOMPARE(window->outputChoice()->palette().color(QPalette::Window), face);
    QCOMPARE(
        window->outputChoice()->saveBesideOriginalOption()->palette().color(
            QPalette::Window),
        face);
    // The program's own skin is a style sheet Qt accepts as it stands.
    QFile own(test::SourceDir() + QStringLiteral("/data/skin/o.cjs"));
    QVERIFY(own.open(QIODevice::ReadOnly));
    // qInstallMessageHandler takes a plain function pointer, so the lambda cannot capture
    // anything. The list is therefore static and is cleared before each use.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) {
          warnings.append(text);
        });
    qApp->setStyleSheet(QString::fromUtf8(own.readAll()));
    window->show();
    // Showing and grabbing the window makes Qt polish and paint it under the sheet, so any parse
    // warnings are raised while the handler is installed.
    window->grab();
    qInstallMessageHandler(previous);
    // Only warnings that mention "parse" count, and the message lists all warnings caught.
    QVERIFY2(warnings.filter(QStringLiteral("parse")).isEmpty(),
             qPrintable(warnings.join(QLatin1Char('\n'))));
  }

  void homePageOpensOnlyOnSeven() {
    // The draw is fixed at each number from 1 to 100 in turn, and the page must open once when the
    // draw is 7 and at no other number.
    for (int n = 1; n <= 100; ++n) {
      int opens = 0;
      SetHomePageActionsForTesting({[n] { return n; }, [&opens] { ++opens; }});
      OpenHomePageAtRandom();
      QCOMPARE(opens, n == 7 ? 1 : 0);
    }
    // The real draw stays within 1 to 100.
    SetHomePageActionsForTesting({{}, [] {}});
    const int drawn = CurrentHomePageActions().draw();
    QVERIFY(drawn >= 1 && drawn <= 100);
  }

  void addFilesThroughTheDialog() {
    ScriptedDialogs dialogs;
    auto window = makeWindow();
    // The dialog answers are used in order: three files, a cancel (empty list), one file that is
    // already listed, and two paths with doubled slashes.
    dialogs.files = {{"/talks/b.mp3", "/talks/a.mp3", "/talks/c d.mp3"},
                     {},
                     {"/talks/a.mp3"},
                     {"//srv//share//x.mp3", "/root//two.mp3"}};
    window->addFilesButton()->click();
    QCOMPARE(dialogs.titles.value(0),
             QStringLiteral(
                 "Add File(s) - Hold Ctrl or Shift to select multiple files"));
    QCOMPARE(dialogs.filters.value(0), QStringLiteral("MP3 Files (*.mp3)"));
    window->addFilesButton()->click(); // cancelled
    window->addFilesButton()->click(); // the same file again
    window->addFilesButton()->click();
    // The list keeps duplicates. Doubled slashes collapse to one, except the leading pair of
    // "//srv".
    QCOMPARE(
        window->fileList()->paths(),
        (QStringList{"/talks/b.mp3", "/talks/a.mp3", "/talks/c d.mp3",
                     "/talks/a.mp3", "//srv/share/x.mp3", "/root/two.mp3"}));
    // The item shows only the file name. Its tool tip holds the full path, wrapped the same way as
    // the list's own tool tip.
    QCOMPARE(window->fileList()->topLevelItem(2)->toolTip(0),
             WrappedToolTip(QStringLiteral("/talks/c d.mp3")));
    QCOMPARE(window->fileList()->topLevelItem(2)->text(0),
             QStringLiteral("c d.mp3"));
    QCOMPARE(window->fileList()->count(), 6);
  }

  void addFolderWalksTheTreeWithTheBusyPointer() {
    QTemporaryDir tree;
    // A name starting with ~ and a non-MP3 file are left out, while the subfolder is walked.
    for (const char *name : {"a.mp3", "~tmp.mp3", "sub/b.mp3", "sub/x.txt"})
      WriteFile(tree.filePath(QString::fromLatin1(name)), {});
    ScriptedDialogs dialogs;
    dialogs.folders = {QString(), tree.path()};
    auto window = makeWindow();
    window->addFolderButton()->click(); // cancelled
    QCOMPARE(window->fileList()->count(), 0);
    bool busyDuringWalk = false;
    // rowsInserted fires while the walk adds rows, so the pointer is sampled during the walk.
    // After the walk it must be Default again.
    connect(window->fileList()->model(), &QAbstractItemModel::rowsInserted,
            this, [&] {
              busyDuringWalk = window->pointer() == MainWindow::Pointer::Busy;
            });
    window->addFolderButton()->click();
    QCOMPARE(dialogs.titles,
             (QStringList{"Please select folder:", "Please select folder:"}));
    QCOMPARE(window->fileList()->paths(),
             (QStringList{tree.filePath("a.mp3"), tree.filePath("sub/b.mp3")}));
    QVERIFY(busyDuringWalk);
    QCOMPARE(window->pointer(), MainWindow::Pointer::Default);
    // A run that is still under way keeps its busy pointer.
    {
      // While a BusyGuard is alive, the end of a walk leaves the busy pointer in place.
      BusyGuard run;
      window->setPointer(MainWindow::Pointer::Busy);
      dialogs.folders = {tree.path()};
      window->addFolderButton()->click();
      QCOMPARE(window->pointer(), MainWindow::Pointer::Busy);
    }
  }

  void clearListIsRefusedWhileTheBusyPointerShows() {
    auto window = makeWindow();
    window->fileList()->addPath(QStringLiteral("/a.mp3"));
    // Clearing is refused only when the pointer is Busy. Hand counts as not busy, so the second
    // click clears the list.
    window->setPointer(MainWindow::Pointer::Busy);
    window->clearButton()->click();
    QCOMPARE(window->fileList()->count(), 1);
    window->setPointer(MainWindow::Pointer::Hand);
    window->clearButton()->click();
    QCOMPARE(window->fileList()->count(), 0);
  }

  void deleteKeyAndDoubleClickRemoveTheSelectedItem() {
    ScriptedMessages messages;
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    FileList *list = window->fileList();
    for (const char *path : {"/a.mp3", "/b.mp3", "/c.mp3", "/d.mp3"})
      list->addPath(QString::fromLatin1(path));
    // Delete acts on the selection, not on the current item. It does nothing when no item is
    // selected, including after clearSelection below.
    QTest::keyClick(list, Qt::Key_Delete); // nothing selected
    QCOMPARE(list->count(), 4);
    list->setCurrentItem(list->topLevelItem(1));
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(list->paths(), (QStringList{"/a.mp3", "/c.mp3", "/d.mp3"}));
    list->clearSelection();
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(list->count(), 3);
    const QPoint onLast = list->visualItemRect(list->topLevelItem(2)).center();
    // The first click selects the last item, and the double click then removes it. No message box
    // is shown for any removal.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onLast);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, onLast);
    QCOMPARE(list->paths(), (QStringList{"/a.mp3", "/c.mp3"}));
    QVERIFY(messages.shown().isEmpty());
  }

  void droppedFilesAreAddedAndFoldersWalked() {
    QTemporaryDir place;
    const QString one = WriteFile(place.filePath("one.MP3"), {});
    const QString text = WriteFile(place.filePath("notes.txt"), {});
    const QString two = WriteFile(place.filePath("two.mp3"), {});
    WriteFile(place.filePath("folder/in.mp3"), {});
    WriteFile(place.filePath("folder/deeper/down.mp3"), {});
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QMimeData data;
    // The dropped URLs are mixed on purpose: a file, a text file, a folder, a file whose suffix is
    // in capitals, and a path that does not exist.
    data.setUrls({QUrl::fromLocalFile(two), QUrl::fromLocalFile(text),
                  QUrl::fromLocalFile(place.filePath("folder")),
                  QUrl::fromLocalFile(one),
                  QUrl::fromLocalFile(place.filePath("gone.mp3"))});
    QWidget *viewport = window->fileList()->viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    // The drop reaches the viewport only after the drag-enter event has been accepted.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    // Results keep the drop order, with the folder's files put in its place. The text file and the
    // missing path are skipped, and the capital suffix still counts as MP3. In this case the
    // folder's own file comes before the one in its subfolder.
    QCOMPARE(window->fileList()->paths(),
             (QStringList{two, place.filePath("folder/in.mp3"),
                          place.filePath("folder/deeper/down.mp3"), one}));
    QCOMPARE(window->pointer(), MainWindow::Pointer::Default);
  }

  void optionsAndFolderBoxAreStoredAtEveryChange() {
    auto window = makeWindow();
    window->load();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    OutputChoice *choice = window->outputChoice();
    QLineEdit *edit = choice->outputFolderEdit();
    edit->clear();
    // Each keystroke must be stored at once: "/", then "/x", and so on, up to "/x y".
    for (const QChar c : QStringLiteral("/x y")) {
      QTest::keyClicks(edit, QString(c));
      QCOMPARE(Stored(setting_names::OutputFolder), edit->text());
    }
    QCOMPARE(edit->text(), QStringLiteral("/x y"));

    QTest::mouseClick(choice->saveBesideOriginalOption(), Qt::LeftButton);
    QCOMPARE(Stored(setting_names::SaveToFolder), QStringLiteral("False"));
    QCOMPARE(Stored(setting_names::SaveBesideOriginal), QStringLiteral("True"));
    // Choosing to save beside the originals disables the frame, the edit and the browse button,
    // but keeps the typed text.
    QVERIFY(!choice->folderFrame()->isEnabled());
    QVERIFY(!edit->isEnabled() && !choice->browseButton()->isEnabled());
    QCOMPARE(edit->text(), QStringLiteral("/x y"));
    // In this mode the output folder is the source file's folder with a trailing slash:
    // "/talks/a.mp3" gives "/talks/".
    QCOMPARE(choice->outputFolderFor(QStringLiteral("/talks/a.mp3")),
             QStringLiteral("/talks/"));

    QTest::mouseClick(choice->saveToFolderOption(), Qt::LeftButton);
    QCOMPARE(Stored(setting_names::SaveToFolder), QStringLiteral("True"));
    QCOMPARE(Stored(setting_names::SaveBesideOriginal),
             QStringLiteral("False"));
    QVERIFY(choice->folderFrame()->isEnabled());
    // In folder mode the box text is returned as typed, with no slash added.
    QCOMPARE(choice->outputFolderFor(QStringLiteral("/talks/a.mp3")),
             QStringLiteral("/x y"));

    // "Also save the texts" is off until chosen, then stored and remembered.
    QVERIFY(!choice->savesTexts());
    QTest::mouseClick(choice->saveTextsOption(), Qt::LeftButton);
    QCOMPARE(Stored(setting_names::SaveTexts), QStringLiteral("True"));
    QVERIFY(choice->saveTextsOption()->toolTip().contains("_En.srt"));
    // A second window loaded from the store shows that the choice was saved. The first window's
    // box is then clicked again to clear it.
    auto again = makeWindow();
    again->load();
    QVERIFY(again->outputChoice()->savesTexts());
    QTest::mouseClick(choice->saveTextsOption(), Qt::LeftButton);
    QCOMPARE(Stored(setting_names::SaveTexts), QStringLiteral("False"));

    // So is "Keep the original timing", named by its caption.
    QCheckBox *timing = choice->keepTimingOption();
    QVERIFY(!choice->keepsTiming());
    QCOMPARE(timing->accessibleName(), timing->text());
    QVERIFY(timing->toolTip().contains("as long as"));
    QTest::mouseClick(timing, Qt::LeftButton);
    QCOMPARE(Stored(setting_names::KeepTiming), QStringLiteral("True"));
    // The same check with a third window, for the timing option.
    auto third = makeWindow();
    third->load();
    QVERIFY(third->outputChoice()->keepsTiming());
    QTest::mouseClick(timing, Qt::LeftButton);
    QCOMPARE(Stored(setting_names::KeepTiming), QStringLiteral("False"));
  }

  // However an option is selected (a click, the keyboard, a screen reader's
  // toggle or press, a program), both choices are stored and the folder box
  // follows.
  void optionGroupFollowsEveryWayOfSelecting_data() {
    // Each row names one way of selecting, and the select lambda below carries it out.
    QTest::addColumn<QString>("way");
    QTest::newRow("mouse") << "mouse";
    QTest::newRow("space key") << "space";
    QTest::newRow("arrow keys") << "arrows";
    QTest::newRow("accessibility toggle") << "toggle";
    QTest::newRow("accessibility press") << "press";
    QTest::newRow("set by a program") << "set";
  }
  void optionGroupFollowsEveryWayOfSelecting() {
    QFETCH(QString, way);
    auto window = makeWindow();
    window->load();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    OutputChoice *choice = window->outputChoice();
    QRadioButton *toFolder = choice->saveToFolderOption();
    QRadioButton *beside = choice->saveBesideOriginalOption();
    // The select lambda selects option in the way named by the row. other is the option that is
    // currently selected and is about to be deselected.
    const auto select = [&](QRadioButton *option) {
      QRadioButton *other = option == beside ? toFolder : beside;
      if (way == QLatin1String("mouse")) {
        QTest::mouseClick(option, Qt::LeftButton);
      } else if (way == QLatin1String("space")) {
        option->setFocus(Qt::TabFocusReason);
        QTest::keyClick(option, Qt::Key_Space);
      } else if (way == QLatin1String("arrows")) {
        other->setFocus(Qt::TabFocusReason);
        // Focus goes on the other option; Down moves to the option below it (beside), Up to the
        // one above it (the folder option).
        QTest::keyClick(other, option == beside ? Qt::Key_Down : Qt::Key_Up);
      } else if (way == QLatin1String("set")) {
        option->setChecked(true);
      } else {
        QAccessibleInterface *access =
            QAccessible::queryAccessibleInterface(option);
        QVERIFY(access && access->actionInterface());
        const QString action = way == QLatin1String("toggle")
                                   ? QAccessibleActionInterface::toggleAction()
                                   : QAccessibleActionInterface::pressAction();
        // The press action is used even when the option does not list it among its action names.
        // The toggle action, by contrast, must be listed.
        QVERIFY(access->actionInterface()->actionNames().contains(action) ||
                action == QAccessibleActionInterface::pressAction());
        access->actionInterface()->doAction(action);
      }
    };

    select(beside);
    // The QTRY_ checks keep retrying while events are processed, so ways that take effect through
    // the event loop have time to settle.
    QTRY_VERIFY(beside->isChecked());
    QVERIFY(!toFolder->isChecked());
    QTRY_COMPARE(Stored(setting_names::SaveBesideOriginal),
                 QStringLiteral("True"));
    QCOMPARE(Stored(setting_names::SaveToFolder), QStringLiteral("False"));
    QVERIFY(!choice->folderFrame()->isEnabled());

    select(toFolder);
    QTRY_VERIFY(toFolder->isChecked());
    QTRY_COMPARE(Stored(setting_names::SaveToFolder), QStringLiteral("True"));
    QCOMPARE(Stored(setting_names::SaveBesideOriginal),
             QStringLiteral("False"));
    QVERIFY(choice->folderFrame()->isEnabled());
  }

  void browseButtonStoresTheChosenFolder() {
    ScriptedDialogs dialogs;
    auto window = makeWindow();
    OutputChoice *choice = window->outputChoice();
    choice->setFolderText(QStringLiteral("/before/"));
    // The dialog answers are used in order: a folder without a trailing slash, the root folder,
    // then a cancel (an empty string).
    dialogs.folders = {QStringLiteral("/home/ana/Audio"), QStringLiteral("/"),
                       QString()};
    choice->browseButton()->click();
    QCOMPARE(dialogs.titles.value(0), QStringLiteral("Save To This Folder"));
    // The chosen folder gains a trailing slash in the box and in the OutputFolder setting.
    // LastFolderDot keeps it as the dialog returned it.
    QCOMPARE(choice->folderText(), QStringLiteral("/home/ana/Audio/"));
    QCOMPARE(Stored(setting_names::OutputFolder),
             QStringLiteral("/home/ana/Audio/"));
    QCOMPARE(Stored(setting_names::LastFolderDot),
             QStringLiteral("/home/ana/Audio"));
    choice->browseButton()->click();
    // "/" already ends in a slash, so it is stored unchanged in both places.
    QCOMPARE(choice->folderText(), QStringLiteral("/"));
    QCOMPARE(Stored(setting_names::LastFolderDot), QStringLiteral("/"));
    choice->browseButton()->click(); // cancelled: nothing changes
    QCOMPARE(choice->folderText(), QStringLiteral("/"));
    QCOMPARE(Stored(setting_names::LastFolderDot), QStringLiteral("/"));
    QCOMPARE(Stored(setting_names::OutputFolder), QStringLiteral("/"));
  }

  void sampleFilesComeOnceAndTheFolderOpensOnYes() {
    // Three sample files are recorded at load. One of them is deleted before the first click.
    const QString a = WriteFile(programFile("Samples/a talk.mp3"), "x");
    const QString b =
        WriteFile(programFile(QString::fromUtf8("Samples/ñ.mp3")), "x");
    const QString c = WriteFile(programFile("Samples/c.mp3"), "x");
    ScriptedMessages messages;
    auto window = makeWindow();
    window->load();
    QFile::remove(c); // recorded, then gone: skipped silently
    FileList *list = window->fileList();
    list->addPath(QStringLiteral("/mine.mp3"));
    messages.answerNext(MessageAnswer::No);
    // The first click adds the two files that still exist, after the user's own file. The answer
    // No opens nothing.
    window->samplesButton()->click();
    QCOMPARE(list->paths(), (QStringList{"/mine.mp3", a, b}));
    QVERIFY(opened_.isEmpty());
    // Every recorded sample is already listed, so this click adds nothing.
    window->samplesButton()->click();
    QCOMPARE(list->count(), 3);
    list->setCurrentItem(list->topLevelItem(1));
    list->removeSelected();
    messages.answerNext(MessageAnswer::Yes);
    // After one sample is removed, this click adds back only that one, at the end of the list. The
    // answer Yes opens the samples folder, as a URL with a trailing slash.
    window->samplesButton()->click();
    QCOMPARE(list->paths(), (QStringList{"/mine.mp3", b, a}));
    QCOMPARE(messages.shown().size(), 3);
    const Message &question = messages.shown().last();
    QCOMPARE(question.buttons, MessageButtons::YesNo);
    QCOMPARE(question.icon, MessageIcon::None);
    QCOMPARE(question.title, QStringLiteral("Parlavent"));
    QVERIFY(question.text.startsWith(
        QStringLiteral("Would you like this software to open the folder")));
    QCOMPARE(opened_,
             QList<QUrl>{QUrl::fromLocalFile(programFile("Samples/"))});
    // A sample added to the folder later is not in the record.
    WriteFile(programFile("Samples/later.mp3"), "x");
    // The record was taken at load, so a file added to the folder later is never added.
    window->samplesButton()->click();
    QCOMPARE(list->count(), 3);
  }

  // A Yes that can do nothing says so and names what to open.
  void aYesThatCannotOpenSaysSo() {
    WriteFile(programFile("Samples/a.mp3"), "x");
    ScriptedMessages messages;
    auto window = makeWindow();
    window->load();
    // The desktop is made to report that it can open nothing. std::nullopt right afterwards puts
    // back the real check for later tests.
    SetDesktopCanOpenForTesting(false);
    messages.answerNext(MessageAnswer::Yes);
    window->samplesButton()->click();
    SetDesktopCanOpenForTesting(std::nullopt);
    // Two texts are shown: the question, then the notice, which ends with the folder it could not
    // open.
    QCOMPARE(messages.texts().size(), 2);
    const QString said = messages.texts().last();
    QVERIFY2(said.startsWith("No program is set up on this computer to open "
                             "folders or files"),
             qPrintable(said));
    QVERIFY(said.endsWith(programFile("Samples/")));
    QVERIFY(opened_.isEmpty());
  }

  // Each dialog opens where the last one was used, else in the output
  // folder.
  void dialogsOpenAtTheLastFolderUsed() {
    QTemporaryDir root;
    const QString out = root.filePath("out");
    const QString talks = root.filePath("talks");
    const QString more = root.filePath("more");
    for (const QString &folder : {out, talks, more})
      QDir().mkpath(folder);
    ScriptedDialogs dialogs;
    auto window = makeWindow();
    window->outputChoice()->setFolderText(out + "/");
    dialogs.files = {{talks + "/a.mp3"}};
    dialogs.folders = {more, QString()};
    // Nothing has been used yet, so the file dialog starts in the output folder. The folder dialog
    // then starts in the folder of the chosen file, and the browse dialog in the folder just
    // picked. The cancelled browse leaves LastDialogFolder unchanged.
    window->addFilesButton()->click();
    window->addFolderButton()->click();
    window->outputChoice()->browseButton()->click(); // cancelled
    QCOMPARE(dialogs.startFolders, (QStringList{out + "/", talks, more}));
    QCOMPARE(Stored(setting_names::LastDialogFolder), more);
    // The last folder is gone: the output folder again.
    QDir(more).removeRecursively();
    // The stored last folder no longer exists, so the dialog falls back to the output folder.
    window->addFilesButton()->click();
    QCOMPARE(dialogs.startFolders.last(), out + "/");
  }

  void closingEndsTheProgramEvenDuringAFolderWalk() {
    QTemporaryDir tree;
    // Three hundred subfolders make the walk long enough to be interrupted part way.
    for (int i = 0; i < 300; ++i)
      WriteFile(tree.filePath(QStringLiteral("f%1/a.mp3").arg(i)), {});
    ScriptedDialogs dialogs;
    dialogs.folders = {tree.path()};
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QSignalSpy ending(window.get(), &MainWindow::ending);
    // The zero-delay close is queued before the click. It can only run while the walk is
    // processing events, and the count below requires that it does.
    QTimer::singleShot(0, window.get(), [&] { window->close(); });
    window->addFolderButton()->click();
    // Closing must emit ending exactly once and call the end action exactly once, and the walk
    // must stop before it has added every file.
    QCOMPARE(ending.count(), 1);
    QCOMPARE(endings_, 1);
    QVERIFY(window->fileList()->count() < 300);
  }
};

int main(int argc, char **argv) {
  // Settings and the desktop folder in a private home, never the user's.
  QTemporaryDir home;
  // The environment is set before QApplication and QSettings exist, so settings and the desktop
  // folder resolve inside the temporary home.
  qputenv("HOME", QFile::encodeName(home.path()));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
  qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
  // Unsetting this variable keeps a desktop-specific platform theme from being chosen.
  qunsetenv("XDG_CURRENT_DESKTOP");
  QApplication app(argc, argv);
  // The organization and application names decide where QSettings stores values, including the
  // store that StoreOnly writes.
  QApplication::setOrganizationName(QStringLiteral("Zentrika"));
  QApplication::setApplicationName(QStringLiteral("Parlavent"));
  MainWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
