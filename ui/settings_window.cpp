#include "ui/settings_window.h"

#include "common/app_state.h"
#include "common/error_report.h"
#include "common/setting_names.h"
#include "common/settings_store.h"
#include "engine/key_check.h"
#include "engine/run_job.h"
#include "engine/tool_workspace.h"
#include "platform/message_service.h"
#include "ui/button_keys.h"
#include "ui/settings_texts.h"
#include "ui/shell_open.h"
#include "ui/window_fit.h"
#include "ui/window_look.h"
#include "ui/window_settings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace parlavent {

namespace {

const QString WindowName = QStringLiteral("Form2");

void SetAccessibleName(QWidget *widget, const QString &name) {
  widget->setAccessibleName(name);
}

} // namespace

SettingsWindow::SettingsWindow(QWidget *mainWindow,
                               std::optional<QCursor> handCursor)
    : QWidget(nullptr, Qt::Window), mainWindow_(mainWindow),
      handCursor_(std::move(handCursor)) {
  setObjectName(QStringLiteral("settingsWindow"));
  setMouseTracking(true);

  // The texts and boxes scroll when the screen is short; the test and
  // Close stay below them, always in view.
  auto *outer = new QVBoxLayout(this);
  auto *scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("settingsScrollArea"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto *page = new QWidget(scroll);
  page->setObjectName(QStringLiteral("settingsPage"));
  auto *layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(makeExplanation(
      QStringLiteral("This software uses the IBM Cloud API as the backbone "
                     "for all MP3-to-text translations. Therefore you must "
                     "obtain your own IBM Cloud API key and URL to use this "
                     "software."),
      QStringLiteral("explanationLabel")));
  layout->addWidget(makeExplanation(
      QStringLiteral("Please note that you have to enter your payment "
                     "information into the IBM site to get this software for "
                     "big conversions. Smaller conversions and testing can "
                     "be done for free."),
      QStringLiteral("paymentLabel")));
  layout->addWidget(makeServiceFrame(
      {ServiceSlot::Speech, QStringLiteral("Speech To Text"),
       QStringLiteral("speech"), Hint::SpeechKey, Hint::SpeechUrl,
       setting_names::SpeechKey, setting_names::SpeechUrl,
       setting_names::SpeechKind, setting_names::SpeechModel,
       DefaultSpeechModel, QString(), QString()},
      speech_));
  layout->addWidget(makeServiceFrame(
      {ServiceSlot::Translator, QStringLiteral("Translator"),
       QStringLiteral("translator"), Hint::TranslatorKey, Hint::TranslatorUrl,
       setting_names::TranslatorKey, setting_names::TranslatorUrl,
       setting_names::TranslatorKind, QString(), QString(), QString(),
       QString()},
      translator_));
  layout->addWidget(makeServiceFrame(
      {ServiceSlot::Synthesis, QStringLiteral("Text To Speech"),
       QStringLiteral("synthesis"), Hint::SynthesisKey, Hint::SynthesisUrl,
       setting_names::SynthesisKey, setting_names::SynthesisUrl,
       setting_names::SynthesisKind, setting_names::SynthesisModel,
       DefaultSynthesisModel, setting_names::SynthesisVoice,
       DefaultSynthesisVoice},
      synthesis_));

  // Keys carry the user's payment account: shown only on request.
  showKeysCheck_ = new QCheckBox(QStringLiteral("Show keys"), this);
  showKeysCheck_->setObjectName(QStringLiteral("showKeysCheck"));
  SetAccessibleName(showKeysCheck_, showKeysCheck_->text());
  connect(showKeysCheck_, &QCheckBox::toggled, this, &SettingsWindow::showKeys);
  // Beside it, the way without a cloud account: the offline services
  // answer the same requests on this computer.
  auto *keysRow = new QHBoxLayout;
  keysRow->addWidget(showKeysCheck_, 0, Qt::AlignTop);
  keysRow->addSpacing(16);
  auto *offline = new QLabel(OfflineServicesText(), this);
  offline->setObjectName(QStringLiteral("offlineServicesLabel"));
  offline->setTextInteractionFlags(Qt::TextSelectableByMouse);
  SetAccessibleName(offline, OfflineServicesText().replace(QLatin1Char('\n'),
                                                           QLatin1Char(' ')));
  keysRow->addWidget(offline, 1);
  layout->addLayout(keysRow);

  auto *helpRow = new QHBoxLayout;
  auto *howFrame =
      new QGroupBox(QStringLiteral("How To Get Your API Key and URL"), this);
  howFrame->setObjectName(QStringLiteral("instructionsFrame"));
  auto *howLayout = new QVBoxLayout(howFrame);
  QPushButton *instructions =
      makeButton(QStringLiteral("Click Here For Instructions"),
                 QStringLiteral("instructionsButton"));
  connect(instructions, &QPushButton::clicked, this,
          &SettingsWindow::showInstructions);
  howLayout->addWidget(instructions);
  auto *kindsHelp = new QLabel(KindsHelpText(), howFrame);
  kindsHelp->setObjectName(QStringLiteral("kindsHelpLabel"));
  kindsHelp->setWordWrap(true);
  SetAccessibleName(
      kindsHelp, KindsHelpText().replace(QLatin1Char('\n'), QLatin1Char(' ')));
  howLayout->addWidget(kindsHelp);
  helpRow->addWidget(howFrame);

  auto *siteFrame = new QGroupBox(QStringLiteral("Get Your IBM API Key"), this);
  siteFrame->setObjectName(QStringLiteral("providerSiteFrame"));
  auto *siteLayout = new QVBoxLayout(siteFrame);
  QPushButton *openSite = makeButton(QStringLiteral("Open ") + ProviderSite,
                                     QStringLiteral("openProviderSiteButton"));
  connect(openSite, &QPushButton::clicked, this,
          &SettingsWindow::openProviderSite);
  siteLayout->addWidget(openSite);
  helpRow->addWidget(siteFrame);
  layout->addLayout(helpRow);

  auto *buttonRow = new QHBoxLayout;
  QPushButton *test = makeButton(QStringLiteral("Test API Keys and URLs"),
                                 QStringLiteral("testKeysButton"));
  connect(test, &QPushButton::clicked, this, &SettingsWindow::testKeys);
  QPushButton *close =
      makeButton(QStringLiteral("Close"), QStringLiteral("closeButton"));
  connect(close, &QPushButton::clicked, this,
          &SettingsWindow::backToMainWindow);
  buttonRow->addWidget(test);
  buttonRow->addWidget(close);
  // Enter in a box does what Close does: keep what is typed and go back.
  // (Not drawn as a default button: the focus frame would not show on it.)
  closeButton_ = close;
  afterGroups_ = {showKeysCheck_, instructions, openSite, test, close};
  scroll->setWidget(page);
  outer->addWidget(scroll, 1);
  outer->addLayout(buttonRow);

  // The kind choices line up, as wide as the widest.
  int kindWidth = 0;
  for (const ServiceBoxes *service : {&speech_, &translator_, &synthesis_})
    kindWidth = std::max(kindWidth, service->kind->sizeHint().width());
  for (ServiceBoxes *service : {&speech_, &translator_, &synthesis_})
    service->kind->setMinimumWidth(kindWidth);

  for (QGroupBox *frame : findChildren<QGroupBox *>()) {
    KeepTitleWhole(frame);
    frame->setMouseTracking(true);
    frame->installEventFilter(this);
  }

  PressButtonsOnEnter(this);
  auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this,
          &SettingsWindow::discardAndClose);
  setTabOrder();

  load();
  SetCredentials(this);
  // Tall enough for every line at its natural width, as far as the screen
  // has room: a first size of its own would be capped at two thirds of the
  // screen's height, which on a laptop cuts off the lines at the bottom.
  const QMargins around = outer->contentsMargins();
  const int scrollBar = scroll->verticalScrollBar()->sizeHint().width();
  // Made small, the window still shows every box whole and a few lines;
  // the rest scrolls up and down, never sideways.
  int leastHeight = 6 * fontMetrics().height();
  for (const QGroupBox *frame : page->findChildren<QGroupBox *>())
    leastHeight = std::max(leastHeight, frame->sizeHint().height());
  scroll->setMinimumSize(page->minimumSizeHint().width() + scrollBar,
                         leastHeight);
  // Room for a whole key or URL of the usual length, where there is room.
  constexpr int WholeKeyWidth = 420;
  const int keyRoom =
      std::max(0, WholeKeyWidth - speech_.key->sizeHint().width());
  const int width = std::max(page->sizeHint().width() + keyRoom + scrollBar,
                             buttonRow->sizeHint().width()) +
                    around.left() + around.right();
  const int pageWidth = width - around.left() - around.right() - scrollBar;
  const int height = layout->totalHeightForWidth(pageWidth) + outer->spacing() +
                     buttonRow->sizeHint().height() + around.top() +
                     around.bottom();
  resize(OpeningSize(*this, QSize(width, height)));
}

