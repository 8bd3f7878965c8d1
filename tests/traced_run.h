// The program run under a tracer that stops it at one chosen system call,
// acts on its files there (cuts, rewrites or swaps them, as a neighbour
// would), and lets it go on: a race's window hit every time, whatever the
// machine's speed.
#pragma once

#include <elf.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace tesserine::testing {

// One stop of the run at a system call, on its way in or out.
struct CallStop {
  pid_t pid = -1;  // the run's
  bool entry = false;
  std::uint64_t number = 0;       // SYS_... of the call
  std::uint64_t args[6] = {};     // as it was entered
  std::int64_t result = 0;        // on the way out
};

struct TracedLaunch {
  std::string binary;
  std::string folder;  // the run's working folder
  std::string arg;     // its one argument
  std::string out;     // where its standard output goes
  uid_t user = static_cast<uid_t>(-1);  // run as this user and group (root only); -1: as the tests
  std::string err;     // where its standard error goes; "": the tests' own
};

struct TracedRun {
  bool traced = false;     // false: nothing may trace the program here
  bool acted = false;      // the moment came, and the act ran
  bool timed_out = false;  // the run was killed at the deadline
  int wait_status = -1;    // of the run; -1 when it did not start or end
};

// How long a traced run may take, act included, before it is killed: a
// run that waits for ever must fail its test, not hang the suite.
inline constexpr std::chrono::seconds kTracedRunDeadline{60};

// At an entry stop of run `pid`: replaces argument `index` (0 to 5) of the
// call it is entering, so that the call fails as the test wants (an
// invalid descriptor, say). False on a machine whose registers this does
// not know.
inline bool ReplaceCallArgument(pid_t pid, int index, std::uint64_t value) {
#if defined(__x86_64__) || defined(__aarch64__)
  user_regs_struct regs = {};
  iovec io = {&regs, sizeof regs};
  if (index < 0 || index > 5 || ptrace(PTRACE_GETREGSET, pid, NT_PRSTATUS, &io) != 0) return false;
#if defined(__x86_64__)
  unsigned long long* const args[] = {&regs.rdi, &regs.rsi, &regs.rdx,
                                      &regs.r10, &regs.r8,  &regs.r9};
  *args[index] = value;
#else
  regs.regs[index] = value;
#endif
  return ptrace(PTRACE_SETREGSET, pid, NT_PRSTATUS, &io) == 0;
#else
  (void)pid, (void)index, (void)value;
  return false;
#endif
}

// Set by an act once it no longer needs the run to move: see RunTracedAndAct.
using ActDone = std::atomic<bool>;

// Runs the program as `launch` says, traced, and asks `moment` at every
// system call stop. At the first stop for which it returns true, `act` runs
// on a thread of its own while the run is held there. An act may have to
// wait for the run: a writer that opens a file the run holds a lease on
// waits until the run's handler lets the lease go. So while the act has not
// said it is done, the run is let go one stop at a time, its signals
// delivered. Once it is done, the act is joined with the run still held, and
// the run goes on untraced: a sanitizer's checks at the end of a run refuse
// to work under a tracer.
inline TracedRun RunTracedAndAct(const TracedLaunch& launch,
                                 const std::function<bool(const CallStop&)>& moment,
                                 const std::function<void(ActDone&)>& act) {
  constexpr int kCannotTrace = 120;  // the one failure that means: skip
  constexpr int kCannotSetUp = 121;
  TracedRun result;
  char* argv[] = {const_cast<char*>(launch.binary.c_str()), const_cast<char*>(launch.arg.c_str()),
                  nullptr};
  const rlimit no_core = {0, 0};  // SIGBUS dumps core by default
  const pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {  // only system calls from here to the exec
    const int fd = open(launch.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const uid_t user = launch.user;
    if (fd < 0 || dup2(fd, 1) < 0 || chdir(launch.folder.c_str()) != 0 ||
        setrlimit(RLIMIT_CORE, &no_core) != 0)
      _exit(kCannotSetUp);
    if (!launch.err.empty()) {
      const int err = open(launch.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err < 0 || dup2(err, 2) < 0) _exit(kCannotSetUp);
    }
    if (user != static_cast<uid_t>(-1) &&
        (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 ||
         setresuid(user, user, user) != 0))
      _exit(kCannotSetUp);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(kCannotTrace);
    execv(launch.binary.c_str(), argv);
    _exit(kCannotSetUp);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return result;
  // A run that could not be set up is traced, but ends before its moment:
  // its test fails rather than skips.
  result.traced = !(WIFEXITED(status) && WEXITSTATUS(status) == kCannotTrace);
  if (!WIFSTOPPED(status)) {
    result.wait_status = status;
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + kTracedRunDeadline;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_EXITKILL | PTRACE_O_TRACESYSGOOD);
  // Moves the run to its next stop; false once it has ended, or been
  // killed at the deadline.
  int deliver = 0;
  const auto step = [&]() {
    if (std::chrono::steady_clock::now() > deadline) {
      result.timed_out = true;
      kill(pid, SIGKILL);  // its lease, if any, goes with it, and the act goes on
      while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
      }
      return false;
    }
    ptrace(PTRACE_SYSCALL, pid, nullptr, deliver);
    deliver = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return false;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) deliver = WSTOPSIG(status);  // its own signal
    return true;
  };
  const auto stop_now = [&](CallStop* stop) {
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) return false;
    stop->pid = pid;
    __ptrace_syscall_info info = {};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) {
      if (errno == EIO || errno == EINVAL) result.traced = false;  // a kernel before 5.3
      return false;
    }
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      stop->entry = true;
      stop->number = info.entry.nr;
      for (int i = 0; i < 6; ++i) stop->args[i] = info.entry.args[i];
      return true;
    }
    if (info.op != PTRACE_SYSCALL_INFO_EXIT) return false;
    stop->entry = false;
    stop->result = info.exit.rval;
    return true;
  };
  CallStop stop;
  bool running = true;
  for (;;) {
    running = step();
    if (!running) break;
    if (stop_now(&stop) && moment(stop)) break;
    if (!result.traced) {  // no call can be told here: the run goes on alone
      running = false;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
  }
  if (running) {
    result.acted = true;
    ActDone done{false};
    std::thread actor([&] { act(done); });
    while (running && !done.load()) {
      const auto waited_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
      while (!done.load() && std::chrono::steady_clock::now() < waited_until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!done.load()) running = step();
    }
    actor.join();  // a run that ended has let its lease go
  }
  if (running) {
    ptrace(PTRACE_DETACH, pid, nullptr, deliver);
    pid_t ended;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ended == 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      ended = waitpid(pid, &status, 0);
    }
    if (ended != pid) return result;
  }
  result.wait_status = status;
  return result;
}

}  // namespace tesserine::testing
