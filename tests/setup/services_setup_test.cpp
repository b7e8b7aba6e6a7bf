// parlavent-services-setup, run as the user runs it, with a stand-in for
// systemctl on PATH: the key goes to an owner-only file and Parlavent's
// settings, never to a command line; an existing settings file needs a yes
// or --force; without a systemd user session the printed line starts the
// real service.
#include "setup/services_setup.h"
#include "tests/support/closed_port.h"
#include "tests/support/test_env.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace parlavent::test;

namespace {

// Gives each test its own HOME in a temporary folder, with a bin folder holding a systemctl
// script; run() points HOME, the XDG folders and PATH there, so the set-up program writes only
// inside that folder and calls the script instead of the system's systemctl.
class ServicesSetup : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    // The script below appends its arguments to SYSTEMCTL_LOG, fails with "Unit broke." when its
    // second argument equals SYSTEMCTL_FAIL, and answers show-environment with the exit code in
    // SYSTEMCTL_SESSION, so 0 there means a user session and 1 means none.
    QDir(home_.path()).mkpath("bin");
    // Records each call; show-environment answers as the session would.
    WriteFile(home_.filePath("bin/systemctl"),
              "#!/bin/sh\n"
              "printf '%s\\n' \"$*\" >>\"$SYSTEMCTL_LOG\"\n"
              "[ \"$2\" = \"$SYSTEMCTL_FAIL\" ] && { echo 'Unit broke.' >&2; "
              "exit 1; }\n"
              "[ \"$2\" = show-environment ] && exit \"$SYSTEMCTL_SESSION\"\n"
              "exit 0\n");
    // Owner read and execute only; a file without the execute bit is not run from PATH, and the
    // search would go on to the system's systemctl.
    QFile::setPermissions(home_.filePath("bin/systemctl"),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  }

  // Paths under the XDG_CONFIG_HOME that run() sets for the program.
  QString config(const QString &name) const {
    return home_.filePath("config/" + name);
  }
  QString settingsFile() const { return config("Zentrika/Parlavent.conf"); }

  // Runs a set-up program and returns its exit code, or -1 after a minute without finishing.
  // Values in extra go in first and the fixed HOME, XDG, PATH and SYSTEMCTL_* values after, so
  // extra cannot override them. session decides how the systemctl script answers show-environment;
  // failingStep names the verb that should fail. Output lands in out_ and err_ for the assertions.
  int run(const QStringList &args, bool session = false,
          const QString &failingStep = QString(),
          const QString &program = BuildDir() + "/parlavent-services-setup",
          const QProcessEnvironment &extra = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : extra.keys())
      env.insert(name, extra.value(name));
    env.insert("HOME", home_.path());
    env.insert("XDG_CONFIG_HOME", home_.filePath("config"));
    env.insert("XDG_DATA_HOME", home_.filePath("data"));
    // The script's folder goes first, so it is found before any other systemctl.
    env.insert("PATH", home_.filePath("bin") + ":" + env.value("PATH"));
    env.insert("SYSTEMCTL_LOG", home_.filePath("systemctl.log"));
    // Exit 0 from show-environment means a session is present; 1 means none.
    env.insert("SYSTEMCTL_SESSION", session ? "0" : "1");
    // The second argument is never empty, so an empty value makes no step fail.
    env.insert("SYSTEMCTL_FAIL", failingStep);
    p.setProcessEnvironment(env);
    p.start(program, args);
    // The program's stdin is a pipe, not a terminal, and closing it means any read for a yes sees
    // end of input at once.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
      return -1;
    out_ = p.readAllStandardOutput();
    err_ = p.readAllStandardError();
    return p.exitCode();
  }

  // Reads SID from the settings file the program wrote; empty when the file or the key is missing.
  QString storedKey() const {
    return QSettings(settingsFile(), QSettings::IniFormat)
        .value("Parlavent/SID")
        .toString();
  }

  QTemporaryDir home_;
  QByteArray out_, err_;
};

