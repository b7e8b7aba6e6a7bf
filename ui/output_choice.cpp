/*
 * Builds the "Save Option" group: two exclusive options for where results go, a folder box and
 * "..." button in an indented frame, and check boxes for the extra texts and the kept timing. Each
 * user change is stored at once through the toggled and textChanged connections. The start-up
 * setters raise applyingStored_ for their own scope, so applying the stored choice writes nothing
 * back. outputFolderFor reads the options to pick each source's folder. Sizes are given in twips,
 * and placeRows runs again when the style or font changes.
 */
#include "ui/output_choice.h"

#include "common/error_report.h"
#include "common/file_helpers.h"
#include "common/setting_names.h"
#include "common/settings_store.h"
#include "platform/native_path.h"
#include "ui/dialogs.h"
#include "ui/twips.h"
#include "ui/window_fit.h"
#include "ui/window_settings.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <algorithm>

namespace parlavent {

namespace {

// Settings hold booleans as the words "True" and "False", which the stored-value readers elsewhere
// compare against.
QString TruthText(bool value) {
  return value ? QStringLiteral("True") : QStringLiteral("False");
}

// Every store in this file goes through here to the window settings.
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

  folderFrame_ = new QFrame(this);
  folderFrame_->setObjectName(QStringLiteral("folderFrame"));
  folderFrame_->setFrameShape(QFrame::StyledPanel);
  folderFrame_->setAccessibleName(QStringLiteral("Output folder"));

  folderEdit_ = new QLineEdit(folderFrame_);
  folderEdit_->setObjectName(QStringLiteral("outputFolderEdit"));
  folderEdit_->setAccessibleName(
      QStringLiteral("Save results to this folder:"));

  browseButton_ = new QPushButton(QStringLiteral("..."), folderFrame_);
  browseButton_->setObjectName(QStringLiteral("browseButton"));
  browseButton_->setAccessibleName(QStringLiteral("..."));
  browseButton_->setToolTip(QStringLiteral("Save To This Folder"));

  besideOriginal_ = new QRadioButton(
      QStringLiteral("Save results in folder of original file"), this);
  besideOriginal_->setObjectName(QStringLiteral("saveBesideOriginalOption"));

  saveTexts_ = new QCheckBox(QStringLiteral("Also save the texts"), this);
  saveTexts_->setObjectName(QStringLiteral("saveTextsOption"));
  saveTexts_->setToolTip(QStringLiteral(
      "Beside talk_Es.mp3 also writes talk_En.txt (the English as "
      "recognized, one utterance a line), talk_Es.txt (its Spanish, line for "
      "line) and talk_En.srt, talk_Es.srt (subtitles with the recognizer's "
      "times; not written when the speech service gives no times)"));

  keepTiming_ = new QCheckBox(QStringLiteral("Keep the original timing"), this);
  keepTiming_->setObjectName(QStringLiteral("keepTimingOption"));
  keepTiming_->setToolTip(QStringLiteral(
      "Each Spanish utterance starts where its English started, silence "
      "between, so talk_Es.mp3 is as long as talk.mp3 and can be laid under "
      "it; an utterance too long for its pause is sped up (1.25x at most) or "
      "pushes the next one later. Needs times from the speech service"));

  for (QRadioButton *option : {saveToFolder_, besideOriginal_}) {
    option->setAccessibleName(option->text());
    // Both options get the same minimum width and a fixed size policy, so a wider window does not
    // stretch them.
    option->setMinimumWidth(TwipsToPixels(3615));
    option->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    KeepDrawnHeight(option, TwipsToPixels(255));
  }
  // Beside the options, so the frame keeps its drawn height.
  for (QCheckBox *option : {saveTexts_, keepTiming_}) {
    option->setAccessibleName(option->text());
    option->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    KeepDrawnHeight(option, TwipsToPixels(255));
  }
  // One width, so the two line up.
  const int checkWidth =
      std::max(saveTexts_->sizeHint().width(), keepTiming_->sizeHint().width());
  saveTexts_->setMinimumWidth(checkWidth);
  keepTiming_->setMinimumWidth(checkWidth);
  KeepDrawnHeight(folderEdit_, TwipsToPixels(345));
  KeepDrawnHeight(browseButton_, TwipsToPixels(345));
  // As narrow as drawn, unless a larger font needs more for "...".
  browseButton_->setFixedWidth(std::max(
      TwipsToPixels(600),
      browseButton_->fontMetrics().horizontalAdvance(browseButton_->text()) +
          16));

  // As drawn: the box and "..." inside their frame, which stands indented
  // between the two options; a wider window widens the box.
  auto *folderRow = new QHBoxLayout(folderFrame_);
  // The drawn margins less what the taller options take.
  const int border = folderFrame_->frameWidth();
  // The frame's own border is taken off the drawn 240-twip side margins, so border plus margin
  // matches the drawn inset.
  folderRow->setContentsMargins(TwipsToPixels(240) - border, 12,
                                TwipsToPixels(240) - border, 8);
  folderRow->setSpacing(TwipsToPixels(90));
  folderRow->addWidget(folderEdit_, 1);
  folderRow->addWidget(browseButton_);

  auto *indented = new QHBoxLayout;
  indented->setContentsMargins(TwipsToPixels(240), 0, 0, 0);
  indented->addWidget(folderFrame_);

