// What a desktop user expects of the windows' looks and keys: every text
// readable under a dark colour scheme (with the program's skin and without),
// Return and Enter press the focused button, Escape closes the settings
// window (putting back what was typed, after asking), Enter in its boxes
// does Close, Tab goes service by service, the keyboard focus shows on
// every button, and the desktop entry names the windows' class.
#include "common/setting_names.h"
#include "common/settings_store.h"
#include "platform/program_folder.h"
#include "tests/support/scripted_messages.h"
#include "tests/support/test_env.h"
#include "tests/ui/dark_palette.h"
#include "tests/ui/scripted_dialogs.h"
#include "tests/ui/window_test_main.h"
#include "ui/dialog_message_service.h"
#include "ui/file_list.h"
#include "ui/main_window.h"
#include "ui/settings_window.h"
#include "ui/shell_open.h"
#include "ui/text_progress_bar.h"
#include "ui/window_look.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStyle>
#include <QTreeWidget>
#include <QtTest>
#include <cmath>
#include <memory>

using namespace parlavent;
using namespace parlavent::test;

namespace {

double Luminance(QRgb rgb) {
  const auto channel = [](int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
         0.0722 * channel(qBlue(rgb));
}

double Contrast(QRgb a, QRgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast in the picture against its most common colour,
// taken as the background: the text's, where there is text.
double TextContrast(const QImage &picture) {
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  QHash<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      ++counts[image.pixel(x, y)];
  QRgb background = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) {
      most = it.value();
      background = it.key();
    }
  double best = 1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    best = std::max(best, Contrast(it.key(), background));
  return best;
}

// The part of a widget that holds its text: an option's caption without its
// round indicator.
QImage TextPart(QWidget *widget) {
  QImage image = widget->grab().toImage();
  if (qobject_cast<QRadioButton *>(widget) ||
      qobject_cast<QCheckBox *>(widget)) {
    const int skip =
        widget->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
        widget->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing) + 2;
    image = image.copy(skip, 0, image.width() - skip, image.height());
  }
  return image;
}

bool HoldsText(QWidget *widget) {
  if (auto *label = qobject_cast<QLabel *>(widget))
    return !label->text().isEmpty();
  if (auto *button = qobject_cast<QAbstractButton *>(widget))
    return !button->text().isEmpty();
  if (auto *box = qobject_cast<QGroupBox *>(widget))
    return !box->title().isEmpty();
  if (auto *edit = qobject_cast<QLineEdit *>(widget))
    return !edit->text().isEmpty() && edit->echoMode() == QLineEdit::Normal;
  if (auto *choice = qobject_cast<QComboBox *>(widget))
    return !choice->currentText().isEmpty();
  return qobject_cast<QTreeWidget *>(widget) ||
         qobject_cast<TextProgressBar *>(widget);
}

QString StoredSetting(const QString &key) {
  return GetSetting(SettingsApplication, SettingsSection, key,
                    QStringLiteral("<absent>"));
}

const QStringList Looks = {QStringLiteral("platform look"),
                           QStringLiteral("program skin")};

} // namespace

class WindowKeysAndLooksTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> program_;
  std::unique_ptr<MainWindow> main_;
  std::unique_ptr<SettingsWindow> settings_;

  // The two windows as a start makes them, with the skin beside the program
  // or without it, and one file listed.
  void makeWindows(const QString &look) {
    if (look == QLatin1String("program skin"))
      QVERIFY(QFile::copy(SourceDir() + QStringLiteral("/data/skin/o.cjs"),
                          program_->filePath(QStringLiteral("x/o.cjs"))));
    main_ = std::make_unique<MainWindow>();
    main_->setEndProgram([] {});
    main_->load();
    main_->fileList()->addPath(QStringLiteral("/home/ana/Talks/lesson 1.mp3"));
    settings_ = std::make_unique<SettingsWindow>(main_.get());
    settings_->findChild<QLineEdit *>("speechUrlEdit")
        ->setText(QStringLiteral("http://127.0.0.1:8080"));
    // One service of another kind, so its name boxes show as well.
    auto *kind = settings_->findChild<QComboBox *>("synthesisKindCombo");
    kind->setCurrentIndex(kind->findText(QStringLiteral("OpenAI-compatible")));
    settings_->findChild<QLineEdit *>("synthesisVoiceEdit")
        ->setText(QStringLiteral("ef_dora"));
  }

  QList<QPushButton *> buttons() const {
    QList<QPushButton *> all = main_->findChildren<QPushButton *>();
    all += settings_->findChildren<QPushButton *>();
    return all;
  }

  // Shows the window, makes it the active one and takes the focus away
  // from every control.
  void activate(QWidget *window) {
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    if (QWidget *focused = QApplication::focusWidget())
      focused->clearFocus();
  }