TEST_F(ServicesSetup, WithoutASessionItsLineStartsTheServiceWithTheKey) {
  // A loopback port that is free now, so the service started from the printed line can bind it
  // later.
  const int port = FreeLoopbackPort();
  ASSERT_EQ(run({"--port", QString::number(port)}), 0) << err_.constData();

  // The settings: all three services at the address, with one new key.
  QSettings settings(settingsFile(), QSettings::IniFormat);
  const QString key = storedKey();
  // A fresh key is 48 lowercase hex digits.
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{48}$").match(key).hasMatch());
  const QString url = QString("http://127.0.0.1:%1").arg(port);
  // The same key and address go under SID, SID2, SID3 and URLID, URLID2, URLID3.
  for (const char *suffix : {"", "2", "3"}) {
    EXPECT_EQ(settings.value(QString("Parlavent/SID") + suffix), key);
    EXPECT_EQ(settings.value(QString("Parlavent/URLID") + suffix), url);
  }
  // The environment file: owner-only, the same key.
  const QString envFile = config("Zentrika/parlavent-services.env");
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(envFile).constData(), &info), 0);
  // Only the owner may read or write the file holding the key.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_TRUE(ReadFile(envFile).contains(
      "PARLAVENT_SERVICES_KEY=" + key.toLatin1() + "\n"));
  // The key never reaches the terminal in either stream.
  EXPECT_FALSE(out_.contains(key.toLatin1()));
  EXPECT_FALSE(err_.contains(key.toLatin1()));
  EXPECT_TRUE(out_.contains("There is no systemd user session here"));
  // Without a session no unit file is written.
  EXPECT_FALSE(
      QFile::exists(config("systemd/user/parlavent-services.service")));

  // The last line starts the service by hand; it runs in the background.
  QList<QByteArray> lines = out_.trimmed().split('\n');
  // The hand-start command is the last line of output and ends in " &"; those two characters are
  // chopped so the process runs in the foreground under QProcess, which can then read it and stop
  // it.
  QByteArray line = lines.last();
  ASSERT_TRUE(line.endsWith(" &")) << line.constData();
  EXPECT_FALSE(line.contains(key.toLatin1()));
  line.chop(2);
  QProcess service;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Removed so a key in the test's own environment cannot reach the service; it has to come
  // through what the printed line sets up.
  env.remove("PARLAVENT_SERVICES_KEY");
  service.setProcessEnvironment(env);
  // exec, so the process started here becomes the service and is the one
  // ended below (QProcess also ends it if the test stops early).
  service.start("/bin/sh", {"-c", "exec " + QString::fromLocal8Bit(line)});
  QByteArray first;
  // Reads until a whole first line has arrived, or a minute passes with nothing new.
  while (!first.contains('\n') && service.waitForReadyRead(60000))
    first += service.readAllStandardOutput();
  EXPECT_EQ(first.trimmed(),
            "parlavent-services listening on " + url.toLatin1());
  // sh has become the service: its command line holds no key.
  const QByteArray cmdline =
      ReadFile(QString("/proc/%1/cmdline").arg(service.processId()));
  // The /proc command line is the exec'd service's own, so it shows whether the key was passed as
  // an argument.
  EXPECT_TRUE(cmdline.contains("parlavent-services"));
  EXPECT_FALSE(cmdline.contains(key.toLatin1()));

  // Basic authentication with user apikey and the stored key; a 200 shows the running service
  // accepts the key that set-up wrote.
  httplib::Client client("127.0.0.1", port);
  client.set_basic_auth("apikey", key.toStdString());
  client.set_read_timeout(300, 0); // Apertium starts slowly on a busy machine
  auto res = client.Post("/v3/translate",
                         R"({"text": ["Hello"], "model_id": "en-es"})",
                         "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  const QString proc = QString("/proc/%1").arg(service.processId());
  // terminate sends SIGTERM; the service must end on its own with exit code 0.
  service.terminate();
  EXPECT_TRUE(service.waitForFinished(30000));
  EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(service.exitCode(), 0);
  // The /proc entry is gone once waitForFinished has reaped the process, so a leftover process
  // shows here.
  EXPECT_FALSE(QFileInfo::exists(proc)) << "the service outlived the test";
}