SettingsWindow::~SettingsWindow() {
  SetCredentials(nullptr);
  endKeyTest();
}

// Form_Load: the look, then the boxes from the store. Filling a box stores
// it again, so a setting that was absent is stored empty from then on.
void SettingsWindow::load() {
  ErrorReporter reporter(WindowName, QStringLiteral("Form_Load"));
  reporter.step(1, [this] { SetFaceColors(this); });
  reporter.step(2, [this] {
    setWindowIcon(ProgramIcon());
    setWindowTitle(QStringLiteral("Parlavent"));
  });
  reporter.step(4, [this] {
    // The explanations stand on the colour scheme's text background (white
    // in a light scheme) in its text colour, so a dark scheme keeps them
    // readable.
    for (QLabel *label :
         {findChild<QLabel *>(QStringLiteral("paymentLabel")),
          findChild<QLabel *>(QStringLiteral("explanationLabel"))}) {
      label->setBackgroundRole(QPalette::Base);
      label->setForegroundRole(QPalette::Text);
      label->setAutoFillBackground(true);
    }
  });
  const std::pair<QLineEdit *, QString> boxes[] = {
      {speech_.key, setting_names::SpeechKey},
      {speech_.url, setting_names::SpeechUrl},
      {translator_.key, setting_names::TranslatorKey},
      {translator_.url, setting_names::TranslatorUrl},
      {synthesis_.key, setting_names::SynthesisKey},
      {synthesis_.url, setting_names::SynthesisUrl},
      {speech_.model, setting_names::SpeechModel},
      {synthesis_.model, setting_names::SynthesisModel},
      {synthesis_.voice, setting_names::SynthesisVoice},
  };
  int line = 5;
  for (const auto &[box, key] : boxes)
    reporter.step(line++, [&] {
      box->setText(
          GetSetting(SettingsApplication, SettingsSection, key, QString()));
      box->setCursorPosition(0); // a long URL shows its start
      // setText only signals a change; an absent key is stored all the same.
      if (box->text().isEmpty())
        StoreWindowSetting(key, QString());
    });
  for (ServiceBoxes *service : {&speech_, &translator_, &synthesis_})
    reporter.step(line++, [&] { loadKind(*service); });
}