private slots:
  void init() {
    program_ = std::make_unique<QTemporaryDir>();
    QDir(program_->path()).mkpath(QStringLiteral("x"));
    SetProgramFolderForTesting(program_->path());
    SetHomePageActionsForTesting({[] { return 1; }, [] {}});
    SetDesktopOpenerForTesting([](const QUrl &) {});
    qApp->setStyleSheet(QString());
  }

  void cleanup() {
    settings_.reset();
    main_.reset();
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QApplication::style()->standardPalette());
    SetProgramFolderForTesting(QString());
  }

  void darkSchemeKeepsEveryTextReadable_data() {
    QTest::addColumn<QString>("look");
    for (const QString &look : Looks)
      QTest::newRow(qPrintable(look)) << look;
  }

  void darkSchemeKeepsEveryTextReadable() {
    QFETCH(QString, look);
    UseDarkScheme();
    makeWindows(look);
    main_->show();
    settings_->show();
    QVERIFY(QTest::qWaitForWindowExposed(settings_.get()));
    QList<QWidget *> texts;
    for (QWidget *window : {static_cast<QWidget *>(main_.get()),
                            static_cast<QWidget *>(settings_.get())})
      for (QWidget *widget : window->findChildren<QWidget *>())
        if (widget->isVisible() && widget->isEnabled() && HoldsText(widget))
          texts.append(widget);
    QVERIFY(texts.size() > 20);

    // A box as the message service makes it, never run, so nothing waits.
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(),
                    QStringLiteral("Incorrect. Please check your API keys."),
                    QMessageBox::Ok, main_.get());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    texts.append(box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label")));

    for (QWidget *widget : texts) {
      const double contrast = TextContrast(TextPart(widget));
      QVERIFY2(contrast >= 3.0,
               qPrintable(QStringLiteral("%1 \"%2\": contrast %3")
                              .arg(QString::fromLatin1(
                                       widget->metaObject()->className()),
                                   widget->objectName())
                              .arg(contrast)));
    }
  }

  void enterPressesTheFocusedButton() {
    ScriptedMessages messages;
    ScriptedDialogs dialogs;
    makeWindows(QStringLiteral("program skin"));
    activate(main_.get());
    for (QPushButton *button : buttons()) {
      for (const auto &[key, modifiers] :
           {std::pair{Qt::Key_Return, Qt::KeyboardModifiers()},
            std::pair{Qt::Key_Enter,
                      Qt::KeyboardModifiers(Qt::KeypadModifier)}}) {
        int pressed = 0;
        const auto connection =
            connect(button, &QPushButton::clicked, [&pressed] { ++pressed; });
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, key, modifiers);
        QTRY_COMPARE_WITH_TIMEOUT(pressed, 1, 2000);
        disconnect(connection);
      }
    }
  }

  void escapeClosesTheSettingsWindow() {
    makeWindows(QStringLiteral("platform look"));
    main_->hide();
    activate(settings_.get());
    QLineEdit *box = settings_->findChild<QLineEdit *>("speechKeyEdit");
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Escape);
    QTRY_VERIFY(!settings_->isVisible());
    QVERIFY(main_->isVisible());
  }

  // Escape puts back what was typed since the window opened, after asking
  // (No keeps the window); Enter in a box does Close, which keeps it; with
  // nothing typed Escape just closes.
  void escapeDiscardsWhatWasTypedEnterKeepsIt() {
    ScriptedMessages messages;
    makeWindows(QStringLiteral("platform look"));
    main_->hide();
    activate(settings_.get());
    auto *key = settings_->findChild<QLineEdit *>("speechKeyEdit");
    auto *url = settings_->findChild<QLineEdit *>("speechUrlEdit");
    auto *kind = settings_->findChild<QComboBox *>("translatorKindCombo");
    key->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(key, QStringLiteral("typed"));
    kind->setCurrentIndex(1);
    messages.answerNext(MessageAnswer::No);
    QTest::keyClick(key, Qt::Key_Escape);
    QVERIFY(settings_->isVisible());
    QCOMPARE(key->text(), QStringLiteral("typed"));
    messages.answerNext(MessageAnswer::Yes);
    QTest::keyClick(key, Qt::Key_Escape);
    QTRY_VERIFY(!settings_->isVisible());
    QVERIFY(main_->isVisible());
    QCOMPARE(messages.texts().size(), 2);
    QVERIFY(messages.texts().first().startsWith(
        "Discard what you typed since this window was opened?"));
    QCOMPARE(key->text(), QString());
    QCOMPARE(url->text(), QStringLiteral("http://127.0.0.1:8080"));
    QCOMPARE(kind->currentIndex(), 0);
    QCOMPARE(StoredSetting(setting_names::SpeechKey), QString());
    QCOMPARE(StoredSetting(setting_names::TranslatorKind), QString());

    messages.clear();
    main_->hide();
    activate(settings_.get());
    key->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(key, QStringLiteral("kept"));
    QTest::keyClick(key, Qt::Key_Return);
    QTRY_VERIFY(!settings_->isVisible());
    QVERIFY(main_->isVisible());
    QCOMPARE(StoredSetting(setting_names::SpeechKey), QStringLiteral("kept"));

    activate(settings_.get());
    QTest::keyClick(settings_.get(), Qt::Key_Escape);
    QTRY_VERIFY(!settings_->isVisible());
    QVERIFY(messages.texts().isEmpty());
    QCOMPARE(key->text(), QStringLiteral("kept"));
  }

  // Tab goes service by service (key, URL, kind and the names the kind asks
  // for), then the "?" buttons, then the rest.
  void tabGoesServiceByServiceWithTheHintsAfter() {
    makeWindows(QStringLiteral("platform look"));
    activate(settings_.get());
    settings_->findChild<QLineEdit *>("speechKeyEdit")
        ->setFocus(Qt::TabFocusReason);
    QStringList reached;
    for (int i = 0; i < 22; ++i) {
      QWidget *focused = QApplication::focusWidget();
      QVERIFY(focused);
      reached << focused->objectName();
      QTest::keyClick(focused, Qt::Key_Tab);
    }
    QCOMPARE(reached,
             (QStringList{"speechKeyEdit",           "speechUrlEdit",
                          "speechKindCombo",         "translatorKeyEdit",
                          "translatorUrlEdit",       "translatorKindCombo",
                          "synthesisKeyEdit",        "synthesisUrlEdit",
                          "synthesisKindCombo",      "synthesisModelEdit",
                          "synthesisVoiceEdit",      "speechKeyHintButton",
                          "speechUrlHintButton",     "translatorKeyHintButton",
                          "translatorUrlHintButton", "synthesisKeyHintButton",
                          "synthesisUrlHintButton",  "showKeysCheck",
                          "instructionsButton",      "openProviderSiteButton",
                          "testKeysButton",          "closeButton"}));
  }

  void focusShowsOnEveryButton_data() {
    QTest::addColumn<QString>("look");
    for (const QString &look : Looks)
      QTest::newRow(qPrintable(look)) << look;
  }

  void focusShowsOnEveryButton() {
    QFETCH(QString, look);
    makeWindows(look);
    for (QWidget *window : {static_cast<QWidget *>(main_.get()),
                            static_cast<QWidget *>(settings_.get())}) {
      activate(window);
      QHash<QPushButton *, QImage> plain;
      for (QPushButton *button : window->findChildren<QPushButton *>())
        if (button->isVisible() && button->isEnabled())
          plain.insert(button, button->grab().toImage());
      // Walked with the Tab key, as a keyboard user does: every button is
      // reached and looks different while it has the focus.
      QSet<QPushButton *> reached;
      QWidget *first = window->nextInFocusChain();
      first->setFocus();
      for (int press = 0; press < 80 && reached.size() < plain.size();
           ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget());
        if (!button || !plain.contains(button) || reached.contains(button))
          continue;
        reached.insert(button);
        QVERIFY2(button->grab().toImage() != plain.value(button),
                 qPrintable(button->objectName()));
      }
      QCOMPARE(reached.size(), plain.size());
      window->hide();
    }
  }

  void desktopEntryNamesTheWindowClass() {
    ApplyDesktopIdentity();
    const QString entry = SourceDir() + QStringLiteral("/packaging/") +
                          QGuiApplication::desktopFileName() +
                          QStringLiteral(".desktop");
    QVERIFY2(QFileInfo::exists(entry), qPrintable(entry));
    QSettings desktop(entry, QSettings::IniFormat);
    // On X11 the class is the application name (see window_start_test for
    // the class a real window carries).
    QCOMPARE(desktop.value(QStringLiteral("Desktop Entry/StartupWMClass"))
                 .toString(),
             QCoreApplication::applicationName());
  }
};

PARLAVENT_WINDOW_TEST_MAIN(WindowKeysAndLooksTest)
#include "window_keys_and_looks_test.moc"
