#include "ui/output_choice.h"

#include "common/error_report.h"
#include "common/file_helpers.h"
#include "common/setting_names.h"
#include "common/settings_store.h"
#include "platform/native_path.h"
#include "ui/dialogs.h"
#include "ui/twips.h"
#include "ui/window_settings.h"

#include <QButtonGroup>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>

namespace parlavent {

namespace {

QString TruthText(bool value) {
  return value ? QStringLiteral("True") : QStringLiteral("False");
}

void Store(const QString &key, const QString &value) {
  StoreWindowSetting(key, value);
}

} // namespace

OutputChoice::OutputChoice(QWidget *parent)
    : QGroupBox(QStringLiteral("Save Option"), parent) {
  setAccessibleName(title());

  saveToFolder_ =
      new QRadioButton(QStringLiteral("Save results to this folder:"), this);
  saveToFolder_->setObjectName(QStringLiteral("saveToFolderOption"));
  saveToFolder_->setGeometry(Twips(240, 270, 3615, 255));

  folderFrame_ = new QFrame(this);
  folderFrame_->setObjectName(QStringLiteral("folderFrame"));
  folderFrame_->setFrameShape(QFrame::StyledPanel);
  folderFrame_->setGeometry(Twips(480, 510, 6840, 810));
  folderFrame_->setAccessibleName(QStringLiteral("Output folder"));

  folderEdit_ = new QLineEdit(folderFrame_);
  folderEdit_->setObjectName(QStringLiteral("outputFolderEdit"));
  folderEdit_->setGeometry(Twips(240, 300, 5670, 345));
  folderEdit_->setAccessibleName(
      QStringLiteral("Save results to this folder:"));

  browseButton_ = new QPushButton(QStringLiteral("..."), folderFrame_);
  browseButton_->setObjectName(QStringLiteral("browseButton"));
  browseButton_->setGeometry(Twips(6000, 300, 600, 345));
  browseButton_->setAccessibleName(QStringLiteral("..."));
  browseButton_->setToolTip(QStringLiteral("Save To This Folder"));

  besideOriginal_ = new QRadioButton(
      QStringLiteral("Save results in folder of original file"), this);
  besideOriginal_->setObjectName(QStringLiteral("saveBesideOriginalOption"));
  besideOriginal_->setGeometry(Twips(240, 1410, 3615, 255));

  for (QRadioButton *option : {saveToFolder_, besideOriginal_})
    option->setAccessibleName(option->text());

  // One group; the first is selected until the stored choice is applied.
  saveToFolder_->setChecked(true);

  // Selecting an option stores both, however it is selected: a click, the
  // keyboard, or a screen reader's toggle (which sends no click). Typing
  // stores the text.
  for (QRadioButton *option : {saveToFolder_, besideOriginal_})
    connect(option, &QRadioButton::toggled, this, [this](bool checked) {
      if (checked && !applyingStored_)
        storeOptions();
    });
  connect(folderEdit_, &QLineEdit::textChanged, this, [](const QString &text) {
    Store(setting_names::OutputFolder, text);
  });
  connect(browseButton_, &QPushButton::clicked, this, [this] {
    ErrorReporter reporter(QStringLiteral("Form1"),
                           QStringLiteral("PushButton2_Click"));
    reporter.step(1, [this] { chooseFolder(); });
  });
}

bool OutputChoice::savesToFolder() const { return saveToFolder_->isChecked(); }

bool OutputChoice::savesBesideOriginal() const {
  return besideOriginal_->isChecked();
}

QString OutputChoice::folderText() const { return folderEdit_->text(); }

QString OutputChoice::outputFolderFor(const QString &sourcePath) const {
  if (savesToFolder())
    return folderText();
  if (savesBesideOriginal())
    return FolderOf(sourcePath);
  return QString();
}

void OutputChoice::setFolderText(const QString &text) {
  folderEdit_->setText(text);
}

void OutputChoice::setSaveToFolder(bool selected) {
  const QScopedValueRollback applying(applyingStored_, true);
  // Auto-exclusive options cannot both be cleared through setChecked.
  saveToFolder_->setAutoExclusive(false);
  if (selected)
    besideOriginal_->setChecked(false);
  saveToFolder_->setChecked(selected);
  saveToFolder_->setAutoExclusive(true);
}

void OutputChoice::setSaveBesideOriginal(bool selected) {
  const QScopedValueRollback applying(applyingStored_, true);
  besideOriginal_->setAutoExclusive(false);
  if (selected)
    saveToFolder_->setChecked(false);
  besideOriginal_->setChecked(selected);
  besideOriginal_->setAutoExclusive(true);
}

void OutputChoice::updateFolderFrame() {
  folderFrame_->setEnabled(saveToFolder_->isChecked());
}

void OutputChoice::storeOptions() {
  Store(setting_names::SaveToFolder, TruthText(saveToFolder_->isChecked()));
  Store(setting_names::SaveBesideOriginal,
        TruthText(besideOriginal_->isChecked()));
  updateFolderFrame();
}

void OutputChoice::chooseFolder() {
  const QString chosen = BrowseForFolder(
      window(), QStringLiteral("Save To This Folder"), DialogStartFolder());
  if (chosen.isEmpty())
    return;
  RememberDialogFolder(chosen);
  Store(setting_names::LastFolderDot, chosen);
  folderEdit_->setText(chosen.endsWith(PathSeparator) ? chosen
                                                      : chosen + PathSeparator);
}

} // namespace parlavent
