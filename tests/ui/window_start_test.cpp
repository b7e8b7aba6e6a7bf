// build/Parlavent without arguments: the window on a display that answers,
// the usage message and status 2 without one, never an abort.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// Asks the top-level window titled title on display to close, as a window
// manager's close box does (WM_DELETE_WINDOW). False while no such window
// is mapped yet.
bool CloseWindowTitled(const QByteArray &display, const QByteArray &title) {
  xcb_connection_t *c = xcb_connect(display.constData(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const auto atom = [c](const char *name) {
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return found;
  };
  const xcb_atom_t protocols = atom("WM_PROTOCOLS");
  const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
  const xcb_atom_t netName = atom("_NET_WM_NAME");
  xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_query_tree_reply_t *tree =
      xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
  bool sent = false;
  if (tree) {
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    for (int i = 0; i < count && !sent; ++i) {
      xcb_get_property_reply_t *name = xcb_get_property_reply(
          c,
          xcb_get_property(c, 0, children[i], netName,
                           XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
          nullptr);
      const bool match =
          name &&
          QByteArray(static_cast<const char *>(xcb_get_property_value(name)),
                     xcb_get_property_value_length(name)) == title;
      std::free(name);
      if (!match)
        continue;
      xcb_client_message_event_t event{};
      event.response_type = XCB_CLIENT_MESSAGE;
      event.format = 32;
      event.window = children[i];
      event.type = protocols;
      event.data.data32[0] = deleteWindow;
      event.data.data32[1] = XCB_CURRENT_TIME;
      xcb_send_event(c, 0, children[i], XCB_EVENT_MASK_NO_EVENT,
                     reinterpret_cast<const char *>(&event));
      xcb_flush(c);
      sent = true;
    }
    std::free(tree);
  }
  xcb_disconnect(c);
  return sent;
}

} // namespace

class WindowStartTest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;

  QString program() const {
    return qEnvironmentVariable("PARLAVENT_BUILD_DIR") +
           QStringLiteral("/Parlavent");
  }

  QProcessEnvironment environment(const QString &display) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DISPLAY"));
    if (!display.isNull())
      env.insert(QStringLiteral("DISPLAY"), display);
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
  void initTestCase() {
    QVERIFY(QDir(home_.path()).mkpath(QStringLiteral("Desktop")));
    QVERIFY(QDir(home_.path()).mkpath(QStringLiteral("bin")));
    QFile opener(home_.filePath("bin/xdg-open"));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\nexit 0\n");
    opener.close();
    opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  }

  void withoutAReachableDisplayTheUsageAndStatusTwo_data() {
    QTest::addColumn<QString>("display");
    QTest::newRow("no display") << QString();
    QTest::newRow("a display no server answers") << QStringLiteral(":4711");
    QTest::newRow("a host that does not exist")
        << QStringLiteral("nohost.invalid:0");
    QTest::newRow("nonsense") << QStringLiteral("::not a display");
  }

  void withoutAReachableDisplayTheUsageAndStatusTwo() {
    QFETCH(QString, display);
    QProcess parlavent;
    parlavent.setProcessEnvironment(environment(display));
    parlavent.start(program(), QStringList());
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

  void onADisplayTheWindowStaysUntilItsCloseBox() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
      QSKIP("Xvfb is not installed");
    QProcess server;
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("800x600x24"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QVERIFY(server.waitForStarted());
    QByteArray number;
    QTRY_VERIFY_WITH_TIMEOUT(
        (number += server.readAllStandardOutput(), number.contains('\n')),
        20000);
    const QString display =
        QLatin1Char(':') + QString::fromLatin1(number.trimmed());

    QProcess parlavent;
    parlavent.setProcessEnvironment(environment(display));
    parlavent.start(program(), QStringList());
    QVERIFY(parlavent.waitForStarted());
    // Still running after its start-up: the window is up, waiting.
    QVERIFY(!parlavent.waitForFinished(4000));
    // Its close box ends the program at once, with status 0.
    QTRY_VERIFY_WITH_TIMEOUT(CloseWindowTitled(display.toLocal8Bit(),
                                               QByteArrayLiteral("Parlavent")),
                             10000);
    const bool ended = parlavent.waitForFinished(10000);
    if (!ended) {
      parlavent.kill();
      parlavent.waitForFinished(10000);
    }
    QVERIFY(ended);
    QCOMPARE(parlavent.exitStatus(), QProcess::NormalExit);
    QCOMPARE(parlavent.exitCode(), 0);
    server.terminate();
    server.waitForFinished(10000);
    // The start-up stored the output folder choice in the private home.
    QVERIFY(QFile::exists(home_.filePath("config/Zentrika/Parlavent.conf")));
  }
};

QTEST_GUILESS_MAIN(WindowStartTest)
#include "window_start_test.moc"