// The stored kind is shown as it is: one the window does not know gets an
// entry of its own, so it is neither lost nor taken for the default, and
// the run's refusal names it.
void SettingsWindow::loadKind(ServiceBoxes &boxes) {
  const QString stored = GetSetting(SettingsApplication, SettingsSection,
                                    boxes.kindSetting, QString());
  if (stored.isEmpty())
    StoreWindowSetting(boxes.kindSetting, QString());
  boxes.kindText = stored;
  const QSignalBlocker quiet(boxes.kind);
  if (const std::optional<ServiceKind> kind = KindFrom(boxes.slot, stored)) {
    boxes.kind->setCurrentIndex(
        boxes.kind->findData(StoredName(*kind), Qt::UserRole));
  } else {
    boxes.kind->addItem(stored.trimmed() + QStringLiteral(" (unknown kind)"),
                        stored);
    boxes.kind->setCurrentIndex(boxes.kind->count() - 1);
  }
  showFieldsOfKind(boxes);
}

void SettingsWindow::kindChosen(ServiceBoxes &boxes, int index) {
  boxes.kindText = boxes.kind->itemData(index).toString();
  StoreWindowSetting(boxes.kindSetting, boxes.kindText);
  showFieldsOfKind(boxes);
}

// The model and voice boxes are there only for the kind that asks for them.
void SettingsWindow::showFieldsOfKind(const ServiceBoxes &boxes) {
  const bool openAi =
      KindFrom(boxes.slot, boxes.kindText) == ServiceKind::OpenAi;
  for (QWidget *widget : boxes.openAiOnly)
    widget->setVisible(openAi);
}

