// Both windows on a 1280x800 screen at scale 2 (640x400 for the layout):
// every control lies on the screen at its least size, the main window grows
// into its list; the list shows file names under long folders and a
// finished row names its results; tool tips wrap. Boxes go through the
// scripted message service, settings live in a private folder.
#include "engine/result_set.h"
#include "platform/program_folder.h"
#include "tests/support/scripted_messages.h"
#include "tests/ui/window_test_main.h"
#include "ui/file_list.h"
#include "ui/main_window.h"
#include "ui/run_outcome.h"
#include "ui/settings_window.h"
#include "ui/window_look.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>

using namespace parlavent;

namespace {

// Header views are rejected before the other casts because a QHeaderView is also a
// QAbstractItemView and would otherwise count as a control; plain containers, viewports and other
// widgets return false and are skipped by CheckControls.
bool IsControl(const QWidget *w) {
  if (qobject_cast<const QHeaderView *>(w))
    return false; // a part of the list

  return qobject_cast<const QAbstractButton *>(w) ||
         qobject_cast<const QLineEdit *>(w) ||
         qobject_cast<const QComboBox *>(w) ||
         qobject_cast<const QAbstractItemView *>(w) ||
         qobject_cast<const QProgressBar *>(w) ||
         qobject_cast<const QLabel *>(w) || qobject_cast<const QGroupBox *>(w);
}

// Failure messages use the object name, or the accessible name when the object name is empty; a
// widget with neither prints an empty name.
QString Name(const QWidget *w) {
  return w->objectName().isEmpty() ? w->accessibleName() : w->objectName();
}

// Each visible control, scrolled into view when it sits in a scroll area,
// lies on the screen inside its window and is no smaller than it needs.
void CheckControls(QWidget &window) {
  // availableGeometry leaves out the screen areas the platform reserves, and frameGeometry
  // includes the title bar and borders, so the whole decorated window must fit in the usable part
  // of the screen.
  const QRect screen = window.screen()->availableGeometry();
  QVERIFY2(screen.contains(window.frameGeometry()),
           qPrintable(QStringLiteral("window %1 x %2 at %3,%4 on %5 x %6")
                          .arg(window.frameGeometry().width())
                          .arg(window.frameGeometry().height())
                          .arg(window.frameGeometry().x())
                          .arg(window.frameGeometry().y())
                          .arg(screen.width())
                          .arg(screen.height())));
  // Counts the controls that passed every check; requiring more than 10 at the end makes a window
  // with too few visible controls fail instead of passing with nothing checked.
  int checked = 0;
  for (QWidget *w : window.findChildren<QWidget *>()) {
    // Hidden controls, scroll bars and Qt's own helper widgets, whose names start with "qt_", are
    // not held to the size rules.
    if (!w->isVisibleTo(&window) || !IsControl(w) ||
        qobject_cast<QScrollBar *>(w) || Name(w).startsWith("qt_"))
      continue;
    // The region a control must lie in starts as the whole window. It is replaced by the viewport
    // of each scroll area met while walking up the parents, so with nested areas the outermost one
    // decides.
    QRect shownIn = window.rect();
    for (QWidget *up = w->parentWidget(); up && up != &window;
         up = up->parentWidget())
      if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
        // Scrolls the control into view with no margin, and processEvents lets the scroll take
        // effect before the control's position is measured.
        scroll->ensureWidgetVisible(w, 0, 0);
        QApplication::processEvents();
        shownIn = QRect(scroll->viewport()->mapTo(&window, QPoint(0, 0)),
                        scroll->viewport()->size());
      }
    const QRect onWindow(w->mapTo(&window, QPoint(0, 0)), w->size());
    QVERIFY2(shownIn.contains(onWindow),
             qPrintable(QStringLiteral("%1 %2,%3 %4x%5 outside %6,%7 %8x%9")
                            .arg(Name(w))
                            .arg(onWindow.x())
                            .arg(onWindow.y())
                            .arg(onWindow.width())
                            .arg(onWindow.height())
                            .arg(shownIn.x())
                            .arg(shownIn.y())
                            .arg(shownIn.width())
                            .arg(shownIn.height())));
    // Checks again in global coordinates, which also catches a control inside its window when the
    // window itself reaches past the screen edge.
    QVERIFY2(screen.contains(QRect(w->mapToGlobal(QPoint(0, 0)), w->size())),
             qPrintable(Name(w)));
    // A button needs its caption; other controls their least size.
    QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
    // A push button is held only to its caption plus a small margin, not to its style's size hint:
    // a caption 60 pixels wide needs a width of 68 and a height of the font height plus 4, and
    // never less than an explicit minimumSize.
    if (auto *button = qobject_cast<QPushButton *>(w))
      least = QSize(button->fontMetrics().horizontalAdvance(button->text()) + 8,
                    button->fontMetrics().height() + 4)
                  .expandedTo(w->minimumSize());
    QVERIFY2(w->width() >= least.width(), qPrintable(Name(w)));
    // For height-for-width controls, such as wrapping labels, the needed height is the one at the
    // control's current width: a label that wraps to three lines at this width must be three lines
    // tall.
    const int height =
        w->hasHeightForWidth() ? w->heightForWidth(w->width()) : least.height();
    QVERIFY2(w->height() >= height, qPrintable(QStringLiteral("%1: %2 < %3")
                                                   .arg(Name(w))
                                                   .arg(w->height())
                                                   .arg(height)));
    // A group box must also be wide enough for its title plus 16 pixels, which minimumSizeHint
    // alone does not promise.
    if (auto *frame = qobject_cast<QGroupBox *>(w))
      QVERIFY2(frame->width() >=
                   frame->fontMetrics().horizontalAdvance(frame->title()) + 16,
               qPrintable(frame->title()));
    ++checked;
  }
  QVERIFY(checked > 10);
}

