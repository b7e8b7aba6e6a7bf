// The settings window on the offscreen platform: its controls, the boxes
// mirroring the store, the hints and instructions, the key test against
// loopback services, the masked keys and the way back to the main window.
#include "common/app_state.h"
#include "common/setting_names.h"
#include "common/settings_store.h"
#include "engine/service_credentials.h"
#include "engine/service_kinds.h"
#include "platform/private_folder.h"
#include "platform/program_folder.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/closed_port.h"
#include "tests/support/scripted_messages.h"
#include "tests/support/test_env.h"
#include "tests/ui/window_test_main.h"
#include "ui/settings_texts.h"
#include "ui/settings_window.h"
#include "ui/shell_open.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

using namespace parlavent;
using namespace parlavent::test;

namespace {

// Reads a key from the store, giving "<absent>" when the key is missing, so a case can tell a key
// that was never written apart from one stored as an empty string, which comes back as QString().
QString Stored(const QString &key) {
  return GetSetting(SettingsApplication, SettingsSection, key,
                    QStringLiteral("<absent>"));
}

// The six boxes: object name, accessible name, setting key.
struct Box {
  const char *object;
  const char *accessible;
  // Held as a reference, so each row aliases a named setting constant rather than copying it.
  const QString &setting;
};
// Rows run speech, translator, synthesis, with the key box before the URL box; the key rows are
// the only ones whose object name contains "Key", which the masking case relies on.
const Box Boxes[] = {
    {"speechKeyEdit", "Speech To Text API Key", setting_names::SpeechKey},
    {"speechUrlEdit", "Speech To Text URL", setting_names::SpeechUrl},
    {"translatorKeyEdit", "Translator API Key", setting_names::TranslatorKey},
    {"translatorUrlEdit", "Translator URL", setting_names::TranslatorUrl},
    {"synthesisKeyEdit", "Text To Speech API Key", setting_names::SynthesisKey},
    {"synthesisUrlEdit", "Text To Speech URL", setting_names::SynthesisUrl},
};

// The kind choices: object name, accessible name, slot, setting key, field.
struct KindChoice {
  const char *object;
  const char *accessible;
  ServiceSlot slot;
  const QString &setting;
  ServiceField field;
};
// Each row ties a combo to the slot whose KindsOf list it must show, to the setting the choice is
// written to, and to the field that value() reports for it.
const KindChoice Kinds[] = {
    {"speechKindCombo", "Speech To Text Kind", ServiceSlot::Speech,
     setting_names::SpeechKind, ServiceField::SpeechKind},
    {"translatorKindCombo", "Translator Kind", ServiceSlot::Translator,
     setting_names::TranslatorKind, ServiceField::TranslatorKind},
    {"synthesisKindCombo", "Text To Speech Kind", ServiceSlot::Synthesis,
     setting_names::SynthesisKind, ServiceField::SynthesisKind},
};

// The boxes an OpenAI-compatible service needs: object, accessible name,
// placeholder (the default), setting key, field.
struct NameBox {
  const char *object;
  const char *accessible;
  const QString &fallback;
  const QString &setting;
  ServiceField field;
};
// Only the speech and synthesis slots have name boxes: two models and one voice. The cases below
// expect them hidden under Watson and shown under OpenAI-compatible; fallback is compared with the
// placeholder text.
const NameBox NameBoxes[] = {
    {"speechModelEdit", "Speech To Text Model", DefaultSpeechModel,
     setting_names::SpeechModel, ServiceField::SpeechModel},
    {"synthesisModelEdit", "Text To Speech Model", DefaultSynthesisModel,
     setting_names::SynthesisModel, ServiceField::SynthesisModel},
    {"synthesisVoiceEdit", "Text To Speech Voice", DefaultSynthesisVoice,
     setting_names::SynthesisVoice, ServiceField::SynthesisVoice},
};

// What runs left in the program's private folder: nothing, as each run
// removes its working folder with everything in it.
QStringList WorkspaceEntries() {
  // Hidden and system entries are listed too, so even a leftover dotfile makes the list non-empty
  // and fails the comparison with an empty list.
  return QDir(PrivateFolder())
      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                 QDir::System);
}

} // namespace

// Each case builds its own SettingsWindow over a plain QWidget that stands for the main window.
// Because init clears the store first, what a window loads comes only from what that case saved.
class SettingsWindowTest : public QObject {
  Q_OBJECT

