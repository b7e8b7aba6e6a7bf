/*
 * Builds the program's main window: a list of MP3 sources, buttons that add, clear or load
 * samples, the output options, start, help and command-line buttons and a progress bar, laid out
 * in one column. The constructor does not call load, which applies the skin, the stored settings
 * and the sample record. Adding files calls pumpEvents, which runs events at most every 15 ms and
 * answers false once closing has begun, so adding loops stop. Closing asks before abandoning a
 * run, then sets ending_, emits ending and calls endProgram_, which by default flushes output and
 * ends the process at once.
 */
#include "ui/main_window.h"

#include "common/app_state.h"
#include "common/error_report.h"
#include "common/file_helpers.h"
#include "common/sample_record.h"
#include "common/setting_names.h"
#include "common/settings_store.h"
#include "platform/message_service.h"
#include "ui/button_keys.h"
#include "ui/dialogs.h"
#include "ui/file_list.h"
#include "ui/output_choice.h"
#include "ui/shell_open.h"
#include "ui/text_progress_bar.h"
#include "ui/twips.h"
#include "ui/window_fit.h"
#include "ui/window_look.h"
#include "ui/window_settings.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace parlavent {

namespace {

const QString ProductName = QStringLiteral("Parlavent");
const QString FontFamily = QStringLiteral("Liberation Sans");
// WindowPoints is the window's own font size; ButtonPoints is used for every button that
// makeButton creates.
constexpr double WindowPoints = 9;
constexpr double ButtonPoints = 11.25;

QFont BoldFont(double points) {
  QFont font(FontFamily);
  font.setPointSizeF(points);
  font.setBold(true);
  return font;
}

bool IsMp3Name(const QString &path) {
  // Only the name decides, ignoring case, so "Talk.MP3" counts and the file's content is never
  // checked.
  return path.endsWith(QStringLiteral(".mp3"), Qt::CaseInsensitive);
}

} // namespace

void EndProgramNow() {
  // _exit runs no destructors and no atexit handlers, so buffered C output is flushed by hand
  // first.
  std::fflush(nullptr);
  ::_exit(0);
}

MainWindow::MainWindow(QWidget *parent)
    : QWidget(parent), endProgram_(EndProgramNow) {
  setObjectName(QStringLiteral("MainWindow"));
  setFont(BoldFont(WindowPoints));
  setMouseTracking(true);
  buildControls();
  // The drawn size, or less on a small screen; the list takes what is left.
  resize(OpeningSize(*this, QSize(TwipsToPixels(8040), TwipsToPixels(7710))));
  // Runs after buildControls, because the order names widgets that it creates.
  setTabOrder();
  PressButtonsOnEnter(this);

  connect(addFilesButton_, &QPushButton::clicked, this, &MainWindow::addFiles);
  connect(addFolderButton_, &QPushButton::clicked, this,
          &MainWindow::addFolder);
  connect(clearButton_, &QPushButton::clicked, this, &MainWindow::clearList);
  connect(samplesButton_, &QPushButton::clicked, this,
          &MainWindow::addSampleFiles);
  connect(fileList_, &FileList::filesDropped, this,
          &MainWindow::addDroppedPaths);
  // The list reports pointer moves itself, since its viewport and not this window receives them.
  connect(fileList_, &FileList::pointerMoved, this,
          &MainWindow::showDefaultPointerUnlessBusy);
}

MainWindow::~MainWindow() = default;

QPushButton *MainWindow::makeButton(const QString &caption, const QString &name,
                                    int heightTwips) {
  auto *button = new QPushButton(caption, this);
  button->setObjectName(name);
  button->setAccessibleName(caption);
  button->setFont(BoldFont(ButtonPoints));
  KeepDrawnHeight(button, TwipsToPixels(heightTwips));
  return button;
}