// A folder path long enough that it cannot be shown whole in the list at these screen sizes;
// several cases build file paths on it.
const QString LongFolder = QStringLiteral(
    "/home/ana/Documents/University of Salamanca/Spanish for Engineers "
    "2024-2025/Recorded lectures, second term/with a folder name that goes "
    "on and on");

} // namespace

class WindowFitTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::ScriptedMessages> messages_;
  // The temporary folder lives as long as the test object, and every case's settings are kept in
  // it.
  QTemporaryDir program_;

private slots:
  void initTestCase() {
    messages_ = std::make_unique<test::ScriptedMessages>();
    // Points the program folder at the temporary folder before any window is built, so windows
    // read and write their settings there.
    SetProgramFolderForTesting(program_.path());
    // Replaces the home page actions with stubs, one returning 1 and one doing nothing, for the
    // rest of the run.
    SetHomePageActionsForTesting({[] { return 1; }, [] {}});
  }

  void cleanupTestCase() {
    // Clears the program folder override before the temporary folder is removed with the test
    // object.
    SetProgramFolderForTesting(QString());
    messages_.reset();
  }

  // The screen the other cases stand on: 1280x800 at scale 2.
  void screenIsALaptopAtScaleTwo() {
    QScreen *screen = QGuiApplication::primaryScreen();
    // The sizes checked in the other cases assume this logical 640x400 screen, which is 1280x800
    // at a device pixel ratio of 2.
    QCOMPARE(screen->geometry().size(), QSize(640, 400));
    QCOMPARE(screen->devicePixelRatio(), 2.0);
  }

  void mainWindowFitsAndGrowsIntoItsList() {
    MainWindow window;
    window.load();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    CheckControls(window);
    // Opened on this short screen the list keeps a few rows, and at its
    // least size two.
    FileList &list = *window.fileList();
    // At its opening size the list's viewport holds at least four text lines; after shrinking the
    // window to its minimumSizeHint it must still hold two.
    QVERIFY(list.viewport()->height() >= 4 * list.fontMetrics().height());
    window.resize(window.minimumSizeHint());
    QApplication::processEvents();
    CheckControls(window);
    QVERIFY(list.viewport()->height() >= 2 * list.fontMetrics().height());
    // More room goes to the list; the buttons keep their height.
    const int listHeight = list.height();
    const int buttonHeight = window.startButton()->height();
    // Of 150 extra pixels of height, more than 100 must go to the list. The start button keeps its
    // height and stays as wide as the list, so the two share one column width.
    window.resize(window.width() + 100, window.height() + 150);
    QApplication::processEvents();
    QVERIFY(list.height() > listHeight + 100);
    QCOMPARE(window.startButton()->height(), buttonHeight);
    QCOMPARE(window.startButton()->width(), list.width());
  }

  void settingsWindowFitsWithTestAndCloseInView() {
    MainWindow main;
    SettingsWindow settings(&main);
    settings.show();
    QVERIFY(QTest::qWaitForWindowExposed(&settings));
    // The buttons below the scrolled part are in view without scrolling.
    for (const char *name : {"testKeysButton", "closeButton"}) {
      auto *button = settings.findChild<QPushButton *>(name);
      QVERIFY(button);
      QVERIFY(settings.rect().contains(
          QRect(button->mapTo(&settings, QPoint(0, 0)), button->size())));
    }
    CheckControls(settings);
    // Repeats the checks at the smallest size the layout allows.
    settings.resize(settings.minimumSizeHint());
    QApplication::processEvents();
    CheckControls(settings);
  }

  // 21 files in one long folder: each row shows its own name whole, the
  // folder beside it, and the list scrolls sideways when narrow.
  void longFoldersShowEachFileName() {
    MainWindow window;
    window.load();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    FileList &list = *window.fileList();
    for (int i = 1; i <= 21; ++i)
      list.addPath(LongFolder + QStringLiteral("/lecture %1.mp3").arg(i));
    QApplication::processEvents();
    QCOMPARE(list.headerItem()->text(0), QStringLiteral("MP3 File(s)"));
    QSet<QString> shown;
    // Row i must hold lecture i+1: the name in column 0, the folder in column 1, and pathAt
    // rejoins them with a slash. Each name is narrower than column 0, so it is not elided.
    for (int i = 0; i < list.count(); ++i) {
      QTreeWidgetItem *item = list.topLevelItem(i);
      const QString name = QStringLiteral("lecture %1.mp3").arg(i + 1);
      QCOMPARE(item->text(0), name);
      QCOMPARE(item->text(1), LongFolder);
      QCOMPARE(list.pathAt(i), LongFolder + QLatin1Char('/') + name);
      QVERIFY(list.fontMetrics().horizontalAdvance(name) <
              list.header()->sectionSize(0));
      shown.insert(item->text(0));
    }
    // 21 distinct names show that no row was merged or repeated.
    QCOMPARE(shown.size(), 21);
    QCOMPARE(list.textElideMode(), Qt::ElideMiddle);
    // The folder cannot show whole here: the user moves the line to the
    // right and scrolls to it.
    list.header()->resizeSection(
        1, list.fontMetrics().horizontalAdvance(LongFolder) + 20);
    QApplication::processEvents();
    // Widening the folder column to the folder's text width plus 20 makes the rows wider than the
    // viewport, so the horizontal scroll bar gets a range.
    QVERIFY(list.horizontalScrollBar()->maximum() > 0);
    QVERIFY(list.contains(LongFolder + QStringLiteral("/lecture 3.mp3")));
  }

  // Each row gives the count of results saved, the files created in the output folder beforehand,
  // the expected result names, and the expected row description, where %1 stands for the output
  // folder.
  void finishedRowNamesItsResults_data() {
    QTest::addColumn<int>("saved");
    QTest::addColumn<QStringList>("present"); // files already in the folder
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<QString>("said");
    QTest::newRow("whole") << 1 << QStringList{"talk_Es.mp3"}
                           << QStringList{"talk_Es.mp3"}
                           << QStringLiteral(
                                  "Converted\nResult: %1/talk_Es.mp3");
    QTest::newRow("one cut piece")
        << 1 << QStringList{"talk_Es_1.mp3"} << QStringList{"talk_Es_1.mp3"}
        << QStringLiteral("Converted\nResult: %1/talk_Es_1.mp3");
    QTest::newRow("pieces")
        << 3 << QStringList{"talk_Es_1.mp3", "talk_Es_2.mp3", "talk_Es_3.mp3"}
        << QStringList{"talk_Es_1.mp3", "talk_Es_2.mp3", "talk_Es_3.mp3"}
        << QStringLiteral("Converted\nResults (3 files): %1/talk_Es_1.mp3 to "
                          "talk_Es_3.mp3");
    // With nothing saved, no result files are expected and the description has no Result line.
    QTest::newRow("none saved")
        << 0 << QStringList{} << QStringList{} << QStringLiteral("Converted");
  }

  void finishedRowNamesItsResults() {
    QFETCH(int, saved);
    QFETCH(QStringList, present);
    QFETCH(QStringList, results);
    QFETCH(QString, said);
    QTemporaryDir out;
    // Opening each QFile for writing creates an empty file; it is closed when the QFile goes out
    // of scope at the end of the iteration.
    for (const QString &name : present) {
      QFile file(out.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    ConversionOutcome outcome;
    outcome.resultsSaved = saved;
    const QString source = LongFolder + QStringLiteral("/talk.mp3");
    // ResultFiles works from the source path, the output folder and the outcome; its list is
    // compared, in order, to the full paths in the temporary folder.
    const QStringList files = ResultFiles(source, out.path(), outcome);
    QStringList expected;
    for (const QString &name : results)
      expected.append(out.filePath(name));
    QCOMPARE(files, expected);

    FileList list;
    list.addPath(source);
    QTreeWidgetItem &item = *list.topLevelItem(0);
    MarkFile(item, FileMark::Converted, QString(), files);
    // The output folder is filled in only for rows whose description has the %1 placeholder.
    const QString description =
        said.contains("%1") ? said.arg(out.path()) : said;
    QCOMPARE(item.data(0, Qt::AccessibleDescriptionRole).toString(),
             description);
    // The tool tip is HTML, so the description appears there escaped and with its line breaks
    // turned into <br>. A contains check allows the tip to hold more text, and column 1 must show
    // the same tip.
    QVERIFY(item.toolTip(0).contains(
        QString(description).toHtmlEscaped().replace('\n', "<br>")));
    QCOMPARE(item.toolTip(1), item.toolTip(0));
  }

  // A long tool tip wraps at a readable width, a long path included.
  void toolTipsWrap() {
    MainWindow window;
    window.load();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    FileList &list = *window.fileList();
    // Joins LongFolder with a copy of itself minus its leading slash, giving a path about twice
    // that length.
    list.addPath(LongFolder + QStringLiteral("/") + LongFolder.mid(1) +
                 QStringLiteral("/talk.mp3"));
    QTreeWidgetItem *item = list.topLevelItem(0);
    MarkFile(*item, FileMark::NotConverted,
             QStringLiteral("saving the result failed: the result cannot be "
                            "written there, so no service was asked: the "
                            "folder does not exist"));
    // Two tips are checked: the row's tip shown over the viewport, and the list's own tip shown
    // over the list.
    for (const auto &[tip, where] :
         {std::pair{item->toolTip(0), static_cast<QWidget *>(list.viewport())},
          std::pair{list.toolTip(), static_cast<QWidget *>(&list)}}) {
      QToolTip::showText(where->mapToGlobal(QPoint(5, 5)), tip, where);
      QWidget *label = nullptr;
      // Qt's tool tip window is an internal QTipLabel, so it is found by class name among the
      // top-level widgets; the last visible one is used.
      for (QWidget *top : QApplication::topLevelWidgets())
        if (top->inherits("QTipLabel") && top->isVisible())
          label = top;
      QVERIFY(label);
      const int lineHeight = label->fontMetrics().height();
      // A width of at most 85 average characters together with a height of at least two lines
      // shows that the text wrapped instead of stretching into one wide line.
      QVERIFY2(label->width() <= 85 * label->fontMetrics().averageCharWidth(),
               qPrintable(QString::number(label->width())));
      QVERIFY(label->height() >= 2 * lineHeight);
      // Hides the tip so that the next iteration finds only its own label.
      QToolTip::hideText();
    }
  }
};

PARLAVENT_WINDOW_TEST_MAIN(WindowFitTest)

#include "window_fit_test.moc"