// An existing settings file with no terminal and no --force: exit 1, and nothing at all is
// written.
TEST_F(ServicesSetup, AnExistingSettingsFileChangesOnlyWithForce) {
  // The offline services speak OpenAI's API but not DeepL's.
  WriteFile(settingsFile(), "[Parlavent]\nText2=/keep/this/\nSID=old\n"
                            "SpeechKind=openai\nTranslatorKind=deepl\n"
                            "SynthesisKind=kokoro\n");
  const QByteArray before = ReadFile(settingsFile());

  EXPECT_EQ(run({}), 1); // no terminal to ask on, no --force
  EXPECT_TRUE(err_.contains("Nothing changed")) << err_.constData();
  EXPECT_TRUE(err_.contains("--force"));
  EXPECT_EQ(ReadFile(settingsFile()), before);
  EXPECT_FALSE(QFile::exists(config("Zentrika/parlavent-services.env")));
  // The log is created by the first systemctl call, so its absence means no call was made.
  EXPECT_FALSE(QFile::exists(home_.filePath("systemctl.log")));

  EXPECT_EQ(run({"--force"}), 0) << err_.constData();
  QSettings settings(settingsFile(), QSettings::IniFormat);
  // --force keeps unrelated keys such as Text2 and SpeechKind, replaces the key, sets URLID3 to
  // the default port 8080, and empties TranslatorKind and SynthesisKind.
  EXPECT_EQ(settings.value("Parlavent/Text2"), "/keep/this/");
  EXPECT_NE(storedKey(), "old");
  EXPECT_EQ(settings.value("Parlavent/URLID3"), "http://127.0.0.1:8080");
  EXPECT_EQ(settings.value("Parlavent/SpeechKind"), "openai");
  EXPECT_EQ(settings.value("Parlavent/TranslatorKind"), "");
  EXPECT_EQ(settings.value("Parlavent/SynthesisKind"), "");
}

TEST_F(ServicesSetup, WithASessionItEnablesAndRestartsTheUnit) {
  ASSERT_EQ(run({}, true), 0) << err_.constData();
  // The session check comes first, then reload, enable and restart of the unit, in that order.
  EXPECT_EQ(ReadFile(home_.filePath("systemctl.log")),
            "--user show-environment\n"
            "--user daemon-reload\n"
            "--user enable parlavent-services.service\n"
            "--user restart parlavent-services.service\n");
  // Not installed under /usr: the unit is the user's own, naming this
  // build's service, with the key left in the environment file.
  const QByteArray unit =
      ReadFile(config("systemd/user/parlavent-services.service"));
  // The program path is quoted as one argument, and the port is read from the environment file
  // through ${PARLAVENT_SERVICES_PORT}.
  EXPECT_TRUE(unit.contains("ExecStart=\"" + QFile::encodeName(BuildDir()) +
                            "/parlavent-services\" --host 127.0.0.1 --port "
                            "${PARLAVENT_SERVICES_PORT}\n"));
  // %E is systemd's specifier for the user's configuration folder, so the unit finds the
  // environment file wherever XDG_CONFIG_HOME points.
  EXPECT_TRUE(
      unit.contains("EnvironmentFile=%E/Zentrika/parlavent-services.env\n"));
  EXPECT_FALSE(unit.contains(storedKey().toLatin1()));
  EXPECT_TRUE(out_.contains("starts at every log-in"));

  // When restart fails the program exits 1, naming the failing command and systemctl's error text.
  ASSERT_EQ(run({"--force"}, true, "restart"), 1);
  EXPECT_TRUE(err_.contains("systemctl --user restart "
                            "parlavent-services.service failed: Unit broke."))
      << err_.constData();
}