QGroupBox *SettingsWindow::makeServiceFrame(const ServiceSpec &spec,
                                            ServiceBoxes &boxes) {
  const QString &service = spec.service;
  const QString &namePrefix = spec.namePrefix;
  boxes.slot = spec.slot;
  boxes.kindSetting = spec.kindSetting;
  auto *frame = new QGroupBox(
      QStringLiteral("Enter Your IBM API Key and URL for ") + service, this);
  frame->setObjectName(namePrefix + QStringLiteral("Frame"));
  auto *grid = new QGridLayout(frame);

  // The kind first: it decides what the boxes below are for.
  auto *kindLabel = new QLabel(QStringLiteral("Kind"), frame);
  boxes.kind = new QComboBox(this);
  boxes.kind->setObjectName(namePrefix + QStringLiteral("KindCombo"));
  SetAccessibleName(boxes.kind, service + QStringLiteral(" Kind"));
  for (const ServiceKind kind : KindsOf(spec.slot))
    boxes.kind->addItem(ShownName(kind), StoredName(kind));
  const QString kindHelp = KindChoiceText(spec.slot);
  boxes.kind->setToolTip(kindHelp);
  boxes.kind->setAccessibleDescription(kindHelp);
  kindLabel->setBuddy(boxes.kind);
  connect(boxes.kind, &QComboBox::currentIndexChanged, this,
          [this, &boxes](int index) { kindChosen(boxes, index); });
  auto *kindRow = new QHBoxLayout;
  kindRow->setContentsMargins(0, 0, 0, 0);
  kindRow->addWidget(boxes.kind);
  const auto addName = [&](const QString &caption, const QString &setting,
                           const QString &fallback, const char *suffix) {
    auto *label = new QLabel(caption, frame);
    QLineEdit *box = makeBox(service + QLatin1Char(' ') + caption,
                             namePrefix + QLatin1String(suffix), setting);
    box->setPlaceholderText(fallback);
    box->setToolTip(QStringLiteral("Empty: ") + fallback);
    label->setBuddy(box);
    kindRow->addSpacing(8);
    kindRow->addWidget(label);
    kindRow->addWidget(box, 1);
    boxes.openAiOnly << label << box;
    return box;
  };
  if (!spec.modelSetting.isEmpty())
    boxes.model = addName(QStringLiteral("Model"), spec.modelSetting,
                          spec.defaultModel, "ModelEdit");
  if (!spec.voiceSetting.isEmpty())
    boxes.voice = addName(QStringLiteral("Voice"), spec.voiceSetting,
                          spec.defaultVoice, "VoiceEdit");
  kindRow->addStretch(boxes.model ? 0 : 1);

  auto *keyLabel = new QLabel(QStringLiteral("API Key"), frame);
  boxes.key = makeBox(service + QStringLiteral(" API Key"),
                      namePrefix + QStringLiteral("KeyEdit"), spec.keySetting);
  boxes.key->setEchoMode(QLineEdit::Password);
  keyLabel->setBuddy(boxes.key);
  QPushButton *keyHintButton = makeButton(
      QStringLiteral("?"), namePrefix + QStringLiteral("KeyHintButton"));
  keyHintButton->setAccessibleDescription(QStringLiteral("Example of a ") +
                                          service + QStringLiteral(" API Key"));
  connect(keyHintButton, &QPushButton::clicked, this,
          [this, hint = spec.keyHint] { showHint(hint); });
  hintButtons_.append(keyHintButton);

  auto *urlLabel = new QLabel(QStringLiteral("URL"), frame);
  boxes.url = makeBox(service + QStringLiteral(" URL"),
                      namePrefix + QStringLiteral("UrlEdit"), spec.urlSetting);
  urlLabel->setBuddy(boxes.url);
  QPushButton *urlHintButton = makeButton(
      QStringLiteral("?"), namePrefix + QStringLiteral("UrlHintButton"));
  urlHintButton->setAccessibleDescription(QStringLiteral("Example of a ") +
                                          service + QStringLiteral(" URL"));
  connect(urlHintButton, &QPushButton::clicked, this,
          [this, hint = spec.urlHint] { showHint(hint); });
  hintButtons_.append(urlHintButton);

  grid->addWidget(kindLabel, 0, 0);
  grid->addLayout(kindRow, 0, 1);
  grid->addWidget(keyLabel, 1, 0);
  grid->addWidget(boxes.key, 1, 1);
  grid->addWidget(keyHintButton, 1, 2);
  grid->addWidget(urlLabel, 2, 0);
  grid->addWidget(boxes.url, 2, 1);
  grid->addWidget(urlHintButton, 2, 2);
  // A key or URL shows whole when there is room; on a small screen the
  // boxes narrow and scroll their text.
  for (QLineEdit *box : {boxes.key, boxes.url})
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return frame;
}

