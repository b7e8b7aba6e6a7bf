// scripts/make-image.sh: the services' image built from Debian packages,
// run with podman on loopback, and a conversion against it; then the
// command-line image running deploy/kubernetes/convert-job.yaml's command
// against it. Opt-in (PARLAVENT_TEST_IMAGE=1): it fetches Debian packages
// and takes minutes. PARLAVENT_TEST_IMAGE=chroot tries only what runs where
// podman cannot: the services' root under unshare and chroot.
#include "cli/command_mode.h"
#include "tests/cli/parlavent_process.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/closed_port.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace parlavent;
using namespace parlavent::test;

namespace {

// The same key goes to the service, through the environment, and into Parlavent's stored settings,
// so Parlavent's requests carry the key the service expects.
const QString Key = QStringLiteral("image-test-key");

// True once url/healthz answers 200, within a minute.
bool Healthy(const QString &url) {
  // Each try runs curl with -f, so an HTTP error status counts as failure, and caps the transfer
  // at two seconds; Eventually keeps repeating it.
  return Eventually([&] {
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-fsS"), QStringLiteral("-o"),
                QStringLiteral("/dev/null"), QStringLiteral("--max-time"),
                QStringLiteral("2"), url + QStringLiteral("/healthz")});
    return curl.waitForFinished(10000) && curl.exitCode() == 0;
  });
}

class ServicesImage : public ::testing::Test {
protected:
  void SetUp() override {
    // Only the values 1 and chroot run the test; any other value, including none, skips it.
    const QString asked = qEnvironmentVariable("PARLAVENT_TEST_IMAGE");
    if (asked != QLatin1String("1") && asked != QLatin1String("chroot"))
      GTEST_SKIP() << "set PARLAVENT_TEST_IMAGE=1 to build the image from "
                      "Debian packages (minutes, and the network)";
    // With chroot, podman is not needed, so only mmdebstrap and unshare must be found; with 1, all
    // three must be.
    for (const char *tool : {"mmdebstrap", "podman", "unshare"})
      if ((asked == QLatin1String("1") || tool != std::string("podman")) &&
          QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty())
        GTEST_SKIP() << tool << " is not installed";
    const QStringList debs =
        QDir(BuildDir())
            .entryList({QStringLiteral("parlavent-services_*.deb")});
    if (debs.isEmpty())
      GTEST_SKIP() << "no build/parlavent-services_*.deb: run "
                      "scripts/make-packages.sh first";
    // Debian's podman as root in a container: runc, cgroupfs, no rlimits.
    env = QProcessEnvironment::systemEnvironment();
    // The configuration file is written into the test's temporary folder and used only when
    // CONTAINERS_CONF is not already set, so an existing configuration wins.
    const QString conf =
        WriteFile(dir.filePath(QStringLiteral("containers.conf")),
                  "[containers]\ndefault_ulimits = []\n"
                  "[engine]\ncgroup_manager = \"cgroupfs\"\n"
                  "runtime = \"runc\"\n"
                  "events_logger = \"file\"\n");
    if (!env.contains(QStringLiteral("CONTAINERS_CONF")))
      env.insert(QStringLiteral("CONTAINERS_CONF"), conf);
    // The first six seconds of the sample become the recording that every conversion in this test
    // uses.
    speech = dir.filePath(QStringLiteral("speech.mp3"));
    RunProgram(QStringLiteral("sox"),
               {SourceDir() + QStringLiteral("/Samples/weather_report.mp3"),
                speech, QStringLiteral("trim"), QStringLiteral("0"),
                QStringLiteral("6")});
  }

  // podman rm -f removes the container even while it runs; container is empty when podman could
  // not start it, and then nothing is removed.
  void TearDown() override {
    if (!container.isEmpty())
      RunToEnd(QStringLiteral("podman"),
               {QStringLiteral("rm"), QStringLiteral("-f"), container}, env,
               60000);
  }

  // Converts the speech with all three URLs at url; its exit status.
  void ConvertsAgainst(const QString &url) {
    // The settings are stored before the run, so the child reads this URL and key from the
    // XDG_CONFIG_HOME it is handed.
    StoreServiceSettings(url, Key);
    QTemporaryDir out, temp;
    const ProgramRun r = RunParlavent({speech, out.path()}, temp.path(),
                                      qEnvironmentVariable("XDG_CONFIG_HOME"));
    EXPECT_EQ(r.exitCode, ExitDone) << r.err.toStdString();
    // The result is named after the source's base name with _Es; more than half a second of audio
    // counts as a real result.
    EXPECT_GT(SoxSeconds(out.filePath(QStringLiteral("speech_Es.mp3"))), 0.5);
  }

