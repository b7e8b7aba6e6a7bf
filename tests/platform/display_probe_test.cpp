/*
 * Tests the display probes. WaylandDisplayReachable is checked against a Unix socket in a
 * temporary XDG_RUNTIME_DIR, and AskX11Display and X11DisplayReachable against dead display names
 * and a test::VirtualDisplay server. Listener holds a listening socket only while it lives, so
 * leaving its scope shows whether the probe needs a listener or just a file. The X11 test switches
 * XAUTHORITY between the server's authority file and a missing one to get Refused, then stops the
 * server to get Silent. Both tests put the environment variables back as their last step.
 */
#include "platform/display_probe.h"
#include "tests/support/virtual_display.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace parlavent;

namespace {

// A listening Unix socket at path for the life of the object.
class Listener {
public:
  explicit Listener(const QByteArray &path)
      : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // qstrncpy stops at the size of sun_path and ends the copy with a zero, so an overlong path is
    // cut short rather than overrunning the address.
    qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
    // ok_ is true only when both bind and listen succeed. The socket file stays on disk after
    // close, so the check after the block passes only if the probe wants a listener, not just a
    // file.
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) ==
              0 &&
          ::listen(fd_, 4) == 0;
  }
  ~Listener() { ::close(fd_); }
  bool ok() const { return ok_; }

private:
  int fd_;
  bool ok_ = false;
};

} // namespace

TEST(DisplayProbe, AWaylandSocketIsFoundInTheRuntimeFolder) {
  QTemporaryDir runtime;
  const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  // Before any socket exists the name must not count as reachable.
  EXPECT_FALSE(WaylandDisplayReachable("wayland-test"));
  {
    Listener listener(QFile::encodeName(runtime.filePath("wayland-test")));
    ASSERT_TRUE(listener.ok());
    EXPECT_TRUE(WaylandDisplayReachable("wayland-test"));
    // An absolute socket path works as well as a name taken relative to XDG_RUNTIME_DIR.
    EXPECT_TRUE(WaylandDisplayReachable(runtime.filePath("wayland-test")));
  }
  EXPECT_FALSE(WaylandDisplayReachable("wayland-test")); // nobody listens
  EXPECT_FALSE(WaylandDisplayReachable(""));
  qputenv("XDG_RUNTIME_DIR", old);
}

TEST(DisplayProbe, AnXServerIsReachableOnlyWhenItAnswers) {
  // Unused display numbers in each address form, plus empty and malformed names, must all come
  // back Silent when no server is running.
  for (const char *dead : {":4242", "unix:4243.0", "127.0.0.1:4244", "", ":",
                           "nonsense", "host:x"})
    EXPECT_EQ(AskX11Display(dead).state, X11Answer::Silent) << dead;

  test::VirtualDisplay server;
  QString whyNot;
  const auto started = server.start({320, 200}, &whyNot);
  // A host that cannot start the test server skips the rest; any other result that is not Ready
  // fails with the server's reason.
  if (started == test::VirtualDisplay::Unavailable)
    GTEST_SKIP() << whyNot.toStdString();
  ASSERT_EQ(started, test::VirtualDisplay::Ready) << whyNot.toStdString();
  const QByteArray oldAuthority = qgetenv("XAUTHORITY");
  qputenv("XAUTHORITY", QFile::encodeName(server.authorityFile()));
  const QString display = server.name();
  EXPECT_TRUE(X11DisplayReachable(display)) << display.toStdString() << "\n"
                                            << server.log().toStdString();
  EXPECT_TRUE(X11DisplayReachable(display + ".0"));
  // A server that is up but refuses this user is no display for it.
  QTemporaryDir elsewhere;
  qputenv("XAUTHORITY", QFile::encodeName(elsewhere.filePath("none")));
  // With XAUTHORITY pointing at a file that does not exist, the running server is expected to
  // refuse this client rather than stay silent.
  const X11Answer refused = AskX11Display(display);
  EXPECT_EQ(refused.state, X11Answer::Refused);
  // The server's own words, for the user's message.
  EXPECT_TRUE(refused.reason.contains("uthoriz"))
      << refused.reason.toStdString();
  server.stop();
  // Once the server is stopped, the same name is Silent again, not Refused.
  EXPECT_EQ(AskX11Display(display).state, X11Answer::Silent);
  qputenv("XAUTHORITY", oldAuthority);
}