  QLineEdit *box(SettingsWindow &w, const char *name) {
    // Gives nullptr when no QLineEdit has that object name; only the layout case checks for this,
    // the others dereference the result at once.
    return w.findChild<QLineEdit *>(QString::fromLatin1(name));
  }
  QPushButton *button(SettingsWindow &w, const char *name) {
    return w.findChild<QPushButton *>(QString::fromLatin1(name));
  }
  QComboBox *combo(SettingsWindow &w, const char *name) {
    return w.findChild<QComboBox *>(QString::fromLatin1(name));
  }
  // Chooses a kind by its shown name, as a user picks it from the list.
  void choose(SettingsWindow &w, const char *name, ServiceKind kind) {
    // The kind is found by its shown name, so a change in ShownName or in the combo's list makes
    // findText give -1 and the QVERIFY2 fail.
    QComboBox *box = combo(w, name);
    const int index = box->findText(ShownName(kind));
    // A failing QVERIFY2 here only returns from choose; the calling case goes on, but it is
    // already marked failed.
    QVERIFY2(index >= 0, name);
    // Setting the index fires the same change as a user pick, so the store is written at once, as
    // the checks on the stored kinds show.
    box->setCurrentIndex(index);
  }

private slots:
  // After this, Stored gives "<absent>" for every key until a window or a case writes one.
  void init() {
    // Every case starts from an empty store.
    QSettings(QSettings::UserScope, SettingsApplication, SettingsSection)
        .clear();
  }

