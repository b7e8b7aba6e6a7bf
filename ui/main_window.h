#pragma once

#include "ui/window_fit.h"
#include "ui/window_look.h"

#include "common/folder_walk.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;

namespace parlavent {

class FileList;
class OutputChoice;
class TextProgressBar;

// The program's main window: the file list, the output folder choice, the
// start button with its progress bar and the buttons for the settings,
// help and the command line. Closing it ends the program at once.
//
// Other parts of the program hook in through the accessors: the run behind
// startButton(), the settings window behind settingsButton(), helpButton()
// and commandLineButton() are connected by their owners; they read the list
// through fileList(), the choice through outputChoice(), drive
// progressBar() and show the busy pointer with setPointer(Pointer::Busy).
class MainWindow : public QWidget {
  Q_OBJECT
public:
  // The window's pointer: the arrow, the busy pointer, the hand (the arrow
  // when there is no hand cursor file).
  using Pointer = WindowPointer;

  explicit MainWindow(QWidget *parent = nullptr);
  ~MainWindow() override;

  // Form_Load: the start-up sequence of a window session. Each step that
  // fails is reported and the next one runs.
  void load();

  FileList *fileList() const { return fileList_; }
  OutputChoice *outputChoice() const { return outputChoice_; }
  TextProgressBar *progressBar() const { return progressBar_; }
  QPushButton *settingsButton() const { return settingsButton_; }
  QPushButton *addFilesButton() const { return addFilesButton_; }
  QPushButton *addFolderButton() const { return addFolderButton_; }
  QPushButton *clearButton() const { return clearButton_; }
  QPushButton *samplesButton() const { return samplesButton_; }
  QPushButton *startButton() const { return startButton_; }
  QPushButton *helpButton() const { return helpButton_; }
  QPushButton *commandLineButton() const { return commandLineButton_; }
  // The nine buttons over which the pointer turns into the hand.
  QList<QPushButton *> handButtons() const;

  Pointer pointer() const { return pointer_; }
  void setPointer(Pointer pointer);
  // The hand cursor in use, if a cursor file was loaded.
  const std::optional<QCursor> &handCursor() const { return handCursor_; }

  // Lets pending events run; false once the window is closing.
  bool pumpEvents();

  // What ends the program when the window closes; tests put their own.
  void setEndProgram(std::function<void()> endProgram);
  // Whether a conversion is under way: closing then asks first.
  void setRunUnderWay(std::function<bool()> runUnderWay);
  // Closes without asking (a stop signal has decided already).
  void closeWithoutAsking();

public slots:
  void addFiles();       // "Add MP3 File(s)"
  void addFolder();      // "Add All MP3 File(s) In Folder"
  void clearList();      // "Clear List"
  void addSampleFiles(); // "Load Sample/Example Files"
  // Dropped paths: MP3 files added in the order given, folders walked.
  void addDroppedPaths(const QStringList &paths);

signals:
  // The window is closing and the program ends right after this signal, so
  // a run can stop its tools. Nothing else runs after it.
  void ending();

protected:
  void closeEvent(QCloseEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QPushButton *makeButton(const QString &caption, const QString &name,
                          int heightTwips);
  void buildControls();
  void setTabOrder();
  // The folder walk and the adds, with the busy pointer while it runs.
  void addFolderTree(const QString &folder);
  void showDefaultPointerUnlessBusy();

  FileList *fileList_ = nullptr;
  OutputChoice *outputChoice_ = nullptr;
  TextProgressBar *progressBar_ = nullptr;
  QPushButton *settingsButton_ = nullptr;
  QPushButton *addFilesButton_ = nullptr;
  QPushButton *addFolderButton_ = nullptr;
  QPushButton *clearButton_ = nullptr;
  QPushButton *samplesButton_ = nullptr;
  QPushButton *startButton_ = nullptr;
  QPushButton *helpButton_ = nullptr;
  QPushButton *commandLineButton_ = nullptr;

  Pointer pointer_ = Pointer::Default;
  std::optional<QCursor> handCursor_;
  bool ending_ = false;
  QElapsedTimer sincePump_;
  std::function<void()> endProgram_;
  ShrinkingGaps gaps_;
  std::function<bool()> runUnderWay_;
  bool closeWithoutAsking_ = false;
};

// Ends the process at once with status 0, output flushed: nothing that is
// still under way finishes.
[[noreturn]] void EndProgramNow();

} // namespace parlavent