  auto *column = new QVBoxLayout(this);
  // Runs only after the column layout exists, because placeRows sets margins on layout().
  placeRows();
  // As tall as drawn while the options fit in it.
  KeepDrawnHeight(this, TwipsToPixels(1815));
  column->setSpacing(0);
  // The two check boxes stand at the right, one above the other, the first
  // beside the first option.
  auto *firstRow = new QHBoxLayout;
  firstRow->addWidget(saveToFolder_);
  firstRow->addStretch(1);
  firstRow->addWidget(keepTiming_);
  column->addLayout(firstRow);
  column->addLayout(indented);
  AddGap(column, 6);
  auto *lastRow = new QHBoxLayout;
  lastRow->setSpacing(TwipsToPixels(240));
  lastRow->addWidget(besideOriginal_);
  lastRow->addStretch(1);
  lastRow->addWidget(saveTexts_);
  column->addLayout(lastRow);

  // One group; the first is selected until the stored choice is applied.
  saveToFolder_->setChecked(true);

  // Selecting an option stores both, however it is selected: a click, the
  // keyboard, or a screen reader's toggle (which sends no click). Typing
  // stores the text.
  for (QRadioButton *option : {saveToFolder_, besideOriginal_})
    connect(option, &QRadioButton::toggled, this, [this](bool checked) {
      // Only the option being turned on stores. A change of selection toggles both options, and
      // this way storeOptions runs once and writes both values. The initial check above stores
      // nothing because these connections are made after it.
      if (checked && !applyingStored_)
        storeOptions();
    });
  connect(saveTexts_, &QCheckBox::toggled, this, [this](bool checked) {
    if (!applyingStored_)
      Store(setting_names::SaveTexts, TruthText(checked));
  });
  connect(keepTiming_, &QCheckBox::toggled, this, [this](bool checked) {
    if (!applyingStored_)
      Store(setting_names::KeepTiming, TruthText(checked));
  });
  // There is no applyingStored_ check here, so setFolderText at start-up and the text set by
  // chooseFolder both store the OutputFolder setting.
  connect(folderEdit_, &QLineEdit::textChanged, this, [](const QString &text) {
    Store(setting_names::OutputFolder, text);
  });
  connect(browseButton_, &QPushButton::clicked, this, [this] {
    ErrorReporter reporter(QStringLiteral("Form1"),
                           QStringLiteral("PushButton2_Click"));
    // The dialog runs as a reported step, so an error in it is reported rather than escaping the
    // click.
    reporter.step(1, [this] { chooseFolder(); });
  });
}

void OutputChoice::placeRows() {
  // The frame's own title room (which a skin changes) is part of the drawn
  // top.
  const QMargins own = contentsMargins();
  // The box's own margins, including the title room, are subtracted from the drawn ones and
  // clamped at zero. Example: if the title needs 20 pixels of top and 270 twips come to 18, the
  // layout's top margin is 0.
  layout()->setContentsMargins(std::max(0, TwipsToPixels(240) - own.left()),
                               std::max(0, TwipsToPixels(270) - own.top()),
                               std::max(0, TwipsToPixels(480) - own.right()),
                               std::max(0, TwipsToPixels(150) - own.bottom()));
}

void OutputChoice::changeEvent(QEvent *event) {
  QGroupBox::changeEvent(event);
  const QEvent::Type type = event->type();
  // layout() is null while the constructor is still building, and a style or font event can arrive
  // before the column exists.
  if (layout() && (type == QEvent::StyleChange || type == QEvent::FontChange))
    placeRows();
}

bool OutputChoice::savesToFolder() const { return saveToFolder_->isChecked(); }

bool OutputChoice::savesBesideOriginal() const {
  return besideOriginal_->isChecked();
}

QString OutputChoice::folderText() const { return folderEdit_->text(); }

bool OutputChoice::savesTexts() const { return saveTexts_->isChecked(); }

bool OutputChoice::keepsTiming() const { return keepTiming_->isChecked(); }

void OutputChoice::setKeepsTiming(bool selected) {
  const QScopedValueRollback applying(applyingStored_, true);
  keepTiming_->setChecked(selected);
}

void OutputChoice::setSavesTexts(bool selected) {
  const QScopedValueRollback applying(applyingStored_, true);
  saveTexts_->setChecked(selected);
}

QString OutputChoice::outputFolderFor(const QString &sourcePath) const {
  // The folder option is checked first, so if both were somehow selected the folder box wins. With
  // neither selected the result is empty.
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
  // The other option is cleared first, so both are never checked once exclusivity returns.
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
  // Disabling the frame also disables the folder box and "..." as its children. This runs only
  // from storeOptions, which start-up skips, so after the setters the caller must call it.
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
  // An empty result means the dialog was cancelled: nothing is remembered or stored.
  if (chosen.isEmpty())
    return;
  RememberDialogFolder(chosen);
  Store(setting_names::LastFolderDot, chosen);
  // A separator is added only when it is missing, so a folder that already ends in one keeps just
  // that one.
  folderEdit_->setText(chosen.endsWith(PathSeparator) ? chosen
                                                      : chosen + PathSeparator);
}

} // namespace parlavent