  void hasTheFramesLabelsAndButtonsWithTheirNames() {
    QWidget main;
    SettingsWindow w(&main);
    QCOMPARE(w.windowTitle(), QStringLiteral("Parlavent"));
    QStringList frames;
    for (QGroupBox *frame : w.findChildren<QGroupBox *>())
      frames.append(frame->title());
    // Compared as an ordered list, so an added, renamed or reordered frame fails the case.
    QCOMPARE(frames,
             QStringList({"Enter Your IBM API Key and URL for Speech To Text",
                          "Enter Your IBM API Key and URL for Translator",
                          "Enter Your IBM API Key and URL for Text To Speech",
                          "How To Get Your API Key and URL",
                          "Get Your IBM API Key"}));
    for (const Box &b : Boxes) {
      QLineEdit *edit = box(w, b.object);
      QVERIFY2(edit, b.object);
      QCOMPARE(edit->accessibleName(), QString::fromLatin1(b.accessible));
    }
    QStringList captions;
    for (QPushButton *b : w.findChildren<QPushButton *>()) {
      captions.append(b->text());
      // Every button's accessible name must equal its caption exactly.
      QCOMPARE(b->accessibleName(), b->text());
    }
    // Six "?" buttons, one hint per box, matching the six hint buttons the hints case presses.
    QCOMPARE(captions.count(QStringLiteral("?")), 6);
    for (const char *caption :
         {"Click Here For Instructions", "Open https://cloud.ibm.com",
          "Test API Keys and URLs", "Close"})
      QVERIFY2(captions.contains(QString::fromLatin1(caption)), caption);
    QStringList labels;
    for (QLabel *label : w.findChildren<QLabel *>()) {
      labels.append(label->text());
      // A label passes with either an accessible name or a buddy widget that carries the name.
      QVERIFY(!label->accessibleName().isEmpty() || label->buddy());
    }
    // One of each per slot: three "API Key", "URL" and "Kind" labels; "Model" appears twice
    // (speech and synthesis) and "Voice" once (synthesis), matching NameBoxes.
    QCOMPARE(labels.count(QStringLiteral("API Key")), 3);
    QCOMPARE(labels.count(QStringLiteral("URL")), 3);
    QCOMPARE(labels.count(QStringLiteral("Kind")), 3);
    QCOMPARE(labels.count(QStringLiteral("Model")), 2);
    QCOMPARE(labels.count(QStringLiteral("Voice")), 1);
    // Each kind choice lists its slot's kinds, the default first, and tells
    // which engines speak each.
    for (const KindChoice &k : Kinds) {
      QComboBox *choice = combo(w, k.object);
      QVERIFY2(choice, k.object);
      QCOMPARE(choice->accessibleName(), QString::fromLatin1(k.accessible));
      QStringList shown;
      for (int i = 0; i < choice->count(); ++i)
        shown << choice->itemText(i);
      QStringList expected;
      // The expected order comes from KindsOf, so the combo must list the kinds in exactly that
      // order, with the default first.
      for (const ServiceKind kind : KindsOf(k.slot))
        expected << ShownName(kind);
      QCOMPARE(shown, expected);
      QVERIFY(choice->toolTip().contains(QStringLiteral("parlavent-services")));
    }
    QVERIFY(combo(w, "speechKindCombo")->toolTip().contains("whisper.cpp"));
    QVERIFY(combo(w, "translatorKindCombo")->toolTip().contains("api-free"));
    for (const NameBox &n : NameBoxes) {
      QLineEdit *edit = box(w, n.object);
      QVERIFY2(edit, n.object);
      QCOMPARE(edit->accessibleName(), QString::fromLatin1(n.accessible));
      // An empty name box shows its default as placeholder text, not as content.
      QCOMPARE(edit->placeholderText(), n.fallback);
    }
    QCOMPARE(w.findChild<QLabel *>("kindsHelpLabel")->accessibleName(),
             QStringLiteral("Kinds: Watson (IBM Cloud); OpenAI-compatible "
                            "(OpenAI, Groq, whisper.cpp, speaches, LocalAI, "
                            "vLLM, Kokoro, Piper); LibreTranslate; DeepL."));
    // Every line has its height, and the window still fits a 1366 by 768
    // screen, panels included.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Group boxes are left out of the check; every other visible widget must be at least as tall
    // as its minimum size hint.
    for (QWidget *part : w.findChildren<QWidget *>())
      if (part->isVisible() && !qobject_cast<QGroupBox *>(part))
        QVERIFY2(part->height() >= part->minimumSizeHint().height(),
                 qPrintable(part->objectName()));
    // The height cap is 700 rather than 768, which leaves 68 pixels of the 1366 by 768 screen for
    // desktop panels.
    QVERIFY2(
        w.width() <= 1366 && w.height() <= 700,
        qPrintable(QStringLiteral("%1 x %2").arg(w.width()).arg(w.height())));
    QVERIFY(labels.contains(
        "This software uses the IBM Cloud API as the backbone for all "
        "MP3-to-text translations. Therefore you must obtain your own IBM "
        "Cloud API key and URL to use this software."));
    QVERIFY(labels.contains(
        "Please note that you have to enter your payment information into "
        "the IBM site to get this software for big conversions. Smaller "
        "conversions and testing can be done for free."));
    // The offline services are named beside the cloud texts, with how to
    // set them up and start them.
    const QString offline =
        w.findChild<QLabel *>("offlineServicesLabel")->text();
    // Each fragment is looked for in the label text separately, so their order in the label is not
    // checked.
    for (const char *said :
         {"The offline services stand in", "parlavent-services-setup",
          "systemctl --user start parlavent-services",
          "\"The offline services\""})
      QVERIFY2(offline.contains(QString::fromLatin1(said)), said);
    // White in a light scheme: the scheme's text background, in its text
    // colour (a dark scheme is checked in window_keys_and_looks_test).
    for (const char *name : {"explanationLabel", "paymentLabel"}) {
      auto *explanation = w.findChild<QLabel *>(name);
      QVERIFY(explanation->autoFillBackground());
      // The background role is read from the palette, which is what autoFillBackground paints
      // with.
      QCOMPARE(explanation->palette().color(explanation->backgroundRole()),
               QColor(Qt::white));
      QCOMPARE(explanation->foregroundRole(), QPalette::Text);
    }
  }

  void boxesMirrorTheStoreAtEveryChange() {
    // Saved with blanks at both ends to show that the box loads the stored text untrimmed.
    SaveSetting(SettingsApplication, SettingsSection, setting_names::SpeechKey,
                QStringLiteral(" key with blanks "));
    QWidget main;
    {
      SettingsWindow w(&main);
      QCOMPARE(box(w, "speechKeyEdit")->text(),
               QStringLiteral(" key with blanks "));
      // A box whose key was absent is stored empty from the load on.
      QCOMPARE(Stored(setting_names::SynthesisUrl), QString());

      QLineEdit *url = box(w, "translatorUrlEdit");
      url->setFocus();
      QTest::keyClicks(url, "http://a ");
      QCOMPARE(Stored(setting_names::TranslatorUrl),
               QStringLiteral("http://a "));
      QTest::keyClick(url, Qt::Key_Backspace);
      QCOMPARE(Stored(setting_names::TranslatorUrl),
               QStringLiteral("http://a"));
    }
    // A new window loads from the store, so it shows the last value written while the first window
    // was open.
    SettingsWindow again(&main);
    QCOMPARE(box(again, "translatorUrlEdit")->text(),
             QStringLiteral("http://a"));
  }

