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
#include "ui/window_look.h"
#include "ui/window_settings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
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

  auto *layout = new QVBoxLayout(this);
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
      QStringLiteral("Speech To Text"), QStringLiteral("speech"),
      Hint::SpeechKey, Hint::SpeechUrl, setting_names::SpeechKey,
      setting_names::SpeechUrl, speechKeyEdit_, speechUrlEdit_));
  layout->addWidget(makeServiceFrame(
      QStringLiteral("Translator"), QStringLiteral("translator"),
      Hint::TranslatorKey, Hint::TranslatorUrl, setting_names::TranslatorKey,
      setting_names::TranslatorUrl, translatorKeyEdit_, translatorUrlEdit_));
  layout->addWidget(makeServiceFrame(
      QStringLiteral("Text To Speech"), QStringLiteral("synthesis"),
      Hint::SynthesisKey, Hint::SynthesisUrl, setting_names::SynthesisKey,
      setting_names::SynthesisUrl, synthesisKeyEdit_, synthesisUrlEdit_));

  // Keys carry the user's payment account: shown only on request.
  showKeysCheck_ = new QCheckBox(QStringLiteral("Show keys"), this);
  showKeysCheck_->setObjectName(QStringLiteral("showKeysCheck"));
  SetAccessibleName(showKeysCheck_, showKeysCheck_->text());
  connect(showKeysCheck_, &QCheckBox::toggled, this, &SettingsWindow::showKeys);
  layout->addWidget(showKeysCheck_);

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
  layout->addLayout(buttonRow);

  for (QGroupBox *frame : findChildren<QGroupBox *>()) {
    frame->setMouseTracking(true);
    frame->installEventFilter(this);
  }

  PressButtonsOnEnter(this);
  // Escape closes the window as its title-bar button does.
  auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &QWidget::close);

  load();
  SetCredentials(this);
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
      {speechKeyEdit_, setting_names::SpeechKey},
      {speechUrlEdit_, setting_names::SpeechUrl},
      {translatorKeyEdit_, setting_names::TranslatorKey},
      {translatorUrlEdit_, setting_names::TranslatorUrl},
      {synthesisKeyEdit_, setting_names::SynthesisKey},
      {synthesisUrlEdit_, setting_names::SynthesisUrl},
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
}

QGroupBox *SettingsWindow::makeServiceFrame(
    const QString &service, const QString &namePrefix, Hint keyHint,
    Hint urlHint, const QString &keySetting, const QString &urlSetting,
    QLineEdit *&keyEdit, QLineEdit *&urlEdit) {
  auto *frame = new QGroupBox(
      QStringLiteral("Enter Your IBM API Key and URL for ") + service, this);
  frame->setObjectName(namePrefix + QStringLiteral("Frame"));
  auto *grid = new QGridLayout(frame);

  auto *keyLabel = new QLabel(QStringLiteral("API Key"), frame);
  keyEdit = makeBox(service + QStringLiteral(" API Key"),
                    namePrefix + QStringLiteral("KeyEdit"), keySetting);
  keyEdit->setEchoMode(QLineEdit::Password);
  keyLabel->setBuddy(keyEdit);
  QPushButton *keyHintButton = makeButton(
      QStringLiteral("?"), namePrefix + QStringLiteral("KeyHintButton"));
  keyHintButton->setAccessibleDescription(QStringLiteral("Example of a ") +
                                          service + QStringLiteral(" API Key"));
  connect(keyHintButton, &QPushButton::clicked, this,
          [this, keyHint] { showHint(keyHint); });

  auto *urlLabel = new QLabel(QStringLiteral("URL"), frame);
  urlEdit = makeBox(service + QStringLiteral(" URL"),
                    namePrefix + QStringLiteral("UrlEdit"), urlSetting);
  urlLabel->setBuddy(urlEdit);
  QPushButton *urlHintButton = makeButton(
      QStringLiteral("?"), namePrefix + QStringLiteral("UrlHintButton"));
  urlHintButton->setAccessibleDescription(QStringLiteral("Example of a ") +
                                          service + QStringLiteral(" URL"));
  connect(urlHintButton, &QPushButton::clicked, this,
          [this, urlHint] { showHint(urlHint); });

  grid->addWidget(keyLabel, 0, 0);
  grid->addWidget(keyEdit, 0, 1);
  grid->addWidget(keyHintButton, 0, 2);
  grid->addWidget(urlLabel, 1, 0);
  grid->addWidget(urlEdit, 1, 1);
  grid->addWidget(urlHintButton, 1, 2);
  keyEdit->setMinimumWidth(420);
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
    return speechKeyEdit_->text();
  case ServiceField::SpeechUrl:
    return speechUrlEdit_->text();
  case ServiceField::TranslatorKey:
    return translatorKeyEdit_->text();
  case ServiceField::TranslatorUrl:
    return translatorUrlEdit_->text();
  case ServiceField::SynthesisKey:
    return synthesisKeyEdit_->text();
  case ServiceField::SynthesisUrl:
    return synthesisUrlEdit_->text();
  default:
    return StoredCredentials().value(field);
  }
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
    keysEntered = !speechKeyEdit_->text().isEmpty() &&
                  !translatorKeyEdit_->text().isEmpty() &&
                  !synthesisKeyEdit_->text().isEmpty();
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
    if (check.passed)
      ShowMessage(QStringLiteral(
          "Congratulations! Your API Keys are valid and working."));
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

void SettingsWindow::hideEvent(QHideEvent *event) {
  // Keys shown on request go back under the mask when the window goes.
  showKeysCheck_->setChecked(false);
  QWidget::hideEvent(event);
}

void SettingsWindow::showKeys(bool shown) {
  const QLineEdit::EchoMode mode =
      shown ? QLineEdit::Normal : QLineEdit::Password;
  for (QLineEdit *box : {speechKeyEdit_, translatorKeyEdit_, synthesisKeyEdit_})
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
