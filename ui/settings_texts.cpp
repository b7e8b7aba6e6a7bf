/*
 * Builds the settings window's fixed texts as plain strings, so a test can read them without
 * opening the window. HintText pairs a shared first line with a per-field example through
 * WithExample. InstructionsText joins a fixed list of steps with deliberately mixed line endings.
 * KindChoiceText asks KindsOf for the kinds a slot offers and names the engines that fit each one.
 * The only shared state is the three constant first lines.
 */
#include "ui/settings_texts.h"

#include <QStringList>

namespace parlavent {

namespace {

const QString KeyLine = QStringLiteral(
    "Your key should look similar to, but not exactly, like this:");
const QString UrlLine = QStringLiteral(
    "Your URL should look similar to, but not exactly, like this:");
const QString MightUrlLine = QStringLiteral(
    "Your URL might look similar to, but not exactly, like this:");

// Joins the two parts with two carriage returns and no line feed, so the message keeps exactly
// that form: first line, CR, CR, example.
QString WithExample(const QString &firstLine, const QString &example) {
  return firstLine + QStringLiteral("\r\r") + example;
}

} // namespace

// The three key hints share KeyLine. The speech and synthesis URL hints share UrlLine. Only the
// translator URL uses the "might" wording.
QString HintText(Hint hint) {
  switch (hint) {
  case Hint::SpeechKey:
    return WithExample(
        KeyLine,
        QStringLiteral("q7Vd2-Lm9xT_Rw4bKp0sEz8Nf3Hj6Ya1Gc5Uo-Xi2Ze7"));
  case Hint::TranslatorKey:
    return WithExample(
        KeyLine,
        QStringLiteral("Hs3kP_x8Qm1-Zt6yWc0RbN4vLd9FgJ2eUo7Ai5Kq-Tr3"));
  case Hint::SynthesisKey:
    return WithExample(
        KeyLine,
        QStringLiteral("b2Nw-8YtXc5Qe1_Gz7Lm4Rk0Hs9Vd3Fp6Ju-Oa2Ei8Wn"));
  case Hint::SpeechUrl:
    return WithExample(
        UrlLine,
        QStringLiteral("https://stream.watsonplatform.net/speech-to-text/api"));
  case Hint::TranslatorUrl:
    return WithExample(
        MightUrlLine,
        QStringLiteral(
            "https://api.eu-de.language-translator.watson.cloud."
            "ibm.com/instances/3f9a1c2e-7b4d-4e8a-9c61-0d5b2f7e8a94"));
  case Hint::SynthesisUrl:
    return WithExample(
        UrlLine,
        QStringLiteral("https://api.us-south.text-to-speech.watson.cloud.ibm."
                       "com/instances/a6c2e9f1-4b8d-47e3-b5a0-9d1f3c7e2b68"));
  }
  // Reached only for a value outside the enum; the caller then gets an empty string.
  return {};
}

QString InstructionsText() {
  // The first step is built from ProviderSite plus a trailing slash, so it matches the address the
  // "Open" button opens.
  const QStringList lines = {
      QStringLiteral("Go to: ") + ProviderSite + QStringLiteral("/"),
      QStringLiteral("Create an IBM Cloud Account"),
      QStringLiteral("Enter email and details"),
      QStringLiteral("Login to IBM Cloud with your new login"),
      QStringLiteral("Look for the Search Bar and type \"speech to text\""),
      QStringLiteral("Click Results: Speech to Text"),
      QStringLiteral("Enter details such as Service Name"),
      QStringLiteral("Select Lite"),
      QStringLiteral("Click Create"),
      QStringLiteral("Click Show Creditials or you can view the new service "
                     "name in the Dashboard"),
      QStringLiteral("Copy the API Key to the clipboard and paste into this "
                     "software"),
      QStringLiteral("Copy the URL to the clipboard and paste into this "
                     "software"),
      QStringLiteral("Look for the Search Bar and type \"translator\""),
      QStringLiteral("(repeat)"),
      QStringLiteral("Look for the Search Bar and type \"text to speech\""),
      QStringLiteral("(repeat)"),
  };
  QString text;
  // Sixteen lines need fifteen separators: fourteen "\r\n" and one lone '\r'. Index 13 is the
  // first "(repeat)", the one after the translator search step.
  for (qsizetype i = 0; i < lines.size(); ++i) {
    text += lines.at(i);
    // The fourteenth line ends in a CR alone, the last in nothing.
    if (i == 13)
      text += QLatin1Char('\r');
    else if (i + 1 < lines.size())
      text += QStringLiteral("\r\n");
  }
  return text;
}

// The line breaks are fixed inside the string; the window turns them into spaces for the label's
// accessible name.
QString OfflineServicesText() {
  // Broken by hand, as the kinds' lines are: it sits beside "Show keys".
  return QStringLiteral(
      "No IBM Cloud account? The offline services stand in on this\n"
      "computer: set them up once with parlavent-services-setup, then\n"
      "start them with systemctl --user start parlavent-services\n"
      "(README: \"The offline services\").");
}

QString HelpGuideText() {
  return QStringLiteral(
      "Without a cloud account: see the section \"The offline services\" "
      "in the README, and the manual page (man parlavent).");
}

QString KindsHelpText() {
  // Broken by hand: a wrapped label in a frame beside another is not given
  // the height of its lines.
  return QStringLiteral("Kinds: Watson (IBM Cloud); OpenAI-compatible\n"
                        "(OpenAI, Groq, whisper.cpp, speaches, LocalAI,\n"
                        "vLLM, Kokoro, Piper); LibreTranslate; DeepL.");
}

// Returns one line per kind, in the order KindsOf gives for the slot.
QString KindChoiceText(ServiceSlot slot) {
  // The engines are named per kind, so the tip lists only what this slot
  // can speak.
  QStringList lines;
  for (const ServiceKind kind : KindsOf(slot)) {
    QString engines;
    // The switch has no default; a kind not listed here leaves engines empty, and its line reads
    // just "Name: ".
    switch (kind) {
    case ServiceKind::Watson:
      engines = QStringLiteral("IBM Cloud Watson, or parlavent-services");
      break;
    case ServiceKind::OpenAi:
      engines = QStringLiteral(
          "OpenAI, Groq, whisper.cpp server, speaches, LocalAI, vLLM, "
          "Kokoro or Piper front ends, or parlavent-services");
      break;
    case ServiceKind::LibreTranslate:
      engines =
          QStringLiteral("a LibreTranslate server, or parlavent-services");
      break;
    case ServiceKind::DeepL:
      engines = QStringLiteral("DeepL: https://api.deepl.com, or "
                               "https://api-free.deepl.com for keys ending "
                               "in \":fx\"");
      break;
    }
    lines << ShownName(kind) + QStringLiteral(": ") + engines;
  }
  // The lines are joined with '\n', unlike the hint messages, which use CR.
  return lines.join(QLatin1Char('\n'));
}

} // namespace parlavent