QLineEdit *SettingsWindow::makeBox(const QString &accessibleName,
                                   const QString &objectName,
                                   const QString &setting) {
  auto *box = new QLineEdit(this);
  box->setObjectName(objectName);
  SetAccessibleName(box, accessibleName);
  box->installEventFilter(this);
  // Stored whole and unchanged at every change: there is no separate save.
  // A store that cannot be written is told once and the box keeps its text.
  connect(box, &QLineEdit::textChanged, this, [setting](const QString &text) {
    StoreWindowSetting(setting, text);
  });
  return box;
}

QPushButton *SettingsWindow::makeButton(const QString &caption,
                                        const QString &objectName) {
  auto *button = new QPushButton(caption, this);
  button->setObjectName(objectName);
  SetAccessibleName(button, caption);
  button->setMouseTracking(true);
  button->installEventFilter(this);
  return button;
}

QLabel *SettingsWindow::makeExplanation(const QString &text,
                                        const QString &objectName) {
  auto *label = new QLabel(text, this);
  label->setObjectName(objectName);
  label->setWordWrap(true);
  label->setMargin(6);
  SetAccessibleName(label, text);
  return label;
}

QString SettingsWindow::value(ServiceField field) const {
  switch (field) {
  case ServiceField::SpeechKey:
    return speech_.key->text();
  case ServiceField::SpeechUrl:
    return speech_.url->text();
  case ServiceField::TranslatorKey:
    return translator_.key->text();
  case ServiceField::TranslatorUrl:
    return translator_.url->text();
  case ServiceField::SynthesisKey:
    return synthesis_.key->text();
  case ServiceField::SynthesisUrl:
    return synthesis_.url->text();
  case ServiceField::SpeechKind:
    return speech_.kindText;
  case ServiceField::SpeechModel:
    return speech_.model->text();
  case ServiceField::TranslatorKind:
    return translator_.kindText;
  case ServiceField::SynthesisKind:
    return synthesis_.kindText;
  case ServiceField::SynthesisModel:
    return synthesis_.model->text();
  case ServiceField::SynthesisVoice:
    return synthesis_.voice->text();
  }
  return {};
}

void SettingsWindow::showHint(Hint hint) {
  static const std::pair<Hint, const char *> procedures[] = {
      {Hint::SpeechKey, "PushButton4_Click"},
      {Hint::TranslatorKey, "PushButton5_Click"},
      {Hint::SpeechUrl, "PushButton7_Click"},
      {Hint::TranslatorUrl, "PushButton8_Click"},
      {Hint::SynthesisKey, "PushButton9_Click"},
      {Hint::SynthesisUrl, "PushButton10_Click"},
  };
  QString procedure;
  for (const auto &[h, name] : procedures)
    if (h == hint)
      procedure = QString::fromLatin1(name);
  ErrorReporter reporter(WindowName, procedure);
  reporter.step(1, [hint] { ShowMessage(HintText(hint)); });
}

