#include "localservices/child_pipeline.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace parlavent::services {

namespace {

class Fd {
public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd &&o) noexcept : fd_(o.release()) {}
  Fd &operator=(Fd &&o) noexcept {
    reset(o.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = fd;
  }

private:
  int fd_ = -1;
};

bool MakePipe(Fd &readEnd, Fd &writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return false;
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return true;
}

// Starts one program with the given standard streams; -1 when it cannot.
pid_t Spawn(const std::vector<std::string> &argv, int in, int out, int err) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  // The service blocks its stop signals and ignores SIGPIPE; children
  // start with the ordinary defaults.
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char *> args;
  for (const auto &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc =
      posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

} // namespace

PipelineResult
RunPipeline(const std::vector<std::vector<std::string>> &programs,
            std::string_view input, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  PipelineResult result;
  if (programs.empty())
    return result;
  Fd inRead, inWrite, errRead, errWrite;
  if (!MakePipe(inRead, inWrite) || !MakePipe(errRead, errWrite))
    return result;

  std::vector<pid_t> pids;
  bool started = true;
  Fd previous = std::move(inRead);
  Fd outRead;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    Fd nextRead, nextWrite;
    if (!MakePipe(nextRead, nextWrite)) {
      started = false;
      break;
    }
    const pid_t pid =
        Spawn(programs[i], previous.get(), nextWrite.get(), errWrite.get());
    if (pid < 0) {
      result.messages += "cannot start " + programs[i][0] + "\n";
      started = false;
      break;
    }
    pids.push_back(pid);
    previous = std::move(nextRead);
  }
  outRead = std::move(previous);
  errWrite.reset();
  if (!started) {
    // Closing our ends lets the programs already running see end of input.
    inWrite.reset();
  }

  ::fcntl(inWrite.get(), F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  if (input.empty() || !started)
    inWrite.reset();
  char buffer[65536];
  while (outRead.get() >= 0 || errRead.get() >= 0 || inWrite.get() >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    const auto add = [&](const Fd &fd, short events) {
      if (fd.get() >= 0)
        fds[n++] = pollfd{fd.get(), events, 0};
    };
    add(inWrite, POLLOUT);
    add(outRead, POLLIN);
    add(errRead, POLLIN);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      break;
    }
    const int ready = ::poll(
        fds, n, static_cast<int>(std::min<long long>(left.count(), 60000)));
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    for (nfds_t k = 0; k < n; ++k) {
      if (fds[k].revents == 0)
        continue;
      if (fds[k].fd == inWrite.get()) {
        const ssize_t w = ::write(inWrite.get(), input.data() + written,
                                  input.size() - written);
        if (w > 0)
          written += static_cast<std::size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) ||
            written == input.size())
          inWrite.reset();
      } else {
        Fd &source = fds[k].fd == outRead.get() ? outRead : errRead;
        std::string &sink =
            fds[k].fd == outRead.get() ? result.output : result.messages;
        const ssize_t r = ::read(source.get(), buffer, sizeof buffer);
        if (r > 0)
          sink.append(buffer, static_cast<std::size_t>(r));
        else if (r == 0 || (errno != EAGAIN && errno != EINTR))
          source.reset();
      }
    }
  }

  if (result.timedOut) {
    // A stage that hangs is no use; every stage goes, so none is left.
    for (const pid_t pid : pids)
      ::kill(pid, SIGKILL);
    result.messages += "the translation took too long and was stopped\n";
  }
  inWrite.reset();
  outRead.reset();
  errRead.reset();
  bool allZero = started && !result.timedOut;
  for (const pid_t pid : pids) {
    int status = 0;
    pid_t reaped = -1;
    while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // A failed wait says nothing about how the program ended: not success.
    if (reaped != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      allZero = false;
  }
  result.ok = allZero && written == input.size();
  return result;
}

} // namespace parlavent::services
