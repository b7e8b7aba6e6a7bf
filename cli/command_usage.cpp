/*
 * Builds the texts that command mode prints about itself: the program's name as started, the usage
 * line, the --help text and the --version line. UsageLine is made from CommandName, and HelpText
 * is made from UsageLine, the settings file's path and the default model and voice names. The
 * version comes from PARLAVENT_VERSION, which the build may define.
 */
#include "cli/command_usage.h"

#include "common/settings_store.h"
#include "engine/service_kinds.h"

#include <QCoreApplication>
#include <QFileInfo>

#ifndef PARLAVENT_VERSION
// Without a version given at build time, --version still prints a line: "Parlavent unknown"
// followed by a line break.
#define PARLAVENT_VERSION "unknown"
#endif

namespace parlavent {

// Only the last path part of argument zero is used, so a start as "/usr/local/bin/parlavent" gives
// "parlavent". With no arguments, or an empty first one, the fixed name "parlavent" is returned.
QString CommandName() {
  const QStringList arguments = QCoreApplication::arguments();
  if (!arguments.isEmpty() && !arguments.first().isEmpty())
    return QFileInfo(arguments.first()).fileName();
  return QStringLiteral("parlavent");
}

// Both placeholders are shown in double quotes, matching the help's advice to quote names with
// blanks, e.g. Usage: parlavent "<English MP3 file>" "<output folder>".
QString UsageLine() {
  return QStringLiteral("Usage: ") + CommandName() +
         QStringLiteral(" \"<English MP3 file>\" \"<output folder>\"");
}

// The first raw string opens with a line break, so the description starts on the line below the
// usage line. The exit statuses listed here must agree with the CommandExit values that
// RunCommandLine returns.
QString HelpText() {
  // The .arg call binds to the second raw string alone, before the joining. Its %1, %2 and %3 take
  // DefaultSpeechModel, DefaultSynthesisModel and DefaultSynthesisVoice, while a percent sign in
  // the settings path, joined in between, is never read as a placeholder.
  return UsageLine() + QStringLiteral(R"(
Turns the English speech of an MP3 file into Spanish speech: "talk.mp3"
gives "talk_Es.mp3" in the output folder (a long recording gives
"talk_Es_1.mp3", "talk_Es_2.mp3" ...). Without arguments the window opens.

Quote both arguments, as the shell needs for names with blanks. Messages go
to the terminal: "Done." and the results' folder on standard output after a
success; errors, one line each naming the file, the step and the reason,
and then "Done." on standard error after a failure. On a terminal a progress
line shows the file, the step, the piece and "Please wait.. N s".

Conversion options, before the two names:
      --texts        also save the texts: the English as recognized and its
                     Spanish, one utterance a line (talk_En.txt,
                     talk_Es.txt, UTF-8), and as SubRip subtitles with the
                     recognizer's times (talk_En.srt, talk_Es.srt; not
                     written when the speech service gives no times)
      --keep-timing  keep the original timing: each Spanish utterance
                     starts where its English started, silence between, and
                     talk_Es.mp3 is as long as talk.mp3; an utterance longer
                     than its pause allows is sped up (1.25x at most) or
                     pushes the next one later. Needs times from the speech
                     service: without them the file fails (status 1)
  Example: --texts "talk.mp3" "out" leaves in "out":
    talk_Es.mp3  talk_En.txt  talk_Es.txt  talk_En.srt  talk_Es.srt
  Example: --keep-timing --texts "talk.mp3" "out" leaves the same five
    files, talk_Es.mp3 on the timeline of talk.mp3

Options (alone):
  -h, --help         show this help and exit
      --version      show the version and exit
      --batch-summary
                     show the summary of the log that batch.sh names in
                     PARLAVENT_BATCH_LOG (batch.sh started without a
                     terminal calls it at its end)

Exit status:
  0    converted; every result file was written
  1    a result is missing: a piece was not recognized or translated, the
       source is not audio, the output could not be written, or a step failed
  2    wrong command line arguments (also: a start without arguments that
       finds no display for its window)
  3    the source file or the output folder does not exist
  4    the key check failed: the settings name a service kind or URL that
       cannot work (refused before any audio is sent, with the reason), or
       the services refused the keys or did not answer
  75   a service failed or could not be reached (connection refused or
       timed out, HTTP 429 or 5xx) and nothing else went wrong: the same
       file may convert when tried again later; 1 means a retry cannot help
  130  stopped by SIGINT (Ctrl-C), 143 stopped by SIGTERM; the result of the
       file being converted is not written

Settings: )") +
         SettingsFilePath(SettingsApplication) +
         QStringLiteral(R"( (kept readable by its owner only)
  section [Parlavent]: SID and URLID (Speech to Text), SID2 and URLID2
  (Language Translator), SID3 and URLID3 (Text to Speech): API key and
  service URL (http or https) of each service.
  SpeechKind, TranslatorKind, SynthesisKind: the API each service speaks;
  empty is watson (IBM Cloud Watson):
    SpeechKind     watson or openai (OpenAI-compatible: OpenAI, Groq,
                   whisper.cpp server, speaches, LocalAI, vLLM)
    TranslatorKind watson, libretranslate or deepl (https://api.deepl.com,
                   or https://api-free.deepl.com for keys ending in ":fx")
    SynthesisKind  watson or openai (OpenAI-compatible: OpenAI, Kokoro or
                   Piper front ends, LocalAI, speaches)
  SpeechModel (empty: %1), SynthesisModel (empty: %2) and
  SynthesisVoice (empty: %3): the names an OpenAI-compatible service is
  asked for.
  parlavent-services answers every kind but deepl. The window and the
  batch.sh that its "Command Line" button writes use this same file. A
  kind, or a URL or key that cannot work with it, is refused before any
  audio is sent, with the reason.
)")
             .arg(DefaultSpeechModel, DefaultSynthesisModel,
                  DefaultSynthesisVoice);
}

// Like HelpText, and unlike UsageLine, the result ends in its own line break.
QString VersionText() {
  return QStringLiteral("Parlavent ") + QStringLiteral(PARLAVENT_VERSION) +
         QLatin1Char('\n');
}

} // namespace parlavent
