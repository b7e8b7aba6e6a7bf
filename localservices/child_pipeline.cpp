/*
 * Starts chains of programs with posix_spawnp: each stage's stdout is piped into the next stage's
 * stdin, and all stages share one stderr pipe. poll drives the pipes. RunPipeline runs once: it
 * writes the whole input, collects output and errors until every pipe closes or the deadline
 * passes, then reaps the children and reports whether all of them exited with 0. WarmPipeline
 * keeps the stages running between requests; each exchange sends text plus a null and reads up to
 * the next null. fail() kills the children and leaves the object unusable from then on, and the
 * destructor kills and reaps whatever is left. Fd owns a raw descriptor, so early returns close
 * it.
 */
#include "localservices/child_pipeline.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The environment given to posix_spawnp, so children inherit the service's variables.
extern char **environ;

namespace parlavent::services {

namespace {

// Moving leaves the source at -1, so each descriptor is closed exactly once. Use release() to take
// ownership without closing.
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
  // Close-on-exec keeps each child from holding pipe ends other than its dup2'd 0, 1 and 2; a
  // stray write end in any child would keep its reader from ever seeing end of file.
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
  // dup2 clears close-on-exec on the target descriptor, so only these three survive the exec.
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
  // argv must not be empty. The char pointers point into argv's strings, which outlive the call.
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
    // nextWrite goes out of scope at the end of each pass. That closes the parent's copy, so the
    // read end sees end of file once the child writing to it exits.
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
  // The parent's copy of the shared stderr write end must close, or errRead would never reach end
  // of file.
  errWrite.reset();
  if (!started) {
    // Closing our ends lets the programs already running see end of input.
    inWrite.reset();
  }

