/*
 * Sets up the offline services for the current user. RunSetup asks before changing an existing
 * settings file, gets or checks the whisper model, writes a fresh key and the port to a private
 * environment file, and points the three services' settings at the loopback URL with that key. It
 * then has systemctl --user reload, enable and restart the unit. A failing step reports through
 * seams.error and returns 1 before any later step runs, so the order matters: the model comes
 * before any write, and the files come before systemd. Without a systemd user session it prints a
 * line that starts the service by hand and still returns 0.
 */
#include "setup/services_setup.h"

#include "cli/batch_example.h"
#include "common/setting_names.h"
#include "common/settings_store.h"
#include "engine/service_kinds.h"
#include "platform/private_folder.h"
#include "setup/unit_template.h"
#include "setup/whisper_model_fetch.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <cctype>
#include <exception>

namespace parlavent::setup {

namespace {

// One name serves three uses: the written user unit's file name, the lookup of an installed unit,
// and the systemctl enable and restart steps.
const QString UnitName = QStringLiteral("parlavent-services.service");

QString ConfigFolder() {
  return QStandardPaths::writableLocation(
      QStandardPaths::GenericConfigLocation);
}

// Only the file name QSettings would use for this user scope is taken here; the settings
// themselves are not read.
QString SettingsFile() {
  return QSettings(QSettings::UserScope, SettingsApplication,
                   QStringLiteral("Parlavent"))
      .fileName();
}

void WriteEnvironmentFile(const QString &key, int port,
                          const QString &whisperModel) {
  QDir().mkpath(ConfigFolder());
  // The folder that holds the file is made private, since the file carries the key.
  MakePrivateFolder(QFileInfo(EnvironmentFilePath()).absolutePath());
  QByteArray text = "# parlavent-services: its API key and port. Written "
                    "by parlavent-services-setup;\n"
                    "# keep it readable by its owner only.\n"
                    "PARLAVENT_SERVICES_KEY=" +
                    key.toLatin1() +
                    "\n"
                    "PARLAVENT_SERVICES_PORT=" +
                    QByteArray::number(port) + "\n";
  // The two recognizer lines are written only when a model was given; otherwise the file holds
  // just the key and the port.
  if (!whisperModel.isEmpty()) {
    // In double quotes with \ " ` $ escaped, systemd and sh read the same
    // value; a line break could not be written at all.
    const QByteArray name = QFile::encodeName(whisperModel);
    if (name.contains('\n') || name.contains('\r'))
      throw std::runtime_error("The whisper model's path " +
                               whisperModel.toStdString() +
                               " holds a line break; nothing was changed.");
    // For example, the model path /m/a$b"c.bin is written as "/m/a\$b\"c.bin" inside the double
    // quotes.
    QByteArray quoted;
    for (const char c : name) {
      if (c == '\\' || c == '"' || c == '`' || c == '$')
        quoted += '\\';
      quoted += c;
    }
    text += "PARLAVENT_SERVICES_RECOGNIZER=whisper\n"
            "PARLAVENT_SERVICES_WHISPER_MODEL=\"" +
            quoted + "\"\n";
  }
  WritePrivateFile(text, EnvironmentFilePath(), false);
}

// All three services get the same key and the same URL; each pair is saved under its own setting
// names.
void WriteServiceSettings(const QString &url, const QString &key) {
  namespace names = setting_names;
  for (const auto &[keyName, urlName] :
       {std::pair{names::SpeechKey, names::SpeechUrl},
        std::pair{names::TranslatorKey, names::TranslatorUrl},
        std::pair{names::SynthesisKey, names::SynthesisUrl}}) {
    SaveSetting(SettingsApplication, SettingsSection, keyName, key);
    SaveSetting(SettingsApplication, SettingsSection, urlName, url);
  }
  // The offline services speak every kind but DeepL's: a kind they cannot
  // answer (or one no service speaks) goes back to the default, the others
  // stay as the user chose them.
  for (const auto &[slot, kindName] :
       {std::pair{ServiceSlot::Speech, names::SpeechKind},
        std::pair{ServiceSlot::Translator, names::TranslatorKind},
        std::pair{ServiceSlot::Synthesis, names::SynthesisKind}}) {
    // An unset kind is read as an empty string. Whatever KindFrom cannot map for the slot is saved
    // empty, and DeepL is also saved empty; for example, a translator kind of DeepL goes back to
    // the default.
    const std::optional<ServiceKind> kind =
        KindFrom(slot, GetSetting(SettingsApplication, SettingsSection,
                                  kindName, QString()));
    if (!kind || *kind == ServiceKind::DeepL)
      SaveSetting(SettingsApplication, SettingsSection, kindName, QString());
  }
}

// A unit installed with the program, where systemd looks for user units.
bool InstalledUnitFound(const QString &programFolder) {
  // cleanPath makes "/usr/bin/" compare equal to "/usr/bin". Only the two system bin folders
  // count. For /usr/local/bin, the unit is looked for at
  // /usr/local/lib/systemd/user/parlavent-services.service.
  const QString bin = QDir::cleanPath(programFolder);
  if (bin != QLatin1String("/usr/bin") &&
      bin != QLatin1String("/usr/local/bin"))
    return false;
  return QFileInfo::exists(QFileInfo(bin).absolutePath() +
                           QStringLiteral("/lib/systemd/user/") + UnitName);
}

// The line that starts the service by hand: the key comes from the file,
// never from the command line.
QString HandStartLine(const QString &program) {
  // sh -a exports every assignment the sourced environment file makes, then exec runs the program
  // with the port from it. Each path is shell-quoted, and the whole inner command is quoted again
  // for sh -c. The trailing & puts the service in the background.
  const QByteArray inner =
      ". " + ShellQuoted(QFile::encodeName(EnvironmentFilePath())) +
      " && exec " + ShellQuoted(QFile::encodeName(program)) +
      " --port \"$PARLAVENT_SERVICES_PORT\"";
  return QString::fromLocal8Bit("sh -ac " + ShellQuoted(inner) + " &");
}

} // namespace

// Hexadecimal keeps the key to the characters 0-9 and a-f, so it needs no quoting in the
// environment file or in the settings.
QString NewServiceKey() {
  QByteArray bytes(24, '\0');
  QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
  return QString::fromLatin1(bytes.toHex());
}

QString EnvironmentFilePath() {
  return ConfigFolder() + QStringLiteral("/Zentrika/parlavent-services.env");
}

QString UserUnitPath() {
  return ConfigFolder() + QStringLiteral("/systemd/user/") + UnitName;
}

// Each UTF-16 unit is checked, DEL included. Blanks pass, because UnitText quotes them; an empty
// path passes too.
bool UnitCanName(const QString &program) {
  for (const QChar c : program) {
    if (c == QLatin1Char('"') || c == QLatin1Char('\'') ||
        c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
      return false;
  }
  return true;
}

// systemd expands % specifiers, so every % is doubled; for example, /opt/100%/parlavent-services
// becomes /opt/100%%/parlavent-services. Every placeholder in the template is replaced.
QString UnitText(const QString &program) {
  QString path = program;
  path.replace(QLatin1Char('%'), QStringLiteral("%%"));
  QString text = QString::fromUtf8(ServiceUnitTemplate);
  text.replace(QStringLiteral("@PARLAVENT_SERVICES_PROGRAM@"), path);
  return text;
}

int RunSetup(const SetupOptions &options, const SetupSeams &seams) {
  const QString program =
      seams.programFolder + QStringLiteral("/parlavent-services");
  const QString url = QStringLiteral("http://127.0.0.1:%1").arg(options.port);
  const QString settingsFile = SettingsFile();

  // Only an existing settings file needs consent. A missing askYesNo seam counts as no.
  if (QFileInfo::exists(settingsFile) && !options.force) {
    const QString question =
        QStringLiteral("Parlavent's settings file %1 exists. Point its three "
                       "services at %2 with a new key (its other settings "
                       "stay)?")
            .arg(settingsFile, url);
    if (!seams.askYesNo || !seams.askYesNo(question)) {
      seams.error(QStringLiteral(
                      "Nothing changed: %1 already exists. Answer yes, or run "
                      "parlavent-services-setup --force to change it.")
                      .arg(settingsFile));
      return 1;
    }
  }

  // The model first: when it cannot be had, nothing has changed yet.
  QString whisperModel;
  if (!options.whisperModel.isEmpty()) {
    try {
      // A known model name is reused or downloaded. Any other value is taken as the path of a
      // model file the user has.
      if (IsKnownWhisperModel(options.whisperModel)) {
        FetchSeams fetch;
        fetch.say = seams.say;
        fetch.progress = seams.progress;
        whisperModel = FetchWhisperModel(options.whisperModel, fetch);
      } else {
        whisperModel = CheckUserWhisperModel(options.whisperModel);
      }
    } catch (const std::exception &e) {
      seams.error(QString::fromLocal8Bit(e.what()));
      return 1;
    }
    seams.say(QStringLiteral("The services will recognize speech with "
                             "whisper.cpp and %1.")
                  .arg(whisperModel));
  }

  // Each run makes a new key, and the restart below makes the service use it.
  const QString key = NewServiceKey();
  try {
    WriteEnvironmentFile(key, options.port, whisperModel);
    seams.say(QStringLiteral("Wrote %1 (its owner only).")
                  .arg(EnvironmentFilePath()));
    WriteServiceSettings(url, key);
    seams.say(QStringLiteral("Pointed Parlavent's three services at %1 in %2.")
                  .arg(url, settingsFile));
  } catch (const std::exception &e) {
    seams.error(QString::fromLocal8Bit(e.what()));
    return 1;
  }

  QString errors;
  // show-environment serves as a probe for a user session. A nonzero status, or -1 when systemctl
  // cannot run, leads to the by-hand line. The files written above stay.
  if (seams.systemctlUser({QStringLiteral("show-environment")}, &errors) != 0) {
    seams.say(
        QStringLiteral("There is no systemd user session here (a container "
                       "or CI, for example), so nothing was enabled. Start "
                       "the service by hand with:"));
    seams.say(HandStartLine(program));
    return 0;
  }

  // A unit installed with the program is used as it is. Otherwise one is written under the user's
  // config folder, and Truncate replaces any earlier one.
  if (!InstalledUnitFound(seams.programFolder)) {
    // The path is checked before anything is written, so a path systemd would refuse leaves no
    // unit file.
    if (!UnitCanName(program)) {
      seams.error(
          QStringLiteral("systemd cannot start a program whose path holds a "
                         "quote, a backslash or a control character: %1. "
                         "Install parlavent-services in another folder, or "
                         "start it by hand with:")
              .arg(program));
      seams.error(HandStartLine(program));
      return 1;
    }
    try {
      QDir().mkpath(QFileInfo(UserUnitPath()).absolutePath());
      QFile unit(UserUnitPath());
      if (!unit.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
          unit.write(UnitText(program).toUtf8()) < 0)
        throw std::runtime_error(
            ("Cannot write " + UserUnitPath() + ": " + unit.errorString())
                .toStdString());
      seams.say(QStringLiteral("Wrote %1.").arg(UserUnitPath()));
    } catch (const std::exception &e) {
      seams.error(QString::fromLocal8Bit(e.what()));
      return 1;
    }
  }
  // Restart, not start: a service already running keeps the old key.
  for (const QStringList &step :
       {QStringList{QStringLiteral("daemon-reload")},
        QStringList{QStringLiteral("enable"), UnitName},
        QStringList{QStringLiteral("restart"), UnitName}}) {
    // Cleared before each step, so a failure message never carries an earlier step's text.
    errors.clear();
    if (seams.systemctlUser(step, &errors) != 0) {
      seams.error(QStringLiteral("systemctl --user %1 failed: %2")
                      .arg(step.join(QLatin1Char(' ')), errors.trimmed()));
      return 1;
    }
  }
  seams.say(QStringLiteral("parlavent-services runs at %1 and starts at every "
                           "log-in. Its log: journalctl --user -u "
                           "parlavent-services")
                .arg(url));
  return 0;
}

} // namespace parlavent::setup