  // Where podman cannot run: the image's root, with unshare and chroot, as
  // the image's user; true once a conversion against it passed.
  bool ConvertsInTheRoot(QProcessEnvironment inside, int port) {
    const QString root = dir.filePath(QStringLiteral("root"));
    const QString tarball = dir.filePath(QStringLiteral("root.tar"));
    // make-image.sh --root-only writes the services' root to a tarball; it is given twenty minutes
    // (1200000 ms).
    const ProgramRun made = RunToEnd(
        QStringLiteral("bash"),
        {script(), QStringLiteral("--root-only"), tarball}, env, 1200000);
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    if (made.exitCode != 0)
      return false;
    QDir().mkpath(root);
    RunProgram(QStringLiteral("tar"),
               {QStringLiteral("-xf"), tarball, QStringLiteral("-C"), root});
    inside.insert(QStringLiteral("PORT"), QString::number(port));
    inside.insert(QStringLiteral("HOST"), QStringLiteral("127.0.0.1"));
    // The service in the root runs without the host's HOME, and with PORT and HOST putting it on
    // loopback at the chosen port.
    inside.remove(QStringLiteral("HOME"));
    QProcess chrooted;
    chrooted.setProcessEnvironment(inside);
    // A session of its own: the stop below reaches the service too, which
    // unshare's --kill-child cannot once chroot has changed the user.
    chrooted.setChildProcessModifier([] { ::setsid(); });
    // The service finds its data from /proc/self/exe, as in a container.
    chrooted.start(
        QStringLiteral("unshare"),
        {QStringLiteral("--fork"), QStringLiteral("--pid"),
         QStringLiteral("--mount"),
         QStringLiteral("--mount-proc=") + root + QStringLiteral("/proc"),
         QStringLiteral("chroot"),
         QStringLiteral("--userspec=parlavent:parlavent"), root,
         QStringLiteral("/usr/local/bin/parlavent-services-entry")});
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const bool healthy = Healthy(url);
    if (healthy)
      ConvertsAgainst(url);
    // After setsid the child leads a new session and process group whose id is its pid, so a kill
    // on minus that id signals every process in the group, the service included.
    const pid_t session = pid_t(chrooted.processId());
    if (session > 0)
      ::kill(-session, SIGTERM);
    chrooted.waitForFinished(60000);
    // A zero signal that fails with ESRCH means no process in the group remains.
    EXPECT_TRUE(Eventually([&] {
      return ::kill(-session, 0) == -1 && errno == ESRCH;
    })) << "the service in the chroot outlived the test";
    const QByteArray log = chrooted.readAllStandardError();
    // The service's standard error must not mention "missing"; it is readable here because the
    // process was given no error file.
    EXPECT_FALSE(log.contains("missing")) << log.toStdString();
    // HasFailure also counts expectations that failed inside ConvertsAgainst, so a failed
    // conversion makes this false even when the service was healthy.
    return healthy && !HasFailure();
  }

  static QString script() {
    return SourceDir() + QStringLiteral("/scripts/make-image.sh");
  }

  // The Job's container: its image and its script, from the manifest.
  static QStringList JobContainer() {
    // The Python snippet loads the manifest with PyYAML and prints the first container's image and
    // first argument with a NUL between them, so a script with spaces or newlines survives the
    // split below.
    QProcess python;
    python.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral(
             "import sys, yaml\n"
             "job = yaml.safe_load(open(sys.argv[1]))\n"
             "c = job['spec']['template']['spec']['containers'][0]\n"
             "sys.stdout.write(c['image'] + '\\0' + c['args'][0])\n"),
         SourceDir() + QStringLiteral("/deploy/kubernetes/convert-job.yaml")});
    // On any failure the list is empty, which the caller's size check reports.
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
      return {};
    return QString::fromUtf8(python.readAllStandardOutput())
        .split(QLatin1Char('\0'));
  }

  // env is the system environment plus CONTAINERS_CONF, used for every script and podman call;
  // copies named withKey add the key only where a child needs it.
  QProcessEnvironment env;
  QTemporaryDir dir;
  QString speech, container;
};