  // The kind is stored when chosen, comes back in a new window, decides
  // which name boxes show, and is what the run reads.
  void kindsAreStoredRestoredAndShowTheBoxesTheyNeed() {
    // Catches any message the window might show; the case ends by requiring that none was shown.
    ScriptedMessages messages;
    QWidget main;
    // isHidden is used rather than isVisible because the window is never shown, so isVisible would
    // be false for every box.
    const auto shown = [](SettingsWindow &w, const char *name) {
      return !w.findChild<QLineEdit *>(name)->isHidden();
    };
    {
      SettingsWindow w(&main);
      for (const KindChoice &k : Kinds) {
        QCOMPARE(combo(w, k.object)->currentText(), QStringLiteral("Watson"));
        // With nothing stored, the window's value for each kind field is empty, even though the
        // combo shows Watson.
        QCOMPARE(w.value(k.field), QString());
        // Absent is stored empty at the load, as the boxes are.
        QCOMPARE(Stored(k.setting), QString());
      }
      for (const NameBox &n : NameBoxes) {
        QVERIFY2(!shown(w, n.object), n.object);
        QCOMPARE(Stored(n.setting), QString());
      }

      // Speech and synthesis get OpenAI-compatible, which brings up all three name boxes; DeepL
      // for the translator has no name box.
      choose(w, "speechKindCombo", ServiceKind::OpenAi);
      choose(w, "translatorKindCombo", ServiceKind::DeepL);
      choose(w, "synthesisKindCombo", ServiceKind::OpenAi);
      QCOMPARE(Stored(setting_names::SpeechKind), QStringLiteral("openai"));
      QCOMPARE(Stored(setting_names::TranslatorKind), QStringLiteral("deepl"));
      QCOMPARE(Stored(setting_names::SynthesisKind), QStringLiteral("openai"));
      for (const NameBox &n : NameBoxes) {
        QVERIFY2(shown(w, n.object), n.object);
        QLineEdit *edit = box(w, n.object);
        edit->setFocus();
        // Typing is written through to the store and read back by value() with its trailing blank.
        QTest::keyClicks(edit, QStringLiteral("name "));
        QCOMPARE(Stored(n.setting), QStringLiteral("name "));
        QCOMPARE(w.value(n.field), QStringLiteral("name "));
      }
      // While the window exists, Credentials() is the window itself, so this reads the chosen
      // translator kind.
      QCOMPARE(Credentials().value(ServiceField::TranslatorKind),
               QStringLiteral("deepl"));
    }
    // The new window maps the stored lowercase ids "openai" and "deepl" back to their shown names.
    SettingsWindow again(&main);
    QCOMPARE(combo(again, "speechKindCombo")->currentText(),
             QStringLiteral("OpenAI-compatible"));
    QCOMPARE(combo(again, "translatorKindCombo")->currentText(),
             QStringLiteral("DeepL"));
    for (const NameBox &n : NameBoxes) {
      QVERIFY2(shown(again, n.object), n.object);
      QCOMPARE(box(again, n.object)->text(), QStringLiteral("name "));
    }
    // Back to Watson: the names stay stored, their boxes go.
    choose(again, "synthesisKindCombo", ServiceKind::Watson);
    QCOMPARE(Stored(setting_names::SynthesisKind), QStringLiteral("watson"));
    QVERIFY(!shown(again, "synthesisVoiceEdit"));
    QVERIFY(shown(again, "speechModelEdit"));
    QCOMPARE(Stored(setting_names::SynthesisVoice), QStringLiteral("name "));
    QVERIFY(messages.shown().isEmpty());
  }