void MainWindow::buildControls() {
  settingsButton_ = makeButton(
      QStringLiteral("Getting Started / Enter Your IBM Cloud API Key"),
      QStringLiteral("settingsButton"), 400);

  fileList_ = new FileList(this);
  fileList_->setObjectName(QStringLiteral("fileList"));
  fileList_->setAccessibleName(QStringLiteral("MP3 File(s)"));
  fileList_->setToolTip(WrappedToolTip(QStringLiteral(
      "Drag and drop files here. Double-click item to remove it. Move | line "
      "to right and out of window to reveal full names.")));

  addFilesButton_ = makeButton(QStringLiteral("Add MP3 File(s)"),
                               QStringLiteral("addFilesButton"), 405);
  addFolderButton_ = makeButton(QStringLiteral("Add All MP3 File(s) In Folder"),
                                QStringLiteral("addFolderButton"), 405);
  clearButton_ = makeButton(QStringLiteral("Clear List"),
                            QStringLiteral("clearButton"), 405);
  samplesButton_ = makeButton(QStringLiteral("Load Sample/Example Files"),
                              QStringLiteral("samplesButton"), 405);

  outputChoice_ = new OutputChoice(this);
  outputChoice_->setObjectName(QStringLiteral("outputChoice"));

  startButton_ = makeButton(QStringLiteral("Start Converting"),
                            QStringLiteral("startButton"), 405);
  helpButton_ =
      makeButton(QStringLiteral("Help"), QStringLiteral("helpButton"), 405);
  commandLineButton_ = makeButton(QStringLiteral("Command Line"),
                                  QStringLiteral("commandLineButton"), 405);

  progressBar_ = new TextProgressBar(this);
  progressBar_->setObjectName(QStringLiteral("progressBar"));
  KeepDrawnHeight(progressBar_, TwipsToPixels(405));
  progressBar_->setCaption(QStringLiteral("Progress Bar"));
  progressBar_->setAccessibleName(QStringLiteral("Progress Bar"));

  // The drawn arrangement: at 536 x 514 each control sits where it was
  // drawn; a taller or shorter window gives or takes the list's rows.
  const auto pair = [](QWidget *left, QWidget *right) {
    auto *row = new QHBoxLayout;
    row->setSpacing(TwipsToPixels(120));
    row->addWidget(left, 1);
    row->addWidget(right, 1);
    return row;
  };
  auto *column = new QVBoxLayout(this);
  const int margin = TwipsToPixels(120);
  column->setContentsMargins(margin, margin, margin, margin);
  column->setSpacing(0);
  column->addWidget(settingsButton_);
  // gaps_ keeps every gap with the same size it was created with, and resizeEvent passes them on
  // through gaps_.fit.
  gaps_.add(AddGap(column, 7), 7);
  // The list's stretch is the only one in the column, so it takes every pixel the other controls
  // leave.
  column->addWidget(fileList_, 1);
  gaps_.add(AddGap(column, 6), 6);
  column->addLayout(pair(addFilesButton_, addFolderButton_));
  gaps_.add(AddGap(column, 7), 7);
  column->addLayout(pair(clearButton_, samplesButton_));
  gaps_.add(AddGap(column, 3), 3);
  column->addWidget(outputChoice_);
  gaps_.add(AddGap(column, 8), 8);
  column->addWidget(startButton_);
  gaps_.add(AddGap(column, 7), 7);
  column->addLayout(pair(helpButton_, commandLineButton_));
  gaps_.add(AddGap(column, 8), 8);
  column->addWidget(progressBar_);

  // The buttons and the two option frames are watched by eventFilter, which shows the hand over
  // buttons and the default pointer over the frames.
  for (QPushButton *button : handButtons())
    button->installEventFilter(this);
  for (QWidget *frame :
       {static_cast<QWidget *>(outputChoice_),
        static_cast<QWidget *>(outputChoice_->folderFrame())}) {
    frame->setMouseTracking(true);
    frame->installEventFilter(this);
  }
}