// systemd's own check of a unit file; its output when it fails.
QString VerifyUnit(const QString &unit, const QString &configHome) {
  QTemporaryDir runtime; // a user manager needs a runtime folder
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  env.insert("XDG_CONFIG_HOME", configHome);
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  // --man=no skips the check of man pages named in the unit.
  p.start("systemd-analyze", {"--user", "--man=no", "verify", unit});
  if (!p.waitForFinished(60000))
    return "systemd-analyze did not finish";
  const QString out = QString::fromUtf8(p.readAll());
  // Returns the merged output as the failure text; when there is none, QProcess's error string is
  // given instead.
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return out.isEmpty() ? p.errorString() : out;
  // An empty string means the unit passed.
  return {};
}

// Wherever the service program lies, the unit names it as one argument;
// where systemd cannot name it at all, the set-up says so.
TEST_F(ServicesSetup, TheUnitPassesSystemdsCheckWhereverTheProgramLies) {
  const QString real = BuildDir() + "/parlavent-services";
  const QString unitDir = home_.filePath("units");
  ASSERT_TRUE(QDir().mkpath(unitDir));
  struct Case {
    const char *folder;
    bool nameable;
  } cases[] = {{"my programs", true},     {"100% sure", true},
               {"cost $5 ${HOME}", true}, {"say \"hi\"", false},
               {"it's", false},           {"back\\slash", false},
               {"tab\there", false}};
  // Blanks, percent signs and dollar signs can be written in ExecStart so systemd reads them back;
  // a double quote, single quote, backslash or tab makes UnitCanName false, and those cases are
  // checked only for that answer.
  for (const auto &c : cases) {
    const QString program =
        home_.filePath(QString::fromUtf8(c.folder)) + "/parlavent-services";
    EXPECT_EQ(parlavent::setup::UnitCanName(program), c.nameable) << c.folder;
    if (!c.nameable)
      continue;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path())) << c.folder;
    // A link at each odd path to the real service, so verify finds an existing executable there.
    ASSERT_TRUE(QFile::link(real, program)) << c.folder;
    const QString unit = unitDir + "/parlavent-services.service";
    WriteFile(unit, parlavent::setup::UnitText(program).toUtf8());
    // config("") makes the test's config folder the XDG_CONFIG_HOME that verify resolves %E
    // against.
    EXPECT_EQ(VerifyUnit(unit, config("")).toStdString(), "") << c.folder;
  }

  // The set-up itself, run from a folder with a blank in its name, and from
  // one that systemd cannot name.
  for (const char *folder : {"my bin", "say \"hi\""}) {
    const QString bin = home_.filePath(QString::fromUtf8(folder));
    ASSERT_TRUE(QDir().mkpath(bin));
    // Copied so that this folder, not the build folder, is where the running set-up lies; the unit
    // is expected to name this folder's parlavent-services.
    ASSERT_TRUE(QFile::copy(BuildDir() + "/parlavent-services-setup",
                            bin + "/parlavent-services-setup"));
    QFile::setPermissions(bin + "/parlavent-services-setup",
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(QFile::link(real, bin + "/parlavent-services"));
    const QString unit = config("systemd/user/parlavent-services.service");
    // Removed first so the checks below cannot see a unit left from the previous pass.
    QFile::remove(unit);
    const int status =
        run({"--force"}, true, QString(), bin + "/parlavent-services-setup");
    if (QString(folder) == "my bin") {
      ASSERT_EQ(status, 0) << err_.constData();
      EXPECT_TRUE(ReadFile(unit).contains("ExecStart=\"" +
                                          QFile::encodeName(bin) +
                                          "/parlavent-services\" --host"));
      EXPECT_EQ(VerifyUnit(unit, config("")).toStdString(), "");
    } else {
      // From the folder systemd cannot name: exit 1, a message about the quote, an sh -ac line to
      // use instead, and no unit file.
      EXPECT_EQ(status, 1);
      EXPECT_TRUE(err_.contains("systemd cannot start a program whose path "
                                "holds a quote"))
          << err_.constData();
      EXPECT_TRUE(err_.contains("sh -ac ")) << err_.constData();
      EXPECT_FALSE(QFile::exists(unit));
    }
  }
}

QString SetupProgram() { return BuildDir() + "/parlavent-services-setup"; }

