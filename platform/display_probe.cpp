/*
 * Decides which Qt platform a start can use by probing the display servers named in the
 * environment before Qt tries them. An X11 server is probed in two steps: a timed connect to its
 * socket, then an xcb greeting in a forked child that has a deadline. Wayland gets only a timed
 * socket connect, and only when Qt's Wayland plugin is installed. ChooseDisplay probes each server
 * lazily and at most once, follows QT_QPA_PLATFORM when it is set, prefers Wayland only in a
 * Wayland session, and writes its pick back into QT_QPA_PLATFORM.
 */
#include "platform/display_probe.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace parlavent {

namespace {

// Milliseconds: the first limit applies to each socket connect, the second to the child's whole
// X11 greeting.
constexpr int ConnectTimeoutMs = 2000;
constexpr int GreetingTimeoutMs = 3000;

// A file descriptor closed with the object: a socket, or a pipe's end.
class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

// Connects without blocking longer than the timeout.
bool ConnectsWithin(int fd, const sockaddr *address, socklen_t length) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // A connect that completes at once needs no wait.
  if (::connect(fd, address, length) == 0)
    return true;
  // Only a pending connect (EINPROGRESS or EAGAIN) is waited for; any other error means nothing
  // listens.
  if (errno != EINPROGRESS && errno != EAGAIN)
    return false;
  pollfd waiting{fd, POLLOUT, 0};
  // poll returns 0 on timeout and -1 on error; only a writable socket means the connect has
  // finished.
  if (::poll(&waiting, 1, ConnectTimeoutMs) != 1)
    return false;
  // A finished connect may still have failed, and SO_ERROR holds the outcome.
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
         error == 0;
}

// path may start with a zero byte: a socket in the abstract namespace.
bool LocalSocketListens(const QByteArray &path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // An empty path, or one that leaves no spare byte in sun_path, is rejected.
  if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
    return false;
  std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
  Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0)
    return false;
  // The length covers only the path's bytes, with no terminating zero, which is how an abstract
  // name is matched.
  return ConnectsWithin(
      fd.get(), reinterpret_cast<const sockaddr *>(&address),
      socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size())));
}

bool TcpPortListens(const QByteArray &host, int port) {
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  // The port goes in as a service string, so getaddrinfo puts it into every address it returns.
  if (::getaddrinfo(host.constData(), QByteArray::number(port).constData(),
                    &hints, &found) != 0)
    return false;
  bool listens = false;
  // Each address found is tried in turn until one connects.
  for (addrinfo *a = found; a && !listens; a = a->ai_next) {
    Descriptor fd(
        ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    listens = fd.get() >= 0 &&
              ConnectsWithin(fd.get(), a->ai_addr, socklen_t(a->ai_addrlen));
  }
  ::freeaddrinfo(found);
  return listens;
}

bool WaylandPluginInstalled() {
  const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                       QStringLiteral("/platforms"));
  // WAYLAND_DISPLAY is only worth choosing when this Qt has a Wayland platform plugin file.
  return !platforms.entryList({QStringLiteral("libqwayland*")}, QDir::Files)
              .isEmpty();
}

QString Quoted(const QString &text) {
  return QLatin1Char('"') + text + QLatin1Char('"');
}

// An X11 server that answers but will not take this user: another user's
// session, or a login whose key (XAUTHORITY) did not come along.
QString Refusal(const QString &display, const QString &reason) {
  return QStringLiteral("the display server at DISPLAY=") + Quoted(display) +
         QStringLiteral(" refuses this user") +
         (reason.isEmpty() ? QString()
                           : QStringLiteral(" (") + reason + QLatin1Char(')'));
}

