// parlavent-services-setup: makes a key for the offline services, points
// Parlavent's settings at them and has systemd start them at every log-in.
#include "setup/services_setup.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace parlavent::setup;

namespace {

// The help text that -h and --help print to standard output; the exit statuses it names are the
// ones main and RunSetup return.
const char Usage[] =
    "Usage: parlavent-services-setup [--force] [--port PORT] "
    "[--whisper-model MODEL]\n"
    "Sets up parlavent-services, the offline speech to text, translation "
    "and\n"
    "text to speech services, to run for this user. It makes a new random "
    "API key\n"
    "and writes it, with the port, to "
    "~/.config/Zentrika/parlavent-services.env,\n"
    "readable by you only. It points Parlavent's settings for all three "
    "services\n"
    "at http://127.0.0.1:PORT with that key; an existing settings file is "
    "changed\n"
    "only after you answer yes, or with --force, and its other settings "
    "stay. It\n"
    "then enables and (re)starts the systemd user unit parlavent-services, "
    "so the\n"
    "services run at every log-in. Without a systemd user session it prints "
    "the\n"
    "one line that starts them by hand.\n"
    "\n"
    "Options:\n"
    "  --force        change an existing settings file without asking\n"
    "  --port PORT    the port to listen on, 1 to 65535 (default 8080)\n"
    "  --whisper-model MODEL\n"
    "                 recognize with whisper.cpp instead of pocketsphinx. "
    "MODEL is\n"
    "                 tiny.en, base.en or small.en (75, 142 or 466 MiB, "
    "downloaded\n"
    "                 once from whisper.cpp's model store, its SHA-1 "
    "checked, kept\n"
    "                 in ~/.local/share/parlavent/models), or a ggml model "
    "file you\n"
    "                 have\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Running it again makes a new key and restarts the service with it.\n"
    "Exit status: 0 when set up, 1 when not, 2 for a wrong command line.\n";

// Without a terminal on standard input it answers no without asking, so a piped or scripted run
// never waits. Only y, Y, yes or Yes count as yes, and end of input counts as no.
bool AskOnTerminal(const QString &question) {
  if (!::isatty(STDIN_FILENO))
    return false;
  std::printf("%s [y/N] ", question.toLocal8Bit().constData());
  std::fflush(stdout);
  std::string answer;
  if (!std::getline(std::cin, answer))
    return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

// Returns -1 in three cases: systemctl is not on PATH, it does not finish within 120000 ms (then
// it is killed and reaped), or it crashes. Otherwise it returns systemctl's own exit code and puts
// its standard error in *errors.
int SystemctlUser(const QStringList &arguments, QString *errors) {
  const QString systemctl =
      QStandardPaths::findExecutable(QStringLiteral("systemctl"));
  if (systemctl.isEmpty()) {
    *errors = QStringLiteral("systemctl not found");
    return -1;
  }
  QProcess process;
  process.start(systemctl, QStringList{QStringLiteral("--user")} + arguments);
  if (!process.waitForFinished(120000)) {
    *errors = process.errorString();
    process.kill();
    process.waitForFinished();
    return -1;
  }
  *errors = QString::fromLocal8Bit(process.readAllStandardError());
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Each line is flushed at once, so lines written to standard output and standard error appear in
// the order they were written.
void Line(std::FILE *stream, const QString &text) {
  std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
  std::fflush(stream);
}

} // namespace

// Options are read left to right, and the first help, version or bad option ends the run at once.
// A --whisper-model that is last or has an empty value is not taken, and neither is a --port that
// is last; both fall through to the unknown-option message and exit 2.
int main(int argc, char **argv) {
  // Everything written here holds the key or points at it.
  ::umask(077);
  QCoreApplication app(argc, argv);
  SetupOptions options;
  // mid(1) drops the program's own name, leaving only the options.
  const QStringList args = app.arguments().mid(1);
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString &arg = args.at(i);
    if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
      std::fputs(Usage, stdout);
      return 0;
    }
    if (arg == QLatin1String("--version")) {
      std::puts("parlavent-services-setup " PARLAVENT_VERSION);
      return 0;
    }
    if (arg == QLatin1String("--force")) {
      options.force = true;
      continue;
    }
    if (arg == QLatin1String("--whisper-model") && i + 1 < args.size() &&
        !args.at(i + 1).isEmpty()) {
      options.whisperModel = args.at(++i);
      continue;
    }
    if (arg == QLatin1String("--port") && i + 1 < args.size()) {
      bool ok = false;
      // toInt leaves ok false for text such as "80x". Values such as "0" or "70000" parse but fall
      // outside the range. Both cases print the port message and exit 2.
      options.port = args.at(++i).toInt(&ok);
      if (ok && options.port >= 1 && options.port <= 65535)
        continue;
      std::fputs("parlavent-services-setup: --port needs a number from 1 to "
                 "65535\n",
                 stderr);
      return 2;
    }
    std::fprintf(stderr,
                 "parlavent-services-setup: unknown option %s\n"
                 "Try 'parlavent-services-setup --help' for more "
                 "information.\n",
                 arg.toLocal8Bit().constData());
    return 2;
  }

  // The real terminal, systemctl and output streams are wired into the seams RunSetup works
  // through.
  SetupSeams seams;
  seams.askYesNo = AskOnTerminal;
  seams.systemctlUser = SystemctlUser;
  // The folder of this executable, so RunSetup expects parlavent-services to lie beside it.
  seams.programFolder = QCoreApplication::applicationDirPath();
  seams.say = [](const QString &text) { Line(stdout, text); };
  seams.error = [](const QString &text) {
    Line(stderr, QStringLiteral("parlavent-services-setup: ") + text);
  };
  // Progress is shown only when standard error is a terminal, since each report rewrites the line
  // with \r. Otherwise the download runs without progress output.
  if (::isatty(STDERR_FILENO)) {
    seams.progress = [](qint64 received, qint64 total) {
      // For example, 52428800 of 104857600 bytes prints "50.0 of 100.0 MiB (50%)". A total of 0
      // means the size is unknown, so only the received amount is shown.
      const double mb = 1024.0 * 1024.0;
      if (total > 0)
        std::fprintf(stderr, "\r%.1f of %.1f MiB (%d%%)  ", received / mb,
                     total / mb, static_cast<int>(received * 100 / total));
      else
        std::fprintf(stderr, "\r%.1f MiB  ", received / mb);
      // A line break follows once the last byte arrives, so the next message starts on a line of
      // its own.
      if (total > 0 && received == total)
        std::fputc('\n', stderr);
      std::fflush(stderr);
    };
  }
  return RunSetup(options, seams);
}
