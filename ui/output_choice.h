#pragma once

#include <QGroupBox>

class QCheckBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace parlavent {

// The frame "Save Option": where the results go. Every change is stored at
// once: the options as "True"/"False" (Option1, Option2, SaveTexts), the
// folder box as
// typed (Text2); "..." stores the chosen folder (LastFolderDot).
class OutputChoice : public QGroupBox {
  Q_OBJECT
public:
  explicit OutputChoice(QWidget *parent = nullptr);

  QRadioButton *saveToFolderOption() const { return saveToFolder_; }
  QRadioButton *saveBesideOriginalOption() const { return besideOriginal_; }
  QFrame *folderFrame() const { return folderFrame_; }
  QLineEdit *outputFolderEdit() const { return folderEdit_; }
  QPushButton *browseButton() const { return browseButton_; }
  QCheckBox *saveTextsOption() const { return saveTexts_; }
  QCheckBox *keepTimingOption() const { return keepTiming_; }

  bool savesToFolder() const;
  bool savesBesideOriginal() const;
  QString folderText() const;
  // "Also save the texts": the texts and subtitles beside each result.
  bool savesTexts() const;
  // "Keep the original timing": the Spanish on the English timeline.
  bool keepsTiming() const;

  // The output folder for one source, as the choice stands now: the folder
  // box unchanged, or the source's own folder; empty when neither is chosen.
  QString outputFolderFor(const QString &sourcePath) const;

  // Start-up, without storing the options: each sets one control. A value
  // that cannot be stored is told once (window_settings.h).
  void setFolderText(const QString &text); // a change stores Text2
  void setSaveToFolder(bool selected);
  void setSaveBesideOriginal(bool selected);
  void setSavesTexts(bool selected);
  void setKeepsTiming(bool selected);
  // Enables the folder box and its button exactly while the first option is
  // selected.
  void updateFolderFrame();

  // The "..." button's work: the folder dialog, then LastFolderDot and the
  // folder box with one trailing separator. A cancel changes nothing.
  void chooseFolder();

protected:
  void changeEvent(QEvent *event) override;

private:
  void storeOptions();
  // The rows where they were drawn, below the frame's title.
  void placeRows();

  QRadioButton *saveToFolder_;
  QFrame *folderFrame_;
  QLineEdit *folderEdit_;
  QPushButton *browseButton_;
  QRadioButton *besideOriginal_;
  QCheckBox *saveTexts_;
  QCheckBox *keepTiming_;
  // Set while the stored choice is applied at start, which stores nothing.
  bool applyingStored_ = false;
};

} // namespace parlavent