void MainWindow::setTabOrder() {
  // The list first, then the start button and its bar, the list's buttons,
  // the other buttons, the save option and help.
  const QList<QWidget *> order{fileList_,
                               startButton_,
                               progressBar_,
                               addFilesButton_,
                               addFolderButton_,
                               clearButton_,
                               samplesButton_,
                               settingsButton_,
                               commandLineButton_,
                               outputChoice_,
                               outputChoice_->folderFrame(),
                               outputChoice_->outputFolderEdit(),
                               outputChoice_->browseButton(),
                               outputChoice_->saveToFolderOption(),
                               outputChoice_->saveBesideOriginalOption(),
                               outputChoice_->saveTextsOption(),
                               outputChoice_->keepTimingOption(),
                               helpButton_};
  // Each widget is chained to the one after it, so Tab walks the list in order; starting at 1
  // pairs every entry with its predecessor.
  for (qsizetype i = 1; i < order.size(); ++i)
    QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

// Every button whose pointer becomes the hand, the output choice's browse button among them.
QList<QPushButton *> MainWindow::handButtons() const {
  return {settingsButton_, addFilesButton_, addFolderButton_,
          clearButton_,    samplesButton_,  outputChoice_->browseButton(),
          startButton_,    helpButton_,     commandLineButton_};
}

void MainWindow::load() {
  ErrorReporter reporter(QStringLiteral("Form1"), QStringLiteral("Form_Load"));
  // pump is handed to RecordSamples so the window keeps answering while samples are recorded.
  const auto pump = [this] { return pumpEvents(); };
  const auto storedSamples = [] {
    return GetSetting(SettingsApplication, SettingsSection,
                      setting_names::SampleRecord, QString());
  };

  reporter.step(3, [this] { ApplySkin(this); });
  reporter.step(4, [this] {
    setWindowTitle(ProductName);
    setWindowIcon(ProgramIcon());
  });
  reporter.step(5, [] {
    QGuiApplication::setApplicationDisplayName(ApplicationTitle());
  });
  reporter.step(6, [this] {
    handCursor_ = LoadHandCursor(HandCursorFile());
    setPointer(pointer_);
  });
  reporter.step(7, [] { OpenHomePageAtRandom(); });
  // Taken twice: a first record that failed is tried once more. A store
  // that cannot be written is told once, as for every setting.
  const auto recordSamples = [&] {
    if (storedSamples().isEmpty())
      StoreFromWindow([&] { RecordSamples(pump); });
  };
  reporter.step(8, recordSamples);
  reporter.step(9, recordSamples);
  reporter.step(10, [this] {
    // The folder beside the name; the list sizes its columns to them.
    fileList_->setHeaderLabels(
        {QStringLiteral("MP3 File(s)"), QStringLiteral("Folder")});
  });
  reporter.step(11, [this] {
    // Without a desktop folder a first start offers the home folder: a
    // missing desktop is common on Linux and no error of the user's.
    outputChoice_->setFolderText(
        GetSetting(SettingsApplication, SettingsSection,
                   setting_names::OutputFolder, DefaultOutputFolder()));
  });
  reporter.step(12, [this] {
    // Defaults: saving to the folder is on and the three other options are off, until a stored
    // setting says otherwise.
    outputChoice_->setSaveToFolder(SettingToBool(
        GetSetting(SettingsApplication, SettingsSection,
                   setting_names::SaveToFolder, QStringLiteral("1"))));
  });
  reporter.step(13, [this] {
    outputChoice_->setSaveBesideOriginal(SettingToBool(
        GetSetting(SettingsApplication, SettingsSection,
                   setting_names::SaveBesideOriginal, QStringLiteral("0"))));
  });
  reporter.step(13, [this] {
    outputChoice_->setSavesTexts(SettingToBool(
        GetSetting(SettingsApplication, SettingsSection,
                   setting_names::SaveTexts, QStringLiteral("0"))));
    outputChoice_->setKeepsTiming(SettingToBool(
        GetSetting(SettingsApplication, SettingsSection,
                   setting_names::KeepTiming, QStringLiteral("0"))));
  });
  // Runs last, after every option above has its stored value.
  reporter.step(14, [this] { outputChoice_->updateFolderFrame(); });
}

void MainWindow::setPointer(Pointer pointer) {
  // pointer_ is kept so later moves can recognise a busy pointer and leave it alone.
  pointer_ = pointer;
  ShowPointer(*this, pointer, handCursor_);
}

void MainWindow::showDefaultPointerUnlessBusy() {
  if (pointer_ != Pointer::Busy)
    setPointer(Pointer::Default);
}

bool MainWindow::pumpEvents() {
  // Events run every few milliseconds, not at every item: the window answers
  // just as quickly, and the list is not laid out anew for each added file.
  constexpr qint64 PumpPeriodMs = 15;
  // Worked example: calls at 0, 6 and 16 ms pump at 0 and 16 only; the first call always pumps
  // because sincePump_ starts invalid.
  if (!ending_ &&
      (!sincePump_.isValid() || sincePump_.elapsed() >= PumpPeriodMs)) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    sincePump_.start();
  }
  // After closing has begun no events are processed, and false tells the caller's loop to stop.
  return !ending_;
}

