// Renders the main window, with a few files listed (long folders, one
// converted and one failed), to a PNG for review, and with --settings the
// settings window (example values, keys masked), with --kinds the settings
// window again with other kinds than Watson; --dark shows them under a dark
// colour scheme. Each window opens at the size it takes on that screen:
//   QT_QPA_PLATFORM=offscreen:configfile=tests/ui/laptop_screen.json
//   [QT_SCALE_FACTOR=2] build/tests/bin/window_picture out.png [--skin]
//       [--dark] [--settings settings.png] [--kinds kinds.png]
// The settings store points at a private folder, and the skin and hand
// cursor come from the build folder only when --skin is given.
#include "common/setting_names.h"
#include "common/settings_store.h"
#include "platform/program_folder.h"
#include "tests/ui/dark_palette.h"
#include "ui/file_list.h"
#include "ui/main_window.h"
#include "ui/run_outcome.h"
#include "ui/settings_window.h"
#include "ui/text_progress_bar.h"
#include "ui/window_look.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <initializer_list>
#include <utility>

namespace {

using Values = std::initializer_list<std::pair<QString, const char *>>;

// Stores the values as the user would have typed them and renders a new
// settings window.
bool RenderSettings(parlavent::MainWindow &window, Values values,
                    const QString &out) {
  for (const auto &[key, value] : values)
    parlavent::SaveSetting(parlavent::SettingsApplication,
                           parlavent::SettingsSection, key,
                           QString::fromLatin1(value));
  parlavent::SettingsWindow settings(&window, window.handCursor());
  settings.show();
  QApplication::processEvents();
  if (!settings.grab().save(out)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
    return false;
  }
  std::printf("%s\n", qPrintable(out));
  return true;
}

} // namespace

int main(int argc, char **argv) {
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
  qputenv("HOME", QFile::encodeName(home.path()));
  QDir(home.path()).mkpath(QStringLiteral("Desktop"));
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Zentrika"));
  QApplication::setApplicationName(QStringLiteral("Parlavent"));
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() < 2) {
    std::fprintf(stderr, "usage: window_picture OUT.png [--skin] [--dark] "
                         "[--settings SETTINGS.png] [--kinds KINDS.png]\n");
    return 2;
  }
  const bool skin = arguments.contains(QStringLiteral("--skin"));
  if (arguments.contains(QStringLiteral("--dark")))
    parlavent::test::UseDarkScheme();
  // Without --skin the program folder is empty: the platform's own look.
  parlavent::SetProgramFolderForTesting(
      skin ? qEnvironmentVariable("PARLAVENT_BUILD_DIR", QDir::currentPath())
           : home.path());
  parlavent::SetHomePageActionsForTesting({[] { return 1; }, [] {}});

  parlavent::MainWindow window;
  window.load();
  window.show();
  for (const char *path :
       {"/home/ana/Talks/lesson 1.mp3", "/home/ana/Talks/lesson 2.mp3",
        "/home/ana/Talks/Conferencias 2024/keynote - the future of "
        "translation and speech technology (full recording).mp3",
        "/media/usb/Weather/weather_report.mp3",
        "/home/ana/Documents/University of Salamanca/Spanish for Engineers "
        "2024-2025/Recorded lectures, second term/week 07.mp3",
        "/home/ana/Documents/University of Salamanca/Spanish for Engineers "
        "2024-2025/Recorded lectures, second term/week 08.mp3"})
    window.fileList()->addPath(QString::fromUtf8(path));
  parlavent::FileList &list = *window.fileList();
  parlavent::MarkFile(*list.topLevelItem(0), parlavent::FileMark::Converted,
                      QString(),
                      {QStringLiteral("/home/ana/Desktop/lesson 1_Es.mp3")});
  parlavent::MarkFile(*list.topLevelItem(1), parlavent::FileMark::NotConverted,
                      QStringLiteral("reading the source failed"));
  parlavent::MarkFile(*list.topLevelItem(2), parlavent::FileMark::Converting);
  window.progressBar()->setCaption(QStringLiteral("Progress Bar"));
  QApplication::processEvents();
  const QString out = arguments.at(1);
  if (!window.grab().save(out)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
    return 1;
  }
  std::printf("%s\n", qPrintable(out));

  namespace names = parlavent::setting_names;
  const qsizetype settingsAt = arguments.indexOf(QStringLiteral("--settings"));
  if (settingsAt > 0 && settingsAt + 1 < arguments.size() &&
      !RenderSettings(
          window,
          // Made-up values of the real forms; the keys stay masked.
          {{names::SpeechKey, "q7Vd2-Lm9xT_Rw4bKp0sEz8Nf3Hj6Ya1Gc5Uo-Xi2Ze7"},
           {names::SpeechUrl,
            "https://api.eu-de.speech-to-text.watson.cloud.ibm."
            "com/instances/0b7e2c4a-91d3-4f6e-8a25-c3d9e1f4b702"},
           {names::TranslatorKey,
            "Hs3kP_x8Qm1-Zt6yWc0RbN4vLd9FgJ2eUo7Ai5Kq-Tr3"},
           {names::TranslatorUrl,
            "https://api.eu-de.language-translator.watson.cloud.ibm.com/"
            "instances/3f9a1c2e-7b4d-4e8a-9c61-0d5b2f7e8a94"},
           {names::SynthesisKey,
            "b2Nw-8YtXc5Qe1_Gz7Lm4Rk0Hs9Vd3Fp6Ju-Oa2Ei8Wn"},
           {names::SynthesisUrl,
            "https://api.us-south.text-to-speech.watson.cloud.ibm.com/"
            "instances/a6c2e9f1-4b8d-47e3-b5a0-9d1f3c7e2b68"}},
          arguments.at(settingsAt + 1)))
    return 1;
  const qsizetype kindsAt = arguments.indexOf(QStringLiteral("--kinds"));
  if (kindsAt > 0 && kindsAt + 1 < arguments.size() &&
      !RenderSettings(
          window,
          // Engines on this computer: speaches, LibreTranslate and Kokoro.
          {{names::SpeechKind, "openai"},
           {names::SpeechUrl, "http://127.0.0.1:8000"},
           {names::SpeechModel, "Systran/faster-whisper-small"},
           {names::TranslatorKind, "libretranslate"},
           {names::TranslatorUrl, "http://127.0.0.1:5000"},
           {names::SynthesisKind, "openai"},
           {names::SynthesisUrl, "http://127.0.0.1:8880"},
           {names::SynthesisModel, "kokoro"},
           {names::SynthesisVoice, "ef_dora"}},
          arguments.at(kindsAt + 1)))
    return 1;
  return 0;
}
