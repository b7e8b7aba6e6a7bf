// build/Parlavent without arguments: the window on a display that answers
// (with the window class its desktop entry names), the usage message and
// status 2 without one, never an abort.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/support/virtual_display.h"

// Starts the built program as a child process in a private home. With no reachable display it must
// exit with code 2 and the usage; with a display that refuses the user, it must also name that
// display; with a working display it must stay open, carry the desktop entry's window class and
// leave a settings file behind.
class WindowStartTest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;

  // When PARLAVENT_BUILD_DIR is unset, this becomes "/Parlavent" at the root of the file system.
  QString program() const {
    return qEnvironmentVariable("PARLAVENT_BUILD_DIR") +
           QStringLiteral("/Parlavent");
  }

  // A null display or authority leaves DISPLAY or XAUTHORITY unset, while an empty but non-null
  // string sets it to empty.
  QProcessEnvironment environment(const QString &display,
                                  const QString &authority = {}) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Clearing these first keeps the caller's own session from reaching the child, so only the
    // DISPLAY given here can be used.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DISPLAY"));
    if (!display.isNull())
      env.insert(QStringLiteral("DISPLAY"), display);
    env.remove(QStringLiteral("XAUTHORITY"));
    if (!authority.isNull())
      env.insert(QStringLiteral("XAUTHORITY"), authority);
    // HOME and both XDG folders point into home_, so settings the child writes land where the last
    // test looks for them.
    env.insert(QStringLiteral("HOME"), home_.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath("config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath("data"));
    // The start may draw the home page: a stand-in opener, never a browser.
    env.insert(QStringLiteral("PATH"), home_.filePath("bin") +
                                           QLatin1Char(':') +
                                           env.value(QStringLiteral("PATH")));
    return env;
  }

private slots:
  // Runs once before the tests. It makes the Desktop folder and an xdg-open script that exits 0;
  // since the child's PATH starts with the private bin folder, any open the start-up asks for
  // finds this script first.
  void initTestCase() {
    QVERIFY(QDir(home_.path()).mkpath(QStringLiteral("Desktop")));
    QVERIFY(QDir(home_.path()).mkpath(QStringLiteral("bin")));
    QFile opener(home_.filePath("bin/xdg-open"));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\nexit 0\n");
    opener.close();
    // Owner read and execute only: without the execute bit the script could not be run.
    opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  }

  // Four ways of having no usable display: DISPLAY unset, a display number no server answers, a
  // host under the reserved .invalid domain that never resolves, and a string that is no display
  // name.
  void withoutAReachableDisplayTheUsageAndStatusTwo_data() {
    QTest::addColumn<QString>("display");
    QTest::newRow("no display") << QString();
    QTest::newRow("a display no server answers") << QStringLiteral(":4711");
    QTest::newRow("a host that does not exist")
        << QStringLiteral("nohost.invalid:0");
    QTest::newRow("nonsense") << QStringLiteral("::not a display");
  }

  // A crash gives CrashExit and fails the status comparison before the code is read.
  void withoutAReachableDisplayTheUsageAndStatusTwo() {
    QFETCH(QString, display);
    QProcess parlavent;
    parlavent.setProcessEnvironment(environment(display));
    parlavent.start(program(), QStringList());
    // waitForFinished returns false after 60 s, so a program that hangs, or opens a window anyway,
    // fails here instead of blocking the test.
    QVERIFY(parlavent.waitForFinished(60000));
    QCOMPARE(parlavent.exitStatus(), QProcess::NormalExit);
    QCOMPARE(parlavent.exitCode(), 2);
    const QString err =
        QString::fromLocal8Bit(parlavent.readAllStandardError());
    QVERIFY2(
        err.contains(QStringLiteral(
            "Usage: Parlavent \"<English MP3 file>\" \"<output folder>\"")),
        qPrintable(err));
  }

  // XAUTHORITY names a file that is never created, so the child reaches the server without its
  // key; the error must quote the display's name and still end with the usage.
  void aDisplayThatRefusesTheUserIsNamed() {
    parlavent::test::VirtualDisplay server;
    QString whyNot;
    const auto started = server.start({320, 200}, &whyNot);
    // Unavailable skips rather than fails, so machines without a virtual display server still
    // pass; any result other than Ready fails with the server's reason.
    if (started == parlavent::test::VirtualDisplay::Unavailable)
      QSKIP(qPrintable(whyNot));
    QVERIFY2(started == parlavent::test::VirtualDisplay::Ready,
             qPrintable(whyNot));
    QProcess parlavent;
    // As after "su" to another user: the display, but not its key.
    parlavent.setProcessEnvironment(
        environment(server.name(), home_.filePath("no-key")));
    parlavent.start(program(), QStringList());
    QVERIFY(parlavent.waitForFinished(60000));
    QCOMPARE(parlavent.exitCode(), 2);
    const QString err =
        QString::fromLocal8Bit(parlavent.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("the display server at DISPLAY=\"") +
                          server.name() +
                          QStringLiteral("\" refuses this user (")),
             qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("Usage: Parlavent")), qPrintable(err));
  }

  // The server's own authority file is passed here, so the program can connect and must still be
  // running after 4 s.
  void onADisplayTheWindowStaysOpen() {
    parlavent::test::VirtualDisplay server;
    QString whyNot;
    const auto started = server.start({800, 600}, &whyNot);
    if (started == parlavent::test::VirtualDisplay::Unavailable)
      QSKIP(qPrintable(whyNot));
    QVERIFY2(started == parlavent::test::VirtualDisplay::Ready,
             qPrintable(whyNot));
    const QString display = server.name();

    QProcess parlavent;
    parlavent.setProcessEnvironment(
        environment(display, server.authorityFile()));
    parlavent.start(program(), QStringList());
    // waitForStarted only shows the process was launched; the 4 s wait below is what shows the
    // window stayed up.
    QVERIFY(parlavent.waitForStarted());
    // Still running after its start-up: the window is up, waiting.
    QVERIFY2(
        !parlavent.waitForFinished(4000),
        qPrintable(QString::fromLocal8Bit(parlavent.readAllStandardError())));
    // Docks tie the window to its launcher through the window class, which
    // the desktop entry names.
    const QSettings entry(
        qEnvironmentVariable("PARLAVENT_SOURCE_DIR") +
            QStringLiteral("/packaging/com.zentrika.Parlavent.desktop"),
        QSettings::IniFormat);
    // The desktop entry is read as an INI file from the source tree under PARLAVENT_SOURCE_DIR; an
    // empty class fails before xprop is asked.
    const QString windowClass =
        entry.value(QStringLiteral("Desktop Entry/StartupWMClass")).toString();
    QVERIFY(!windowClass.isEmpty());
    const QString xprop =
        QStandardPaths::findExecutable(QStringLiteral("xprop"));
    // Without xprop the class check is skipped with a warning instead of failing, and the rest of
    // the test still runs.
    if (xprop.isEmpty()) {
      qWarning("xprop (x11-utils) is not installed: the class is not read");
    } else {
      QProcess query;
      query.setProcessEnvironment(environment(display, server.authorityFile()));
      // xprop finds the window by its name and prints a line such as WM_CLASS(STRING) =
      // "<instance>", "<class>"; only the quoted part after the comma is compared with the entry.
      query.start(xprop,
                  {QStringLiteral("-display"), display, QStringLiteral("-name"),
                   QStringLiteral("Parlavent"), QStringLiteral("WM_CLASS")});
      QVERIFY(query.waitForFinished(10000));
      const QString answer =
          QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
      QVERIFY2(answer.startsWith(QStringLiteral("WM_CLASS(STRING) = ")) &&
                   answer.endsWith(QStringLiteral(", \"") + windowClass +
                                   QLatin1Char('"')),
               qPrintable(answer));
    }
    // On Unix terminate sends SIGTERM; the program is ended before the server is stopped, and only
    // then is the settings file looked for.
    parlavent.terminate();
    parlavent.waitForFinished(10000);
    server.stop();
    // The start-up stored the output folder choice in the private home.
    QVERIFY(QFile::exists(home_.filePath("config/Zentrika/Parlavent.conf")));
  }
};

// The test process itself needs no display: only the child and xprop use one.
QTEST_GUILESS_MAIN(WindowStartTest)
#include "window_start_test.moc"