  // A stored kind is kept exactly as it is: one the slot does not speak is
  // shown under its own name, so the run refuses it by that name.
  void storedKindsAreShownAndKeptAsTheyAre_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("refused");
    // "whisperx" matches no kind at all.
    QTest::newRow("unknown") << "whisperx"
                             << "whisperx (unknown kind)" << true;
    // " deepl " names a translator kind, not a speech one, so it is refused; it is shown trimmed,
    // with "(unknown kind)" added.
    QTest::newRow("another slot's kind") << " deepl "
                                         << "deepl (unknown kind)" << true;
    // Matched ignoring letter case and surrounding blanks, so it is shown as OpenAI-compatible and
    // accepted.
    QTest::newRow("letter case and blanks") << " OpenAI "
                                            << "OpenAI-compatible" << false;
  }
  void storedKindsAreShownAndKeptAsTheyAre() {
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(bool, refused);
    SaveSetting(SettingsApplication, SettingsSection, setting_names::SpeechKind,
                stored);
    ScriptedMessages messages;
    QWidget main;
    SettingsWindow w(&main);
    QCOMPARE(combo(w, "speechKindCombo")->currentText(), shown);
    // Showing a kind does not rewrite the store; the stored text, blanks included, stays byte for
    // byte.
    QCOMPARE(Stored(setting_names::SpeechKind), stored);
    QCOMPARE(w.value(ServiceField::SpeechKind), stored);
    QCOMPARE(box(w, "speechModelEdit")->isHidden(), refused);
    QString problem;
    // PlanServices gives no plan for a refused kind, and the problem text names the trimmed stored
    // kind in quotes, e.g. "deepl" for " deepl ".
    QCOMPARE(!PlanServices(w, &problem).has_value(), refused);
    if (refused)
      QVERIFY2(problem.contains(QLatin1Char('"') + stored.trimmed() +
                                QLatin1Char('"')),
               qPrintable(problem));
    // Choosing a kind replaces it; the unknown one can be chosen again.
    choose(w, "speechKindCombo", ServiceKind::Watson);
    QCOMPARE(Stored(setting_names::SpeechKind), QStringLiteral("watson"));
    QComboBox *choice = combo(w, "speechKindCombo");
    // Picking the shown entry again writes back the stored string unchanged for an unknown kind,
    // e.g. " deepl " with its blanks, but the canonical "openai" for a recognised one.
    choice->setCurrentIndex(choice->findText(shown));
    QCOMPARE(Stored(setting_names::SpeechKind),
             refused ? stored : QStringLiteral("openai"));
    QVERIFY(messages.shown().isEmpty());
  }

  void enteringABoxSelectsAllItsText() {
    QWidget main;
    SettingsWindow w(&main);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QLineEdit *key = box(w, "speechKeyEdit");
    QLineEdit *url = box(w, "speechUrlEdit");
    key->setText(QStringLiteral("abc def"));
    url->setText(QStringLiteral("http://x"));
    // The URL box takes focus first, so the key box then gets a real focus-in by tab rather than
    // already holding focus.
    url->setFocus(Qt::OtherFocusReason);
    key->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(key->selectedText(), QStringLiteral("abc def"));
    // A click at x = 5, halfway down the box, lands inside the text but must still select all of
    // it.
    QTest::mouseClick(url, Qt::LeftButton, {}, QPoint(5, url->height() / 2));
    QTRY_COMPARE(url->selectedText(), QStringLiteral("http://x"));
  }

  void hintsHaveTheirTextsAndExamplesOfTheRightForm() {
    QWidget main;
    SettingsWindow w(&main);
    ScriptedMessages messages;
    // Each hint text starts with one of these prefixes, which end in two bare carriage returns;
    // the example follows them.
    const QString key =
        QStringLiteral("Your key should look similar to, but not exactly, "
                       "like this:\r\r");
    const QString url = QStringLiteral(
        "Your URL should look similar to, but not exactly, like this:\r\r");
    const QString might = QStringLiteral(
        "Your URL might look similar to, but not exactly, like this:\r\r");
    // A key example must be exactly 44 characters of letters, digits, underscore and hyphen.
    const QRegularExpression keyForm(QStringLiteral("^[A-Za-z0-9_-]{44}$"));
    // Lowercase hex in groups of 8-4-4-4-12, anchored at the end, so nothing may follow the
    // instance id.
    const QString guid = QStringLiteral(
        "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    const struct {
      const char *button;
      QString first;
      QRegularExpression example;
    } hints[] = {
        {"speechKeyHintButton", key, keyForm},
        {"translatorKeyHintButton", key, keyForm},
        {"synthesisKeyHintButton", key, keyForm},
        {"speechUrlHintButton", url,
         QRegularExpression(
             "^https://stream\\.watsonplatform\\.net/speech-to-text/api$")},
        {"translatorUrlHintButton", might,
         QRegularExpression("^https://api\\.[a-z-]+\\.language-translator\\."
                            "watson\\.cloud\\.ibm\\.com/instances/" +
                            guid)},
        {"synthesisUrlHintButton", url,
         QRegularExpression("^https://api\\.[a-z-]+\\.text-to-speech\\."
                            "watson\\.cloud\\.ibm\\.com/instances/" +
                            guid)},
    };
    QStringList examples;
    for (const auto &hint : hints) {
      // Cleared for each button, so exactly one message is counted per click.
      messages.clear();
      button(w, hint.button)->click();
      QCOMPARE(messages.shown().size(), 1);
      const Message &m = messages.shown().first();
      QCOMPARE(m.title, QStringLiteral("Parlavent"));
      QCOMPARE(m.buttons, MessageButtons::Ok);
      QCOMPARE(m.icon, MessageIcon::None);
      QVERIFY2(m.text.startsWith(hint.first), hint.button);
      // The example is whatever follows the prefix and must match the form completely.
      const QString example = m.text.mid(hint.first.size());
      QVERIFY2(hint.example.match(example).hasMatch(), qPrintable(example));
      examples.append(example);
    }
    // After duplicates are dropped, six remain, so no two hints give the same example.
    examples.removeDuplicates();
    QCOMPARE(examples.size(), 6);
  }

  void instructionsAreSixteenLinesWithACrAloneAfterTheFourteenth() {
    QWidget main;
    SettingsWindow w(&main);
    ScriptedMessages messages;
    button(w, "instructionsButton")->click();
    QCOMPARE(messages.shown().size(), 1);
    const QString text = messages.shown().first().text;
    QCOMPARE(text, InstructionsText());
    QVERIFY(text.startsWith("Go to: https://cloud.ibm.com/\r\nCreate an IBM "
                            "Cloud Account\r\n"));
    QVERIFY(text.contains("Look for the Search Bar and type \"translator\"\r\n"
                          "(repeat)\rLook for the Search Bar and type \"text "
                          "to speech\"\r\n(repeat)"));
    QVERIFY(text.endsWith("(repeat)"));
    // Fourteen CRLF breaks plus the one bare CR between "(repeat)" and the text-to-speech line
    // make 15 carriage returns; with no trailing break that gives 16 lines.
    QCOMPARE(text.count("\r\n"), 14);
    QCOMPARE(text.count('\r'), 15);
    QVERIFY(text.contains("Click Show Creditials or you can view the new "
                          "service name in the Dashboard"));
  }

  void openButtonOpensTheProviderSiteThroughTheDesktop() {
    QList<QUrl> opened;
    // Records each URL instead of opening it on the desktop.
    SetDesktopOpenerForTesting([&](const QUrl &url) { opened.append(url); });
    QWidget main;
    SettingsWindow w(&main);
    button(w, "openProviderSiteButton")->click();
    // The opener is reset before the comparison, so a failing QCOMPARE does not leave the
    // recording hook installed for later cases.
    SetDesktopOpenerForTesting(nullptr);
    QCOMPARE(opened, QList<QUrl>{QUrl("https://cloud.ibm.com/")});
  }

  void keysAreMaskedUntilShownAndStoredUnchanged() {
    QWidget main;
    SettingsWindow w(&main);
    w.show();
    QLineEdit *key = box(w, "translatorKeyEdit");
    key->setText(QStringLiteral("secret key"));
    for (const Box &b : Boxes) {
      // Three of the six boxes are key boxes; each must be masked, and each URL box must show its
      // text plainly.
      const bool isKey = QByteArray(b.object).contains("Key");
      QCOMPARE(box(w, b.object)->echoMode(),
               isKey ? QLineEdit::Password : QLineEdit::Normal);
    }
    auto *show = w.findChild<QCheckBox *>("showKeysCheck");
    QCOMPARE(show->text(), QStringLiteral("Show keys"));
    QCOMPARE(show->accessibleName(), QStringLiteral("Show keys"));
    show->click();
    QCOMPARE(key->echoMode(), QLineEdit::Normal);
    // Unmasking changes only the display; the store and translatorKey() keep the same text.
    QCOMPARE(Stored(setting_names::TranslatorKey),
             QStringLiteral("secret key"));
    QCOMPARE(w.translatorKey(), QStringLiteral("secret key"));
    // Shown keys go back under the mask when the window goes away.
    w.hide();
    w.show();
    QCOMPARE(key->echoMode(), QLineEdit::Password);
    QVERIFY(!show->isChecked());
  }

  void clientsReadTheBoxesWhileTheWindowExists() {
    SaveSetting(SettingsApplication, SettingsSection, setting_names::SpeechUrl,
                QStringLiteral("stored"));
    QWidget main;
    {
      SettingsWindow w(&main);
      // While the window exists, the global credentials are this window.
      QCOMPARE(&Credentials(), static_cast<ServiceCredentials *>(&w));
      box(w, "speechUrlEdit")->setText(QStringLiteral(" typed "));
      // The box is read live and untrimmed, ahead of the stored value.
      QCOMPARE(Credentials().speechUrl(), QStringLiteral(" typed "));
    }
    // After the window is gone, credentials come from the store, which still holds " typed "
    // because every box change was written to it.
    QCOMPARE(Credentials().speechUrl(), QStringLiteral(" typed "));
    QVERIFY(dynamic_cast<const StoredCredentials *>(&Credentials()));
  }

  void closeAndTitleBarCloseShowTheMainWindowAgain() {
    QWidget main;
    SettingsWindow w(&main);
    w.show();
    main.hide();
    button(w, "closeButton")->click();
    QVERIFY(main.isVisible());
    QVERIFY(!w.isVisible());

    w.show();
    main.hide();
    QVERIFY(w.close());
    QVERIFY(main.isVisible());
    QVERIFY(!w.isVisible());
  }

  void keyTestNeedsAllThreeKeysAndCountsBlanksAsEntered_data() {
    QTest::addColumn<QString>("speech");
    QTest::addColumn<QString>("translator");
    QTest::addColumn<QString>("synthesis");
    QTest::addColumn<bool>("tested");
    QTest::newRow("all three") << "test-key"
                               << "test-key"
                               << "test-key" << true;
    QTest::newRow("speech empty") << ""
                                  << "test-key"
                                  << "test-key" << false;
    QTest::newRow("translator empty") << "test-key"
                                      << ""
                                      << "test-key" << false;
    QTest::newRow("synthesis empty") << "test-key"
                                     << "test-key"
                                     << "" << false;
    // A single blank counts as an entered key; it is not trimmed away.
    QTest::newRow("a blank is a key") << " "
                                      << "test-key"
                                      << "test-key" << true;
  }
  void keyTestNeedsAllThreeKeysAndCountsBlanksAsEntered() {
    QFETCH(QString, speech);
    QFETCH(QString, translator);
    QFETCH(QString, synthesis);
    QFETCH(bool, tested);
    LoopbackServices server;
    QTemporaryDir program;
    // The key test needs a sample in the program folder: a small file that starts with the FLAC
    // marker followed by 300 filler bytes.
    WriteFile(program.filePath("test.flac"), "fLaC" + QByteArray(300, '\x11'));
    SetProgramFolderForTesting(program.path());
    QWidget main;
    SettingsWindow w(&main);
    for (const char *name :
         {"speechUrlEdit", "translatorUrlEdit", "synthesisUrlEdit"})
      box(w, name)->setText(server.url());
    box(w, "speechKeyEdit")->setText(speech);
    box(w, "translatorKeyEdit")->setText(translator);
    box(w, "synthesisKeyEdit")->setText(synthesis);
    ScriptedMessages messages;
    button(w, "testKeysButton")->click();
    // The test runs as a job; the window stays responsive meanwhile.
    QVERIFY(w.testing() || !messages.shown().isEmpty());
    // Waits up to 60 seconds for the job to end.
    QTRY_VERIFY_WITH_TIMEOUT(!w.testing(), 60000);
    SetProgramFolderForTesting(QString());

    QCOMPARE(messages.texts().size(), 1);
    if (!tested) {
      QCOMPARE(messages.texts().first(),
               QStringLiteral("You must enter your API Key first."));
      // An empty key stops the test before any request reaches the server.
      QVERIFY(server.requests().isEmpty());
    } else {
      // The blank key reaches the service as typed.
      QVERIFY(!server.requests().isEmpty());
      // The first request carries the speech key as its password, byte for byte, blank included.
      QCOMPARE(server.requests().first().password, speech.toUtf8());
      // Only the real key gets the success text with the three kinds checked; for the blank key
      // the case only requires that the empty-key message was not given.
      if (speech == QStringLiteral("test-key"))
        QCOMPARE(
            messages.texts().first(),
            QStringLiteral("Congratulations! Your API Keys are valid and "
                           "working.\r\n\r\nChecked as speech to text: Watson; "
                           "translator: Watson; text to speech: Watson."));
      else
        QVERIFY(messages.texts().first() !=
                QStringLiteral("You must enter your API Key first."));
    }
    QCOMPARE(messages.shown().first().title, QStringLiteral("Parlavent"));
    // When the job ends, the pointer is back to the default, the busy flag is released and the
    // working folder is gone.
    QCOMPARE(w.pointer(), SettingsWindow::Pointer::Default);
    QVERIFY(!IsBusy());
    QCOMPARE(WorkspaceEntries(), QStringList());
  }

  // Services on this computer that are not running (the port refuses the
  // connection): the message says so and how to start them.
  void keyTestNamesOfflineServicesThatAreNotRunning() {
    const ClosedLoopbackPort closed;
    QTemporaryDir program;
    WriteFile(program.filePath("test.flac"), "fLaC" + QByteArray(300, '\x11'));
    SetProgramFolderForTesting(program.path());
    QWidget main;
    SettingsWindow w(&main);
    // Every box gets "test-key" first; the URL boxes are then overwritten, so only the key boxes
    // keep it.
    for (const Box &b : Boxes)
      box(w, b.object)->setText(QStringLiteral("test-key"));
    for (const char *name :
         {"speechUrlEdit", "translatorUrlEdit", "synthesisUrlEdit"})
      box(w, name)->setText(closed.url());
    ScriptedMessages messages;
    button(w, "testKeysButton")->click();
    // The test runs as a job; the window stays responsive meanwhile.
    QVERIFY(w.testing() || !messages.shown().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!w.testing(), 60000);
    SetProgramFolderForTesting(QString());
    QCOMPARE(messages.texts().size(), 1);
    const QString text = messages.texts().first();
    QVERIFY2(text.startsWith(
                 QStringLiteral("Incorrect. Please check your API keys.")),
             qPrintable(text));
    // The message names the exact URL that refused the connection.
    QVERIFY2(text.contains(
                 QStringLiteral(
                     "The offline services on this computer are not running: "
                     "nothing answers at ") +
                 closed.url()),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral(
                 "\r\nsystemctl --user start parlavent-services\r\n")),
             qPrintable(text));
  }

  void pointerIsTheHandOverButtonsAndTheArrowOverFrames() {
    QWidget main;
    SettingsWindow w(&main);
    w.show();
    // The event is sent straight to the button, so no real pointer is needed on the offscreen
    // platform.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(button(w, "testKeysButton"), &enter);
    QCOMPARE(w.pointer(), SettingsWindow::Pointer::Hand);
    auto *frame = w.findChild<QGroupBox *>("speechFrame");
    // A move at (2, 2) inside the frame must set the arrow pointer again.
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), QPointF(2, 2),
                     frame->mapToGlobal(QPointF(2, 2)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(frame, &move);
    QCOMPARE(w.pointer(), SettingsWindow::Pointer::Default);
  }

  void keyTestIsRefusedSilentlyWhileBusy() {
    LoopbackServices server;
    QWidget main;
    SettingsWindow w(&main);
    for (const Box &b : Boxes)
      box(w, b.object)->setText(QStringLiteral("x"));
    ScriptedMessages messages;
    // Marks the program busy for the rest of the case, as a running job would.
    BusyGuard run;
    // The click is refused quietly: no message, no request, and the pointer keeps its default.
    button(w, "testKeysButton")->click();
    QVERIFY(messages.shown().isEmpty());
    QVERIFY(server.requests().isEmpty());
    QCOMPARE(w.pointer(), SettingsWindow::Pointer::Default);
    // The program is still busy because the guard holds the flag, not the window.
    QVERIFY(IsBusy());
  }
};

// Builds the test's main for a case class that needs a GUI application to make windows.
PARLAVENT_WINDOW_TEST_MAIN(SettingsWindowTest)
#include "settings_window_test.moc"
