#include "cli/command_usage.h"

#include "common/settings_store.h"

#include <QCoreApplication>
#include <QFileInfo>

#ifndef PARLAVENT_VERSION
#define PARLAVENT_VERSION "unknown"
#endif

namespace parlavent {

QString CommandName() {
  const QStringList arguments = QCoreApplication::arguments();
  if (!arguments.isEmpty() && !arguments.first().isEmpty())
    return QFileInfo(arguments.first()).fileName();
  return QStringLiteral("parlavent");
}

QString UsageLine() {
  return QStringLiteral("Usage: ") + CommandName() +
         QStringLiteral(" \"<English MP3 file>\" \"<output folder>\"");
}

QString HelpText() {
  return UsageLine() + QStringLiteral(R"(
Turns the English speech of an MP3 file into Spanish speech: "talk.mp3"
gives "talk_Es.mp3" in the output folder (a long recording gives
"talk_Es_1.mp3", "talk_Es_2.mp3" ...). Without arguments the window opens.

Quote both arguments, as the shell needs for names with blanks. Messages go
to the terminal: "Done." on standard output after a success; errors, one
line each naming the file, the step and the reason, and then "Done." on
standard error after a failure. On a terminal a progress line shows the
file, the step and "Please wait.. N".

Options (alone):
  -h, --help     show this help and exit
      --version  show the version and exit

Exit status:
  0    converted; every result file was written
  1    a result is missing: a piece was not recognized or translated, the
       source is not audio, the output could not be written, or a step failed
  2    wrong command line arguments (also: a start without arguments that
       finds no display for its window)
  3    the source file or the output folder does not exist
  4    the key check failed: the services refused the keys or did not answer
  130  stopped by SIGINT (Ctrl-C), 143 stopped by SIGTERM; the result of the
       file being converted is not written

Settings: )") +
         SettingsFilePath(SettingsApplication) +
         QStringLiteral(R"( (kept readable by its owner only)
  section [Parlavent]: SID and URLID (Speech to Text), SID2 and URLID2
  (Language Translator), SID3 and URLID3 (Text to Speech): API key and
  service URL (http or https) of each service.
)");
}

QString VersionText() {
  return QStringLiteral("Parlavent ") + QStringLiteral(PARLAVENT_VERSION) +
         QLatin1Char('\n');
}

} // namespace parlavent