bool X11SocketListens(const QString &display) {
  // The number follows the last colon, and any screen after a dot is dropped: "localhost:10.0"
  // gives host "localhost" and n 10.
  const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
  if (colon < 0)
    return false;
  QString host = display.left(colon);
  const QString number = display.mid(colon + 1).section(QLatin1Char('.'), 0, 0);
  bool isNumber = false;
  const int n = number.toInt(&isNumber);
  if (!isNumber || n < 0)
    return false;
  // A socket path given in full (as some systems do).
  if (host.startsWith(QLatin1Char('/')))
    return LocalSocketListens(QFile::encodeName(host));
  QString protocol;
  if (host.contains(QLatin1Char('/'))) {
    // A protocol written before a slash, as in "tcp/localhost:2", is split from the host.
    protocol = host.section(QLatin1Char('/'), 0, 0);
    host = host.section(QLatin1Char('/'), 1);
  }
  if (host.isEmpty() || host == QLatin1String("unix") ||
      protocol == QLatin1String("unix")) {
    // A local display tries the abstract socket first, then the file: ":1" gives
    // "/tmp/.X11-unix/X1".
    const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(n);
    return LocalSocketListens(QByteArray(1, '\0') + path) ||
           LocalSocketListens(path);
  }
  // TCP displays listen at 6000 plus the number, so "localhost:10" means port 6010.
  return TcpPortListens(host.toLocal8Bit(), 6000 + n);
}

} // namespace

X11Answer AskX11Display(const QString &display) {
  // The socket first, with a time limit; then the X11 greeting itself (with
  // the user's authorization), which is what Qt will need. The greeting has
  // no time limit of its own, so it runs in a child that is given one.
  X11Answer answer;
  // When nothing listens, the answer is Silent and no child is forked.
  if (!X11SocketListens(display))
    return answer;
  // xcb writes a refusing server's reason to standard error: the child's
  // goes to a pipe, for the user's message.
  int reason[2];
  if (::pipe2(reason, O_CLOEXEC) != 0)
    return answer;
  const QByteArray name = display.toLocal8Bit();
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(reason[0]);
    ::close(reason[1]);
    return answer;
  }
  if (child == 0) {
    ::dup2(reason[1], STDERR_FILENO);
    xcb_connection_t *connection = xcb_connect(name.constData(), nullptr);
    ::_exit(xcb_connection_has_error(connection) == 0 ? 0 : 1);
  }
  ::close(reason[1]);
  // With the parent's writing end closed, the read below cannot wait on a writer other than the
  // child.
  Descriptor said(reason[0]);
  int status = 0;
  // The child is checked every 20 ms, so the 3000 ms limit allows about 150 checks.
  for (int waited = 0; waited < GreetingTimeoutMs; waited += 20) {
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended < 0)
      return answer;
    if (ended == child) {
      // Exit status 0 means Accepted and any other exit status means Refused; a child ended by a
      // signal leaves the answer Silent.
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        answer.state = X11Answer::Accepted;
      } else if (WIFEXITED(status)) {
        answer.state = X11Answer::Refused;
        char text[512];
        // There is a single read of at most 512 bytes, so a longer reason is cut short.
        const ssize_t got = ::read(said.get(), text, sizeof text);
        if (got > 0)
          answer.reason = QString::fromLocal8Bit(text, got).simplified();
      }
      return answer;
    }
    ::usleep(20000);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return answer;
}

bool X11DisplayReachable(const QString &display) {
  return AskX11Display(display).state == X11Answer::Accepted;
}

bool WaylandDisplayReachable(const QString &name) {
  if (name.isEmpty())
    return false;
  if (name.startsWith(QLatin1Char('/')))
    return LocalSocketListens(QFile::encodeName(name));
  // A relative name only makes sense inside XDG_RUNTIME_DIR, so without it nothing is reachable.
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (runtime.isEmpty())
    return false;
  return LocalSocketListens(
      QFile::encodeName(runtime + QLatin1Char('/') + name));
}