void MainWindow::setEndProgram(std::function<void()> endProgram) {
  endProgram_ = std::move(endProgram);
}

void MainWindow::addFiles() {
  ErrorReporter reporter(QStringLiteral("Form1"),
                         QStringLiteral("PushButton1_Click"));
  QStringList chosen;
  reporter.step(1, [&] {
    chosen = CurrentDialogs().openFiles(
        this,
        QStringLiteral(
            "Add File(s) - Hold Ctrl or Shift to select multiple files"),
        QStringLiteral("MP3 Files (*.mp3)"), DialogStartFolder());
  });
  // chosen stays empty when the dialog is cancelled or step 1 does not finish, and then nothing is
  // added or remembered.
  if (chosen.isEmpty())
    return;
  // Only the folder of the first chosen file is remembered.
  RememberDialogFolder(QFileInfo(chosen.first()).absolutePath());
  reporter.step(3, [&] {
    for (const QString &path : chosen) {
      // Stops partway when closing begins; the files already added stay.
      if (!pumpEvents())
        return;
      fileList_->addPath(FixBackslashes(path));
    }
  });
}

void MainWindow::addFolder() {
  ErrorReporter reporter(QStringLiteral("Form1"),
                         QStringLiteral("PushButton_Click"));
  QString folder;
  reporter.step(1, [&] {
    folder = BrowseForFolder(this, QStringLiteral("Please select folder:"),
                             DialogStartFolder());
  });
  if (folder.isEmpty())
    return;
  RememberDialogFolder(folder);
  reporter.step(2, [&] { addFolderTree(folder); });
}

void MainWindow::addFolderTree(const QString &folder) {
  // Busy while the folder is walked; each found file is added at once and events are pumped
  // between them.
  setPointer(Pointer::Busy);
  WalkMp3Files(
      folder, [this](const QString &path) { fileList_->addPath(path); },
      [this] { return pumpEvents(); });
  // Once closing has begun the pointer is left as it is.
  if (ending_)
    return;
  // A conversion run that is still under way keeps its busy pointer.
  if (!IsBusy())
    setPointer(Pointer::Default);
}

void MainWindow::clearList() {
  ErrorReporter reporter(QStringLiteral("Form1"),
                         QStringLiteral("PushButton4_Click"));
  reporter.step(1, [this] {
    // A run works on the listed files; whatever shows the pointer meanwhile.
    if (pointer_ == Pointer::Busy || IsBusy())
      return;
    // clear deletes every item, so ids taken before it no longer find anything through itemWithId.
    fileList_->clear();
  });
}