void SettingsWindow::showInstructions() {
  ErrorReporter reporter(WindowName, QStringLiteral("PushButton2_Click"));
  reporter.step(1, [] { ShowMessage(InstructionsText()); });
}

void SettingsWindow::openProviderSite() {
  // Nothing is reported when the desktop cannot open it.
  try {
    OpenInDesktop(QUrl(ProviderSite + QStringLiteral("/")));
  } catch (...) {
  }
}

void SettingsWindow::testKeys() {
  ErrorReporter reporter(WindowName, QStringLiteral("PushButton3_Click"));
  if (IsBusy()) {
    setPointer(Pointer::Default);
    return;
  }
  reporter.step(2, [this] { setPointer(Pointer::Busy); });
  bool keysEntered = false;
  reporter.step(3, [&] {
    // Blanks count as a key; the URL boxes are not looked at.
    keysEntered = !speech_.key->text().isEmpty() &&
                  !translator_.key->text().isEmpty() &&
                  !synthesis_.key->text().isEmpty();
  });
  if (!keysEntered) {
    reporter.step(36, [] {
      ShowMessage(QStringLiteral("You must enter your API Key first."));
    });
    reporter.step(4, [this] { setPointer(Pointer::Default); });
    return;
  }
  // The test's own working folder, removed with its files at the end.
  std::shared_ptr<RunContext> context;
  reporter.step(30, [&] {
    context = std::make_shared<RunContext>(*this, RunContext::Setup{});
  });
  if (!context) {
    reporter.step(4, [this] { setPointer(Pointer::Default); });
    return;
  }
  busy_.emplace();
  reporter.step(31, [this] { setPointer(Pointer::Busy); });
  keyTest_ = std::make_unique<RunJob>(context);
  connect(keyTest_.get(), &RunJob::messageTold, this,
          [](const Message &message) { Messages().show(message); });
  auto check = std::make_shared<KeyCheckResult>();
  keyTest_->run(
      [check](RunContext &run) {
        ErrorReporter report =
            run.reporter(WindowName, QStringLiteral("PushButton3_Click"));
        report.step(32, [&] { PrepareCurl(run); });
        report.step(33, [&] { *check = CheckKey(run, true, true); });
        report.step(34, [&] { CleanCurl(run); });
      },
      [this, check] { keyTestDone(*check); });
}

void SettingsWindow::keyTestDone(const KeyCheckResult &check) {
  ErrorReporter reporter(WindowName, QStringLiteral("PushButton3_Click"));
  const QPointer<SettingsWindow> self(this);
  reporter.step(33, [&] {
    // The APIs the services answered in follow the greeting.
    if (check.passed)
      ShowMessage(QStringLiteral(
                      "Congratulations! Your API Keys are valid and working.") +
                  QStringLiteral("\r\n\r\nChecked as ") + check.kinds +
                  QLatin1Char('.'));
    else if (check.message)
      Messages().show(*check.message);
  });
  if (!self || !keyTest_)
    return; // the program ended while the box was open
  endKeyTest();
  reporter.step(35, [this] { setPointer(Pointer::Default); });
  reporter.step(4, [this] { setPointer(Pointer::Default); });
}

void SettingsWindow::endKeyTest() {
  keyTest_.reset();
  busy_.reset();
}

void SettingsWindow::backToMainWindow() {
  ErrorReporter reporter(WindowName, QStringLiteral("PushButton6_Click"));
  reporter.step(1, [this] {
    if (mainWindow_)
      mainWindow_->show();
  });
  reporter.step(2, [this] { hide(); });
}

// The title-bar close: the main window comes back. The window is only
// hidden, as it may be in the middle of a key test; its boxes mirror the
// store, so a new load would show the same values.
void SettingsWindow::closeEvent(QCloseEvent *event) {
  if (mainWindow_)
    mainWindow_->show();
  event->accept();
}

void SettingsWindow::showEvent(QShowEvent *event) {
  // What Escape goes back to: the values as the window opened.
  if (!event->spontaneous())
    openedWith_ = currentValues();
  QWidget::showEvent(event);
  if (!event->spontaneous())
    FitOnScreen(*this);
}