// A model server on loopback, standing in for whisper.cpp's model store.
class ModelServer {
public:
  // Serves body at /ggml-base.en.bin on a free loopback port and counts requests. The port is
  // bound before the listening thread starts, and the constructor waits for is_running, so url()
  // works as soon as construction returns; the destructor stops the server before joining, or the
  // join would never return.
  explicit ModelServer(QByteArray body) : body_(std::move(body)) {
    server_.Get("/ggml-base.en.bin", [this](const httplib::Request &,
                                            httplib::Response &res) {
      // Atomic because the handler runs on the server's thread while the test reads the count.
      ++requests;
      res.set_content(body_.toStdString(), "application/octet-stream");
    });
    // bind_to_any_port returns the port it chose.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ModelServer() {
    server_.stop();
    thread_.join();
  }
  QString url() const { return QString("http://127.0.0.1:%1").arg(port_); }
  std::atomic<int> requests{0};

private:
  QByteArray body_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Environment that points the set-up at another download base and the SHA-1 hex the download must
// match; passed as run()'s extra.
QProcessEnvironment ModelSource(const QString &url, const QByteArray &sha1) {
  QProcessEnvironment env;
  env.insert("PARLAVENT_WHISPER_MODEL_BASE_URL", url);
  env.insert("PARLAVENT_WHISPER_MODEL_SHA1", QString::fromLatin1(sha1));
  return env;
}

TEST_F(ServicesSetup, AWhisperModelIsFetchedOnceCheckedAndNamedForTheService) {
  // Content built from a fixed sequence, with its SHA-1 as hex, so the download can be checked
  // against it.
  QByteArray model;
  for (unsigned i = 0; i < 300000; ++i)
    model += QByteArray::number(i * 7919u % 10007u);
  const QByteArray sha1 =
      QCryptographicHash::hash(model, QCryptographicHash::Sha1).toHex();
  ModelServer server(model);
  const auto env = ModelSource(server.url(), sha1);
  ASSERT_EQ(run({"--whisper-model", "base.en"}, false, {}, SetupProgram(), env),
            0)
      << err_.constData();
  // The model is expected under XDG_DATA_HOME/parlavent/models, with its download name.
  const QString stored =
      home_.filePath("data/parlavent/models/ggml-base.en.bin");
  EXPECT_EQ(ReadFile(stored), model);
  const QByteArray envFile =
      ReadFile(config("Zentrika/parlavent-services.env"));
  EXPECT_TRUE(envFile.contains("PARLAVENT_SERVICES_RECOGNIZER=whisper\n"))
      << envFile.constData();
  // The model path is written in double quotes so sh reads it back whole.
  EXPECT_TRUE(envFile.contains("PARLAVENT_SERVICES_WHISPER_MODEL=\"" +
                               QFile::encodeName(stored) + "\"\n"))
      << envFile.constData();
  // The model is kept: a second set-up does not fetch it again.
  ASSERT_EQ(run({"--force", "--whisper-model", "base.en"}, false, {},
                SetupProgram(), env),
            0)
      << err_.constData();
  // The second run finds the stored file and says it is already there, so the server sees one
  // request in all.
  EXPECT_EQ(server.requests, 1);
  EXPECT_TRUE(out_.contains("already in")) << out_.constData();
}

// A wrong checksum, no network, a file that is no model: one line each, and
// nothing changes (no settings, no environment file, no model folder).
TEST_F(ServicesSetup, AModelThatCannotBeHadChangesNothing) {
  // The body's SHA-1 is not the 40 'a' characters expected, which gives the checksum case.
  ModelServer server("not the model you are looking for");
  // A port with nothing listening, for the no-network case.
  const int closed = FreeLoopbackPort();
  QTemporaryDir dir;
  // A file the program must refuse as a model.
  const QString notAModel = WriteFile(dir.filePath("ggml-x.bin"), "RIFF....");
  const struct {
    QStringList args;
    QProcessEnvironment env;
    const char *reason;
  } cases[] = {
      {{"--whisper-model", "base.en"},
       ModelSource(server.url(), QByteArray(40, 'a')),
       "does not match its SHA-1"},
      {{"--whisper-model", "base.en"},
       ModelSource(QString("http://127.0.0.1:%1").arg(closed),
                   QByteArray(40, 'a')),
       "no network connection"},
      {{"--whisper-model", notAModel}, {}, "is not a whisper.cpp ggml model"},
      {{"--whisper-model", "medium.en"}, {}, "does not exist"},
  };
  // Each failure exits 1 with a single stderr line giving the reason and ending in "nothing was
  // changed.", and leaves no settings, environment file or data folder.
  for (const auto &c : cases) {
    EXPECT_EQ(run(c.args, false, {}, SetupProgram(), c.env), 1) << c.reason;
    const QByteArray line = err_.trimmed();
    EXPECT_FALSE(line.contains('\n')) << err_.constData();
    EXPECT_TRUE(line.contains(c.reason))
        << c.reason << ": " << err_.constData();
    EXPECT_TRUE(line.endsWith("nothing was changed.")) << err_.constData();
    EXPECT_FALSE(QFile::exists(settingsFile()));
    EXPECT_FALSE(QFile::exists(config("Zentrika/parlavent-services.env")));
    EXPECT_FALSE(QFileInfo::exists(home_.filePath("data/parlavent")));
  }
}

#ifdef PARLAVENT_TEST_WHISPER_VOCABULARY
// A model file the user has is checked and named as it is.
TEST_F(ServicesSetup, AModelFileOfTheUsersIsTakenAsItIs) {
  QTemporaryDir dir;
  // A name with double quotes, blanks and $HOME, to test the quoting in the environment file.
  const QString model = dir.filePath("my \"model\" $HOME.bin");
  QProcess p;
  // A helper script builds a small model from the vocabulary the build provides; it may take
  // minutes.
  p.start("python3",
          {SourceDir() + "/tests/localservices/make_whisper_model.py",
           "--vocabulary", PARLAVENT_TEST_WHISPER_VOCABULARY, model});
  ASSERT_TRUE(p.waitForFinished(300000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
  ASSERT_EQ(run({"--whisper-model", model}), 0) << err_.constData();
  const QByteArray envFile =
      ReadFile(config("Zentrika/parlavent-services.env"));
  // Double quotes and dollar signs are backslash-escaped inside the double quotes.
  EXPECT_TRUE(envFile.contains("PARLAVENT_SERVICES_WHISPER_MODEL=\"" +
                               QFile::encodeName(dir.path()) +
                               "/my \\\"model\\\" \\$HOME.bin\"\n"))
      << envFile.constData();
  // sh reads the name back as it is.
  QProcess sh;
  // Sourcing the file with sh and printing the variable must give back the exact path.
  sh.start("/bin/sh", {"-c",
                       ". \"$1\" && printf %s "
                       "\"$PARLAVENT_SERVICES_WHISPER_MODEL\"",
                       "sh", config("Zentrika/parlavent-services.env")});
  ASSERT_TRUE(sh.waitForFinished(10000));
  EXPECT_EQ(QString::fromLocal8Bit(sh.readAllStandardOutput()), model);
  // A model file of the user's is named where it lies, not copied into the data folder.
  EXPECT_FALSE(QFileInfo::exists(home_.filePath("data/parlavent/models")));
}
#endif

// --port 0 and an unknown option both exit 2; --help exits 0 and mentions each option and systemd;
// none of these runs writes settings.
TEST_F(ServicesSetup, WrongCommandLinesAndHelp) {
  EXPECT_EQ(run({"--port", "0"}), 2);
  EXPECT_EQ(run({"--bogus"}), 2);
  EXPECT_TRUE(err_.contains("Try 'parlavent-services-setup --help'"));
  EXPECT_EQ(run({"--help"}), 0);
  for (const char *word :
       {"--force", "--port", "--version", "systemd", "--whisper-model"})
    EXPECT_TRUE(out_.contains(word)) << word;
  EXPECT_FALSE(QFile::exists(settingsFile()));
}

} // namespace