// With chroot only the image's root under unshare is tried. Otherwise the services' image is
// built, run under podman and checked, and then the command-line image runs the Job manifest's
// command.
TEST_F(ServicesImage, RunsAsItsOwnUserAndConverts) {
  if (qEnvironmentVariable("PARLAVENT_TEST_IMAGE") == QLatin1String("chroot")) {
    QProcessEnvironment withKey = env;
    withKey.insert(QStringLiteral("PARLAVENT_SERVICES_KEY"), Key);
    EXPECT_TRUE(ConvertsInTheRoot(withKey, FreeLoopbackPort()));
    return;
  }
  const QString script = ServicesImage::script();
  const ProgramRun made =
      RunToEnd(QStringLiteral("bash"), {script}, env, 1200000);
  ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
  // The second space-separated word of the script's trimmed output is taken as the image tag.
  const QString tag = made.out.trimmed().section(' ', 1, 1);
  ASSERT_TRUE(tag.startsWith("parlavent-services:")) << made.out.toStdString();
  RecordProperty("image", made.out.trimmed().toStdString());

  const int port = FreeLoopbackPort();
  // The process id in the name gives each test process its own container name.
  container = QStringLiteral("parlavent-image-test-%1").arg(::getpid());
  QProcessEnvironment withKey = env;
  withKey.insert(QStringLiteral("PARLAVENT_SERVICES_KEY"), Key);
  // The key goes in from the environment, never an argument.
  const ProgramRun started = RunToEnd(
      QStringLiteral("podman"),
      {QStringLiteral("run"), QStringLiteral("-d"), QStringLiteral("--name"),
       container, QStringLiteral("-p"),
       QStringLiteral("127.0.0.1:%1:8080").arg(port), QStringLiteral("-e"),
       QStringLiteral("PARLAVENT_SERVICES_KEY"), tag},
      withKey, 120000);
  // When podman cannot start a container here, container is cleared so TearDown removes nothing,
  // and the chroot path still runs before the skip, with its outcome in the message.
  if (started.exitCode != 0) {
    container.clear();
    const bool converted = ConvertsInTheRoot(withKey, port);
    GTEST_SKIP() << "podman cannot run here ("
                 << started.err.trimmed().toStdString()
                 << "); the image's root "
                 << (converted ? "converted under unshare and chroot"
                               : "did not start under chroot");
  }

  const QString url = QStringLiteral("http://127.0.0.1:%1").arg(port);
  // The container's port 8080 is published on loopback at the free port, so this URL reaches the
  // service.
  ASSERT_TRUE(Healthy(url));
  const ProgramRun user = RunToEnd(QStringLiteral("podman"),
                                   {QStringLiteral("exec"), container,
                                    QStringLiteral("id"), QStringLiteral("-u")},
                                   env, 60000);
  // The image's user is uid 10001, which is also the owner given to the archive below, so the pod
  // can write its output there.
  EXPECT_EQ(user.out.trimmed(), "10001");
  const ProgramRun health = RunToEnd(
      QStringLiteral("podman"),
      {QStringLiteral("healthcheck"), QStringLiteral("run"), container}, env,
      60000);
  EXPECT_EQ(health.exitCode, 0) << health.err.toStdString();
  ConvertsAgainst(url);

  // The Job's pod 1 of 2, as Kubernetes would run it: the manifest's image
  // and command, the archive on a volume, the key from the environment.
  const QStringList job = JobContainer();
  ASSERT_EQ(job.size(), 2) << "convert-job.yaml has no container to read";
  // The --cli build's tag must equal the image the manifest names, or the Job would run an image
  // this script does not build.
  const ProgramRun cli = RunToEnd(
      QStringLiteral("bash"), {script, QStringLiteral("--cli")}, env, 1200000);
  ASSERT_EQ(cli.exitCode, 0) << cli.err.toStdString();
  EXPECT_EQ(cli.out.trimmed().section(' ', 1, 1), job.at(0))
      << "the Job names an image make-image.sh --cli does not build";
  const QString archive = dir.filePath(QStringLiteral("archive"));
  QDir().mkpath(archive + QStringLiteral("/source/week 1"));
  QDir().mkpath(archive + QStringLiteral("/output"));
  QFile::copy(speech, archive + QStringLiteral("/source/week 1/monday.mp3"));
  // The list names other.mp3, which has no source file, next to the real recording; the test then
  // expects output only for the latter.
  WriteFile(archive + QStringLiteral("/list.txt"),
            "other.mp3\nweek 1/monday.mp3\n");
  RunProgram(QStringLiteral("chown"),
             {QStringLiteral("-R"), QStringLiteral("10001:10001"), archive});
  // --network=host lets the pod reach the service on loopback, and JOB_COMPLETION_INDEX=1 sets the
  // Job index the pod sees. A -e with no value passes that variable from withKey, so the key never
  // appears as an argument.
  const ProgramRun pod =
      RunToEnd(QStringLiteral("podman"),
               {QStringLiteral("run"), QStringLiteral("--rm"),
                QStringLiteral("--network=host"), QStringLiteral("-v"),
                archive + QStringLiteral(":/archive"), QStringLiteral("-e"),
                QStringLiteral("PARLAVENT_SERVICES_KEY"), QStringLiteral("-e"),
                QStringLiteral("SERVICES_URL=") + url, QStringLiteral("-e"),
                QStringLiteral("JOB_COMPLETION_INDEX=1"), QStringLiteral("-e"),
                QStringLiteral("HOME=/tmp/home"), job.at(0),
                QStringLiteral("/bin/bash"), QStringLiteral("-c"), job.at(1)},
               withKey, 600000);
  EXPECT_EQ(pod.exitCode, 0) << pod.err.toStdString();
  EXPECT_GT(
      SoxSeconds(archive + QStringLiteral("/output/week 1/monday_Es.mp3")),
      0.5);
  EXPECT_FALSE(QFile::exists(archive + QStringLiteral("/output/other_Es.mp3")));
}

} // namespace