DisplayChoice ChooseDisplay() {
  const QString x11Name = qEnvironmentVariable("DISPLAY");
  const QString waylandName = qEnvironmentVariable("WAYLAND_DISPLAY");
  // Probed only when asked for, since a remote X11 display may take a
  // moment to answer.
  int x11 = -1, wayland = -1;
  X11Answer x11Answer;
  // x11 and wayland hold -1 until probed, then 0 or 1, so each server is probed at most once.
  const auto x11Up = [&] {
    if (x11 < 0) {
      if (!x11Name.isEmpty())
        x11Answer = AskX11Display(x11Name);
      // An empty DISPLAY leaves x11Answer Silent, so x11 becomes 0 with no probe.
      x11 = x11Answer.state == X11Answer::Accepted;
    }
    return x11 == 1;
  };
  const auto waylandUp = [&] {
    if (wayland < 0)
      wayland = !waylandName.isEmpty() && WaylandPluginInstalled() &&
                WaylandDisplayReachable(waylandName);
    return wayland == 1;
  };

  DisplayChoice choice;
  const QString asked = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (!asked.isEmpty()) {
    // Qt takes a list of platforms, each with its options after a colon.
    for (const QString &entry :
         asked.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString name = entry.section(QLatin1Char(':'), 0, 0);
      // Entries are tried in order: xcb needs a reachable X11 server, a wayland* entry a reachable
      // Wayland one, and any other name, such as offscreen, is taken as it is.
      if (name == QLatin1String("xcb")                ? x11Up()
          : name.startsWith(QLatin1String("wayland")) ? waylandUp()
                                                      : true) {
        choice.usable = true;
        choice.visible = name == QLatin1String("xcb") ||
                         name.startsWith(QLatin1String("wayland"));
        // Only the chosen entry, with its options, is left in QT_QPA_PLATFORM for Qt to read.
        qputenv("QT_QPA_PLATFORM", entry.toLocal8Bit());
        return choice;
      }
    }
    choice.reason = QStringLiteral("QT_QPA_PLATFORM=") + asked +
                    QStringLiteral(" names no display that can be reached");
    // The refusal is added only when xcb was probed and the server refused this user.
    if (x11Answer.state == X11Answer::Refused)
      choice.reason += QStringLiteral(" (") +
                       Refusal(x11Name, x11Answer.reason) + QLatin1Char(')');
    return choice;
  }

  // Wayland comes first only when XDG_SESSION_TYPE is wayland; otherwise X11 is tried first and
  // Wayland last.
  const bool waylandFirst =
      qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
  const char *platform = nullptr;
  if (waylandFirst && waylandUp())
    platform = "wayland";
  else if (x11Up())
    platform = "xcb";
  else if (waylandUp())
    platform = "wayland";
  if (platform) {
    qputenv("QT_QPA_PLATFORM", platform);
    choice.usable = choice.visible = true;
    return choice;
  }
  QStringList unreachable;
  // A refusing X11 server does answer, so it is reported as a refusal rather than among the silent
  // ones.
  if (!x11Name.isEmpty() && x11Answer.state != X11Answer::Refused)
    unreachable.append(QStringLiteral("DISPLAY=") + Quoted(x11Name));
  if (!waylandName.isEmpty())
    unreachable.append(QStringLiteral("WAYLAND_DISPLAY=") +
                       Quoted(waylandName));
  QStringList problems;
  if (!unreachable.isEmpty())
    problems.append(QStringLiteral("no display server answers at ") +
                    unreachable.join(QStringLiteral(" or ")));
  if (x11Answer.state == X11Answer::Refused)
    problems.append(Refusal(x11Name, x11Answer.reason));
  // Example: DISPLAY=":0" silent and WAYLAND_DISPLAY unset gives: no display server answers at
  // DISPLAY=":0".
  choice.reason =
      problems.isEmpty()
          ? QStringLiteral("there is no display (DISPLAY and WAYLAND_DISPLAY "
                           "are not set)")
          : problems.join(QStringLiteral("; "));
  return choice;
}

bool AnyStandardStreamIsTerminal() {
  return ::isatty(STDIN_FILENO) || ::isatty(STDOUT_FILENO) ||
         ::isatty(STDERR_FILENO);
}

} // namespace parlavent
