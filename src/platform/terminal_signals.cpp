#include "platform/terminal_signals.h"

#include <cerrno>
#include <csignal>

#include "platform/signal_cleanup.h"

namespace tesserine {
namespace {

struct sigaction stop_action;  // the handler's own, put back after each stop

// Only async-signal-safe calls: write() in EraseProgressLine, sigaction,
// raise and sigprocmask. SIGTSTP is blocked while the handler runs, so the
// one raised here waits, with the default action in place, until it is
// unblocked: the process stops there, and goes on from there when
// continued, to put the handler back.
extern "C" void EraseLineAndStop(int) {
  const int saved_errno = errno;  // the interrupted code may be about to read it
  EraseProgressLine();
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(SIGTSTP, &default_action, nullptr);
  raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  sigaction(SIGTSTP, &stop_action, nullptr);
  errno = saved_errno;
}

}  // namespace

void InstallStopHandler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction previous;
  // Whoever started the run with SIGTSTP ignored means it not to stop.
  if (sigaction(SIGTSTP, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
  stop_action = {};
  stop_action.sa_handler = EraseLineAndStop;
  sigemptyset(&stop_action.sa_mask);
  // The run's reads, writes and lock waits go on after the stop rather
  // than fail with EINTR.
  stop_action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &stop_action, nullptr);
}

}  // namespace tesserine