void MainWindow::addSampleFiles() {
  ErrorReporter reporter(QStringLiteral("Form1"),
                         QStringLiteral("PushButton5_Click"));
  // added turns false when the step starts and true only at its end, so it stays false when the
  // step stops partway.
  bool added = true;
  reporter.step(1, [&] {
    added = false;
    for (const QString &path : RecordedSamples([this] { return pumpEvents(); }))
      if (FileExists(path) && !fileList_->contains(path))
        fileList_->addPath(path);
    added = true;
  });
  if (!added)
    return; // an error ends it; the items added before it stay
  reporter.step(2, [this] {
    if (AskYesNo(QStringLiteral(
            "Would you like this software to open the folder where these "
            "sample files are stored (so that you can view them before "
            "working with them)?")))
      OpenForUser(SamplesFolder() + QLatin1Char('/'));
  });
}

void MainWindow::addDroppedPaths(const QStringList &paths) {
  ErrorReporter reporter(QStringLiteral("Form1"),
                         QStringLiteral("ListView1_OLEDragDrop"));
  reporter.step(1, [&] {
    for (const QString &path : paths) {
      if (!pumpEvents())
        return;
      const QFileInfo info(path);
      // Folders are walked for MP3 files; other files count only when named .mp3, and anything
      // else is ignored.
      if (info.isDir())
        addFolderTree(path);
      else if (info.isFile() && IsMp3Name(path))
        fileList_->addPath(FixBackslashes(path));
    }
  });
}

void MainWindow::setRunUnderWay(std::function<bool()> runUnderWay) {
  runUnderWay_ = std::move(runUnderWay);
}

void MainWindow::closeWithoutAsking() {
  // Set before close so closeEvent skips the question.
  closeWithoutAsking_ = true;
  close();
}

void MainWindow::closeEvent(QCloseEvent *event) {
  // A later close after ending just accepts, so endProgram_ runs only for the first accepted
  // close.
  if (ending_) {
    event->accept();
    return;
  }
  // A run is work the user waits for: a stray click on the close box must
  // not throw it away.
  if (!closeWithoutAsking_ && runUnderWay_ && runUnderWay_()) {
    // Declining keeps the window and the run; ending_ stays false and a later close asks again.
    if (!AskYesNo(QStringLiteral("A conversion is running. Stop it and quit?"),
                  MessageIcon::Question)) {
      event->ignore();
      return;
    }
  }
  event->accept();
  // ending_ is set before ending is emitted, so pumpEvents already answers false to any loop those
  // handlers leave running.
  ending_ = true;
  emit ending();
  if (endProgram_)
    endProgram_();
}

void MainWindow::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // Positive when the window is shorter than TwipsToPixels(7710), the height also given to
  // OpeningSize; negative when it is taller.
  const int shortBy = TwipsToPixels(7710) - height();
  // How far the list can shrink from TwipsToPixels(2535) before reaching its two-row minimum.
  const int listRoom =
      TwipsToPixels(2535) - fileList_->minimumSizeHint().height();
  // The layout is redone only when gaps_.fit reports that a gap changed.
  if (gaps_.fit(shortBy, listRoom))
    layout()->invalidate();
}

void MainWindow::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Only shows the program asks for are fitted; spontaneous ones from the window system, such as
  // restoring from minimised, keep the window where it is.
  if (!event->spontaneous())
    FitOnScreen(*this);
}

void MainWindow::mouseMoveEvent(QMouseEvent *event) {
  showDefaultPointerUnlessBusy();
  QWidget::mouseMoveEvent(event);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::Enter || type == QEvent::MouseMove) {
    // Buttons show the hand on enter and on move unless busy; the watched frames go back to the
    // default pointer only on a move.
    if (qobject_cast<QPushButton *>(watched)) {
      if (pointer_ != Pointer::Busy)
        setPointer(Pointer::Hand);
    } else if (type == QEvent::MouseMove) {
      showDefaultPointerUnlessBusy(); // over a frame
    }
  }
  // No event is consumed here; every one goes on as usual.
  return QWidget::eventFilter(watched, event);
}

} // namespace parlavent
