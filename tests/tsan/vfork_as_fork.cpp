// Linked into every program that uses the core in a ThreadSanitizer build
// (PARLAVENT_TSAN).
//
// QProcess starts a program with clone(CLONE_VM | CLONE_VFORK): the child
// runs in the parent's memory until it executes the program. ThreadSanitizer
// handles clone as a fork and, in the child, marks the calling thread to
// ignore everything from then on (a multi-threaded fork), but in shared
// memory that is the parent's own thread: every thread that has started a
// tool (the engine thread, a test's main thread) would be ignored for the
// rest of the run and its races never reported. Without CLONE_VM and
// CLONE_VFORK the child has memory of its own, as after fork(); QProcess
// reports a failed start through a pipe, not through shared memory, so
// nothing else changes.
#include <cstdarg>
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg,
                     ...) {
  va_list rest;
  va_start(rest, arg);
  pid_t *parentTid = va_arg(rest, pid_t *);
  void *tls = va_arg(rest, void *);
  pid_t *childTid = va_arg(rest, pid_t *);
  va_end(rest);
  using Clone = int (*)(int (*)(void *), void *, int, void *, ...);
  // The sanitizer's own clone, which keeps its books on the new process.
  static const Clone next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
  constexpr int SharedUntilExec = CLONE_VM | CLONE_VFORK;
  if ((flags & SharedUntilExec) == SharedUntilExec)
    flags &= ~SharedUntilExec;
  return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