QList<QString> SettingsWindow::currentValues() const {
  QList<QString> values;
  for (const QLineEdit *box : findChildren<QLineEdit *>())
    values.append(box->text());
  for (const ServiceBoxes *service : {&speech_, &translator_, &synthesis_})
    values.append(service->kindText);
  return values;
}

void SettingsWindow::restoreValues(const QList<QString> &values) {
  const QList<QLineEdit *> boxes = findChildren<QLineEdit *>();
  qsizetype i = 0;
  for (QLineEdit *box : boxes)
    box->setText(values.value(i++)); // stored by its change
  for (ServiceBoxes *service : {&speech_, &translator_, &synthesis_}) {
    const QString kind = values.value(i++);
    if (kind == service->kindText)
      continue;
    const int index = service->kind->findData(kind, Qt::UserRole);
    if (index >= 0) {
      service->kind->setCurrentIndex(index); // stored by its change
    } else {
      StoreWindowSetting(service->kindSetting, kind);
      loadKind(*service);
    }
  }
}

void SettingsWindow::discardAndClose() {
  if (!openedWith_.isEmpty() && currentValues() != openedWith_) {
    if (!AskYesNo(QStringLiteral(
                      "Discard what you typed since this window was "
                      "opened?\r\n\r\nYes puts the keys, URLs and kinds "
                      "back as they were. To keep them, choose No and then "
                      "\"Close\"."),
                  MessageIcon::Question))
      return;
    restoreValues(openedWith_);
  }
  close();
}

void SettingsWindow::setTabOrder() {
  // Each service in turn: key, URL, then its kind (and model and voice),
  // then the next service; the "?" buttons after all of them.
  QList<QWidget *> order;
  for (const ServiceBoxes *service : {&speech_, &translator_, &synthesis_}) {
    order << service->key << service->url << service->kind;
    if (service->model)
      order << service->model;
    if (service->voice)
      order << service->voice;
  }
  for (QPushButton *hint : hintButtons_)
    order << hint;
  order << afterGroups_;
  for (qsizetype i = 1; i < order.size(); ++i)
    QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

void SettingsWindow::hideEvent(QHideEvent *event) {
  // Keys shown on request go back under the mask when the window goes.
  showKeysCheck_->setChecked(false);
  QWidget::hideEvent(event);
}

void SettingsWindow::showKeys(bool shown) {
  const QLineEdit::EchoMode mode =
      shown ? QLineEdit::Normal : QLineEdit::Password;
  for (QLineEdit *box : {speech_.key, translator_.key, synthesis_.key})
    box->setEchoMode(mode);
}

void SettingsWindow::setPointer(Pointer pointer) {
  pointer_ = pointer;
  ShowPointer(*this, pointer, handCursor_);
}

void SettingsWindow::mouseMoveEvent(QMouseEvent *event) {
  if (pointer_ != Pointer::Busy)
    setPointer(Pointer::Default);
  QWidget::mouseMoveEvent(event);
}

bool SettingsWindow::eventFilter(QObject *watched, QEvent *event) {
  const QEvent::Type type = event->type();
  if (auto *box = qobject_cast<QLineEdit *>(watched)) {
    // Entering a box selects its whole text, by keyboard or by mouse (after
    // the click has placed the caret).
    if (type == QEvent::FocusIn)
      QTimer::singleShot(0, box, [box] { box->selectAll(); });
    if (type == QEvent::KeyPress) {
      const auto *key = static_cast<QKeyEvent *>(event);
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
          !(key->modifiers() & ~Qt::KeypadModifier)) {
        if (!key->isAutoRepeat())
          closeButton_->animateClick();
        return true;
      }
    }
  } else if (type == QEvent::Enter || type == QEvent::MouseMove) {
    if (qobject_cast<QPushButton *>(watched)) {
      if (pointer_ != Pointer::Busy)
        setPointer(Pointer::Hand);
    } else if (type == QEvent::MouseMove && pointer_ != Pointer::Busy) {
      setPointer(Pointer::Default); // over a frame
    }
  }
  return QWidget::eventFilter(watched, event);
}

} // namespace parlavent