  ::fcntl(inWrite.get(), F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  // With nothing to send, closing at once gives the first stage end of input.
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
    // poll takes an int, so each wait is capped at 60 s; the loop recomputes the time left on each
    // pass.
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
        // The descriptor is non-blocking, so write takes only what fits and the rest waits for the
        // next POLLOUT. The end closes on a hard error or once everything is sent.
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
        // A read of 0 is end of file, and closing the end takes it out of the loop's condition.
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
    // Every started pid is waited for, even after a timeout, so no child is left unreaped.
    while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // A failed wait says nothing about how the program ended: not success.
    if (reaped != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      allZero = false;
  }
  // Unwritten input fails the run even if every stage exited 0. For example, a first stage that
  // quits after 4 KB of 10 KB of input leaves written below input.size().
  result.ok = allZero && written == input.size();
  return result;
}

namespace {

// Standard error kept per request: enough for a reason, never unbounded.
constexpr std::size_t kMessagesKept = 16 * 1024;

// Turns a waitpid status into a line for the log, naming a signal by number and by strsignal's
// text.
std::string HowEnded(const std::string &name, int status) {
  if (WIFSIGNALED(status))
    return name + " was killed by signal " + std::to_string(WTERMSIG(status)) +
           " (" + ::strsignal(WTERMSIG(status)) + ")";
  if (WIFEXITED(status))
    return name + " ended with status " + std::to_string(WEXITSTATUS(status));
  return name + " ended";
}

} // namespace

WarmPipeline::WarmPipeline(
    const std::vector<std::vector<std::string>> &programs) {
  Fd inRead, inWrite, errRead, errWrite;
  if (programs.empty() || !MakePipe(inRead, inWrite) ||
      !MakePipe(errRead, errWrite)) {
    // No child exists yet, so the failure is recorded without fail().
    failure_ = "cannot make pipes: " + std::string(std::strerror(errno));
    return;
  }
  Fd previous = std::move(inRead);
  for (const auto &program : programs) {
    Fd nextRead, nextWrite;
    if (!MakePipe(nextRead, nextWrite)) {
      fail("cannot make pipes: " + std::string(std::strerror(errno)));
      return;
    }
    const pid_t pid =
        Spawn(program, previous.get(), nextWrite.get(), errWrite.get());
    if (pid < 0) {
      // fail() kills the stages already started; they stay in pids_ so the destructor reaps them.
      fail("cannot start " + program[0]);
      return;
    }
    pids_.push_back(pid);
    names_.push_back(program[0]);
    previous = std::move(nextRead);
  }
  // The raw descriptors pass to the object, whose destructor closes them.
  in_ = inWrite.release();
  out_ = previous.release();
  err_ = errRead.release();
  // All three ends are non-blocking, so no read or write inside exchange can stall past its
  // deadline.
  for (const int fd : {in_, out_, err_})
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  usable_ = true;
}

WarmPipeline::~WarmPipeline() {
  // Closing first lets stages blocked on the pipes see end of file or a write error before the
  // kill.
  for (int *fd : {&in_, &out_, &err_}) {
    if (*fd >= 0)
      ::close(*fd);
    *fd = -1;
  }
  // The programs hold nothing worth an orderly end.
  for (const pid_t pid : pids_)
    ::kill(pid, SIGKILL);
  // pids_ holds only children not yet reaped by whyEnded, so no pid is waited for twice.
  for (const pid_t pid : pids_) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

void WarmPipeline::fail(std::string why) {
  usable_ = false;
  // Only the first reason is kept; later failures are usually consequences of it. fail() kills but
  // does not reap.
  if (failure_.empty())
    failure_ = std::move(why);
  for (const pid_t pid : pids_)
    ::kill(pid, SIGKILL);
}

PipelineResult
WarmPipeline::exchange(std::string_view input,
                       std::chrono::steady_clock::time_point deadline) {
  PipelineResult result;
  if (!usable_) {
    result.messages = failure_;
    return result;
  }
  std::string request(input);
  request += '\0';
  std::size_t written = 0;
  bool ended = false;
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      fail("the translation took too long and was stopped");
      break;
    }
    pollfd fds[3];
    nfds_t n = 0;
    // The input end is polled only while request bytes remain; output and stderr are always
    // polled.
    if (written < request.size())
      fds[n++] = pollfd{in_, POLLOUT, 0};
    fds[n++] = pollfd{out_, POLLIN, 0};
    fds[n++] = pollfd{err_, POLLIN, 0};
    const int ready = ::poll(
        fds, n, static_cast<int>(std::min<long long>(left.count(), 60000)));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready < 0) {
      fail("cannot wait for the programs: " +
           std::string(std::strerror(errno)));
      break;
    }
    for (nfds_t k = 0; k < n && !ended; ++k) {
      if (fds[k].revents == 0)
        continue;
      if (fds[k].fd == in_) {
        const ssize_t w =
            ::write(in_, request.data() + written, request.size() - written);
        if (w > 0)
          written += static_cast<std::size_t>(w);
        else if (w < 0 && errno != EAGAIN && errno != EINTR)
          ended = true; // the first program is gone
        continue;
      }
      // A read of 0 on either output means a stage closed it, which ends the exchange.
      const ssize_t r = ::read(fds[k].fd, buffer, sizeof buffer);
      if (r < 0 && (errno == EAGAIN || errno == EINTR))
        continue;
      if (r <= 0) {
        ended = true;
        continue;
      }
      std::string &sink = fds[k].fd == out_ ? result.output : result.messages;
      sink.append(buffer, static_cast<std::size_t>(r));
      // Only the newest kMessagesKept bytes are kept. For example, 20000 bytes of stderr lose
      // their first 3616.
      if (result.messages.size() > kMessagesKept)
        result.messages.erase(0, result.messages.size() - kMessagesKept);
    }
    const std::size_t end = result.output.find('\0');
    if (end != std::string::npos) {
      // Anything past the null answers no request of ours.
      if (end + 1 != result.output.size() || written != request.size()) {
        fail("the programs answered out of step");
        break;
      }
      result.output.resize(end);
      result.ok = true;
      return result;
    }
    if (ended) {
      // Waits up to 200 ms for the stage that closed its pipe to be reaped and named.
      const std::string why = whyEnded(std::chrono::milliseconds(200));
      fail(why.empty() ? "a program of the pipeline ended" : why);
      break;
    }
  }
  result.messages += failure_ + "\n";
  return result;
}

std::string WarmPipeline::endedProgram() {
  // A short check between requests; a stage found dead makes the pipeline unusable.
  const std::string why = whyEnded(std::chrono::milliseconds(50));
  if (!why.empty())
    fail(why);
  return why;
}

std::string WarmPipeline::whyEnded(std::chrono::milliseconds wait) {
  // The program that failed, not those that ended after it (at the end of
  // their input, or writing to it).
  std::string cause, other;
  const auto limit = std::chrono::steady_clock::now() + wait;
  // do-while makes at least one pass even with a zero wait, with 5 ms sleeps between passes.
  do {
    for (std::size_t i = 0; i < pids_.size();) {
      int status = 0;
      // Unfinished children are skipped; a reaped one is erased from pids_ and names_, and i stays
      // where it is.
      if (::waitpid(pids_[i], &status, WNOHANG) != pids_[i]) {
        ++i;
        continue;
      }
      // Exit 0 or death by SIGPIPE is how a stage reacts to a neighbour ending, so it counts only
      // when no other cause turns up.
      const bool quiet = (WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                         (WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE);
      std::string &note = quiet ? other : cause;
      if (note.empty())
        note = HowEnded(names_[i], status);
      pids_.erase(pids_.begin() + static_cast<long>(i));
      names_.erase(names_.begin() + static_cast<long>(i));
    }
    if (!cause.empty())
      return cause;
    ::usleep(5000);
  } while (std::chrono::steady_clock::now() < limit);
  return other;
}
} // namespace parlavent::services
