// The progress line, as a user at a terminal meets it: the program runs
// with its standard error on a pseudo-terminal and its standard output in
// a file, beside a run with neither on a terminal.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "frontend/progress_display.h"
#include "program_run.h"

namespace tesserine {
namespace {

using testing::Bytes;
using testing::CliTest;
using testing::ProgramRun;

struct TerminalRun {
  int status = -1;        // the exit status, or 128 + the signal that ended the run
  std::string out;        // standard output, when in a file
  std::string terminal;   // what reached the terminal
  bool stopped = false;   // SIGTSTP stopped the run
  std::size_t stopped_at = 0;  // how much of `terminal` had come by then
};

// How the program meets the terminal.
struct TerminalUse {
  bool output_too = false;              // standard output on the terminal as well
  const char* interrupt_at = nullptr;   // SIGINT once this text shows
  bool in_background = false;           // a background job of the terminal, under tostop
  unsigned short columns = 0;           // the terminal's width; 0, as a new one has, tells none
  const char* stop_at = nullptr;        // SIGTSTP once this text shows, SIGCONT once stopped
  unsigned short columns_when_continued = 0;  // the width set while stopped, if not 0
  bool stop_ignored = false;            // the run starts with SIGTSTP ignored
};

// Status of a run stopped by the terminal (SIGTTOU) rather than finished.
constexpr int kStoppedStatus = 99;

// In the forked child: the program as a background job of `terminal`, its
// controlling terminal with tostop set, so that a write to it stops the
// job. The child leads the session and keeps the foreground; it ends with
// the program's status, or kStoppedStatus if the terminal stopped it.
[[noreturn]] void RunAsBackgroundJob(const char* terminal_name, const std::string& binary,
                                     const std::string& name, int out) {
  setsid();
  const int terminal = open(terminal_name, O_RDWR);  // becomes the controlling terminal
  termios modes;
  tcgetattr(terminal, &modes);
  modes.c_lflag |= TOSTOP;
  tcsetattr(terminal, TCSANOW, &modes);
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    dup2(out, STDOUT_FILENO);
    dup2(terminal, STDERR_FILENO);
    execl(binary.c_str(), binary.c_str(), name.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(job, &status, WUNTRACED);
  if (WIFSTOPPED(status)) {
    kill(job, SIGKILL);
    waitpid(job, &status, 0);
    _exit(kStoppedStatus);
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// Words of 2 to 9 letters drawn from a vocabulary of a few thousand: a text
// whose sort takes long enough to draw lines, and whose distinct blocks
// stay far below the pool's limit.
Bytes WordText(std::size_t length) {
  std::mt19937 random(2024);
  std::vector<std::string> words(3000);
  for (auto& word : words) {
    const std::size_t letters = 2 + random() % 8;
    for (std::size_t i = 0; i < letters; ++i) word += static_cast<char>('a' + random() % 26);
    word += random() % 12 == 0 ? '\n' : ' ';
  }
  Bytes text;
  text.reserve(length + 16);
  while (text.size() < length) text += words[random() % words.size()];
  text.resize(length);
  return text;
}

// The timing lines' figures differ from run to run, and only they.
std::string WithoutTimes(const std::string& out) {
  static const std::regex kTimed("(clocks|KB/s|MB/s|Ratio: )[^\n]*|[0-9]+( clocks| KB/s| MB/s|%)");
  return std::regex_replace(out, kTimed, "#");
}

// Control bytes shown as escapes, for a failure's message.
std::string Printable(const std::string& bytes) {
  std::string shown;
  for (const char c : bytes) {
    if (c == '\r') shown += "\\r";
    else if (c == '\x1b') shown += "\\e";
    else shown += c;
  }
  return shown;
}

// Sets the width of the terminal whose side `fd` is; a new one has none.
void SetColumns(int fd, unsigned short columns) {
  winsize size = {};
  size.ws_row = 24;
  size.ws_col = columns;
  ioctl(fd, TIOCSWINSZ, &size);
}

// Whether `child` has stopped; if it has ended instead, its wait status
// goes to `*ended` and `*reaped` is set.
bool HasStopped(pid_t child, int* ended, bool* reaped) {
  int status = 0;
  if (waitpid(child, &status, WNOHANG | WUNTRACED) != child) return false;
  if (WIFSTOPPED(status)) return true;
  *ended = status;
  *reaped = true;
  return false;
}

// Reads what has come to the terminal's side and is waiting there.
void ReadWaiting(int master, std::string* seen) {
  char chunk[4096];
  pollfd ready = {master, POLLIN, 0};
  while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
    const ssize_t got = read(master, chunk, sizeof chunk);
    if (got <= 0) return;
    seen->append(chunk, static_cast<std::size_t>(got));
  }
}

// Reads the terminal's side until every holder of the other side is gone
// (EIO), interrupting `child` once `use.interrupt_at` shows, or stopping
// it once `use.stop_at` shows and letting it go on once it has stopped.
// Returns whether `*wait_status` holds the child's end already.
bool DrainTerminal(int master, pid_t child, const TerminalUse& use, TerminalRun* run,
                   int* wait_status) {
  bool interrupted = false;
  bool stop_sent = false;
  bool reaped = false;
  char chunk[4096];
  for (;;) {
    if (stop_sent && !run->stopped && !reaped && HasStopped(child, wait_status, &reaped)) {
      // Stopped, it writes nothing more: what it left on the terminal has
      // all come.
      ReadWaiting(master, &run->terminal);
      run->stopped = true;
      run->stopped_at = run->terminal.size();
      if (use.columns_when_continued != 0) SetColumns(master, use.columns_when_continued);
      kill(child, SIGCONT);
    }
    // A stopped child writes nothing: the loop looks again every 20 ms.
    pollfd ready = {master, POLLIN, 0};
    if (poll(&ready, 1, 20) <= 0) continue;
    const ssize_t got = read(master, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return reaped;
    run->terminal.append(chunk, static_cast<std::size_t>(got));
    const std::string& seen = run->terminal;
    if (use.interrupt_at != nullptr && !interrupted &&
        seen.find(use.interrupt_at) != std::string::npos) {
      kill(child, SIGINT);
      interrupted = true;
    }
    if (use.stop_at != nullptr && !stop_sent && seen.find(use.stop_at) != std::string::npos) {
      kill(child, SIGTSTP);
      stop_sent = true;
    }
  }
}

class ProgressCliTest : public CliTest {
 protected:
  // Runs the program on `name` with standard error on a pseudo-terminal.
  TerminalRun OnTerminal(const std::string& name, TerminalUse use = {}) const {
    TerminalRun run;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios raw;  // bytes as written, no line discipline
    tcgetattr(terminal, &raw);
    cfmakeraw(&raw);
    tcsetattr(terminal, TCSANOW, &raw);
    if (use.columns != 0) SetColumns(terminal, use.columns);
    const std::string out_path = Path("terminal_run.out");
    const pid_t child = fork();
    if (child == 0) {
      // As from a shell at the terminal: SIGINT ends the run even where
      // the test itself was started with it ignored, and the terminal
      // moves its cursor.
      signal(SIGINT, SIG_DFL);
      sigset_t unblocked;
      sigemptyset(&unblocked);
      sigaddset(&unblocked, SIGINT);
      sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
      signal(SIGTSTP, use.stop_ignored ? SIG_IGN : SIG_DFL);
      // The kernel drops a stop sent to an orphaned process group, one
      // whose members have no parent in another group of the session. A
      // shell's job has the shell; in a group of its own, with the test as
      // its parent, the run is such a job.
      if (use.stop_at != nullptr) setpgid(0, 0);
      setenv("TERM", "xterm", 1);
      const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || chdir(dir_.c_str()) != 0) _exit(127);
      if (use.in_background) RunAsBackgroundJob(ptsname(master), binary_, name, out);
      dup2(use.output_too ? terminal : out, STDOUT_FILENO);
      dup2(terminal, STDERR_FILENO);
      execl(binary_.c_str(), binary_.c_str(), name.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(terminal);  // the child holds it now: reading ends when the child does
    int wait_status = 0;
    const bool reaped = DrainTerminal(master, child, use, &run, &wait_status);
    close(master);
    if (!reaped) waitpid(child, &wait_status, 0);
    run.status = WIFEXITED(wait_status)     ? WEXITSTATUS(wait_status)
                 : WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status)
                                            : -1;
    run.out = testing::ReadFileBytes(out_path);
    std::remove(out_path.c_str());
    return run;
  }

  // The same run with standard error in a file of its own.
  ProgramRun OffTerminal(const std::string& name, std::string* error) const {
    const ProgramRun run = Shell("exec '" + binary_ + "' " + name + " 2>stderr.txt");
    *error = testing::ReadFileBytes(Path("stderr.txt"));
    std::remove(Path("stderr.txt").c_str());
    return run;
  }
};

// Every line drawn is "\r", a step's name, ": N%" and maybe the time left,
// then the clearing of the rest of the line; an erase is "\r" and the
// clearing alone. Any other text on the terminal is standard output's, and
// may only follow an erase: no line of progress stays between its lines.
struct DrawnLines {
  std::vector<std::string> steps;  // of each line, in order
  std::string others;              // the terminal's bytes less the lines and erases
  bool others_follow_erases = true;
  bool ends_erased = false;
};

DrawnLines ParseTerminal(const std::string& terminal) {
  static const std::regex kPiece(
      "\r(?:([A-Z][a-z]+(?: [a-z]+)*): ([0-9]{1,3})%(?: \\(about [0-9]+ (?:s|min) left\\))?)?"
      "\x1b\\[K");
  DrawnLines lines;
  std::size_t covered = 0;
  bool line_shown = false;
  for (auto it = std::sregex_iterator(terminal.begin(), terminal.end(), kPiece);
       it != std::sregex_iterator(); ++it) {
    const auto at = static_cast<std::size_t>(it->position());
    if (at != covered && line_shown) lines.others_follow_erases = false;
    lines.others += terminal.substr(covered, at - covered);
    covered = at + static_cast<std::size_t>(it->length());
    line_shown = (*it)[1].matched;
    if (line_shown && std::stoi((*it)[2]) <= 100) lines.steps.push_back((*it)[1]);
  }
  if (covered != terminal.size() && line_shown) lines.others_follow_erases = false;
  lines.others += terminal.substr(covered);
  lines.ends_erased = !line_shown;
  return lines;
}

bool Saw(const DrawnLines& lines, const std::string& step) {
  for (const std::string& seen : lines.steps)
    if (seen == step) return true;
  return false;
}

// Whether a line of `step` was drawn, its name perhaps cut short.
bool SawCutShort(const DrawnLines& lines, const std::string& step) {
  for (const std::string& seen : lines.steps)
    if (step.rfind(seen, 0) == 0) return true;
  return false;
}

// The rows of a terminal `columns` wide after `bytes`, from the row the
// cursor started on: text, carriage returns and clearings to the end of
// the line, all that the program's standard error holds with its output
// elsewhere. A character in the last column moves the cursor to the next
// row at once, as on a terminal that wraps without waiting for the next
// character.
std::vector<std::string> RowsShown(const std::string& bytes, std::size_t columns) {
  static const std::string kClear = "\x1b[K";
  std::vector<std::string> rows(1);
  std::size_t column = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::string& row = rows.back();
    if (bytes[i] == '\r') {
      column = 0;
    } else if (bytes.compare(i, kClear.size(), kClear) == 0) {
      if (row.size() > column) row.resize(column);
      i += kClear.size() - 1;
    } else {
      if (row.size() <= column) row.resize(column + 1, ' ');
      row[column++] = bytes[i];
      if (column == columns) {
        rows.emplace_back();
        column = 0;
      }
    }
  }
  return rows;
}

bool AllBlank(const std::vector<std::string>& rows) {
  for (const std::string& row : rows)
    if (row.find_first_not_of(' ') != std::string::npos) return false;
  return true;
}

TEST_F(ProgressCliTest, ALargeTextShowsItsStepsOnTheTerminalAndTheSameOutput) {
  const Bytes text = WordText(static_cast<std::size_t>(kLeastTextShowingProgress) + 4096);
  testing::WriteFileBytes(Path("big.txt"), text);

  struct Case {
    const char* what;
    std::string args;
    const char* output;       // the file the run writes
    bool output_too;          // standard output shares the terminal
    const char* needed_step;  // a step whose line must show, or none
  };
  // A restore of this size ends its steps within a tenth of a second here,
  // so its lines may or may not be drawn; whatever is drawn must go.
  const Case cases[] = {
      {"compression", "big.txt", "big.txt.QQ", false, "Sorting the blocks"},
      {"restore on a terminal shared with the output", "big.txt.QQ", "big.txt", true, nullptr},
  };
  for (const Case& c : cases) {
    const TerminalRun on = OnTerminal(c.args, TerminalUse{c.output_too, nullptr});
    const Bytes written_on = testing::ReadFileBytes(Path(c.output));
    std::string error;
    const ProgramRun off = OffTerminal(c.args, &error);
    const Bytes written_off = testing::ReadFileBytes(Path(c.output));
    const DrawnLines lines = ParseTerminal(on.terminal);
    const std::string& out_on = c.output_too ? lines.others : on.out;

    EXPECT_EQ(on.status, off.status) << c.what;
    EXPECT_EQ(WithoutTimes(out_on), WithoutTimes(off.out)) << c.what;
    EXPECT_TRUE(written_on == written_off) << c.what << ": the files differ";
    EXPECT_EQ(error, "") << c.what << ": standard error off the terminal";
    if (!c.output_too) EXPECT_EQ(lines.others, "") << c.what << ": " << Printable(on.terminal);
    EXPECT_TRUE(lines.others_follow_erases) << c.what << ": " << Printable(on.terminal);
    EXPECT_TRUE(lines.ends_erased) << c.what << ": a line stays on the terminal";
    if (c.needed_step != nullptr)
      EXPECT_TRUE(Saw(lines, c.needed_step)) << c.what << ": no line of " << c.needed_step;
  }
  EXPECT_TRUE(testing::ReadFileBytes(Path("big.txt")) == text) << "the restore differs";
}

// SIGINT in the middle of the sort ends the run as before, its line erased.
TEST_F(ProgressCliTest, AnInterruptedSortLeavesNoLine) {
  testing::WriteFileBytes(Path("big.txt"),
                          WordText(static_cast<std::size_t>(kLeastTextShowingProgress) + 4096));
  const TerminalRun run = OnTerminal("big.txt", TerminalUse{false, "Sorting the blocks"});
  EXPECT_EQ(run.status, 128 + SIGINT);
  const DrawnLines lines = ParseTerminal(run.terminal);
  EXPECT_TRUE(Saw(lines, "Sorting the blocks"));
  EXPECT_EQ(lines.others, "") << Printable(run.terminal);
  EXPECT_TRUE(lines.ends_erased) << Printable(run.terminal);
}

// A run sent to the background of its terminal draws nothing there: under
// tostop a write would stop it, and it would land on the foreground job's
// work otherwise. It finishes as off the terminal.
TEST_F(ProgressCliTest, ABackgroundJobDrawsNothingAndIsNotStopped) {
  testing::WriteFileBytes(Path("big.txt"),
                          WordText(static_cast<std::size_t>(kLeastTextShowingProgress) + 4096));
  TerminalUse use;
  use.in_background = true;
  const TerminalRun run = OnTerminal("big.txt", use);
  EXPECT_NE(run.status, kStoppedStatus) << "the terminal stopped the job";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.terminal, "") << Printable(run.terminal);
  EXPECT_EQ(testing::LastLine(run.out).rfind("Tesserine total time: ", 0), 0u) << testing::LastLine(run.out);
}

TEST_F(ProgressCliTest, ASmallTextDrawsNothingOnTheTerminal) {
  testing::WriteFileBytes(Path("small.txt"), WordText(1 << 20));
  for (const std::string args : {"small.txt", "small.txt.QQ"}) {
    const TerminalRun on = OnTerminal(args);
    std::string error;
    EXPECT_EQ(on.status, OffTerminal(args, &error).status) << args;
    EXPECT_EQ(on.terminal, "") << args;
  }
}

// On a terminal narrower than the line (the first width is a user's pane),
// the line is cut to keep off the last column: it never wraps, so the
// carriage return and the clearing reach all of it and no row of it
// stays. The run ends as off the terminal.
TEST_F(ProgressCliTest, ANarrowTerminalGetsLinesThatNeverWrap) {
  testing::WriteFileBytes(Path("big.txt"),
                          WordText(static_cast<std::size_t>(kLeastTextShowingProgress) + 4096));
  std::string error;
  const ProgramRun off = OffTerminal("big.txt", &error);
  const Bytes written_off = testing::ReadFileBytes(Path("big.txt.QQ"));
  for (const unsigned short columns : {24, 12}) {
    TerminalUse use;
    use.columns = columns;
    const TerminalRun on = OnTerminal("big.txt", use);
    const DrawnLines lines = ParseTerminal(on.terminal);
    const std::vector<std::string> rows = RowsShown(on.terminal, columns);

    EXPECT_EQ(on.status, off.status) << columns;
    EXPECT_EQ(WithoutTimes(on.out), WithoutTimes(off.out)) << columns;
    EXPECT_TRUE(testing::ReadFileBytes(Path("big.txt.QQ")) == written_off) << columns;
    EXPECT_TRUE(SawCutShort(lines, "Sorting the blocks"))
        << columns << ": " << Printable(on.terminal);
    EXPECT_EQ(lines.others, "") << columns << ": " << Printable(on.terminal);
    EXPECT_EQ(rows.size(), 1u) << columns << ": a line wrapped: " << Printable(on.terminal);
    EXPECT_TRUE(AllBlank(rows)) << columns << ": stale rows: " << Printable(on.terminal);
  }
}

// Ctrl-Z (SIGTSTP) erases the line before the job stops, and the line
// comes back once the job goes on, at the width the terminal has by then;
// a job started with SIGTSTP ignored is never stopped. Either way the run
// ends as off the terminal.
TEST_F(ProgressCliTest, AStoppedJobLeavesNoLineAndDrawsItAgainWhenContinued) {
  testing::WriteFileBytes(Path("big.txt"),
                          WordText(static_cast<std::size_t>(kLeastTextShowingProgress) + 4096));
  std::string error;
  const ProgramRun off = OffTerminal("big.txt", &error);
  const Bytes written_off = testing::ReadFileBytes(Path("big.txt.QQ"));
  for (const bool ignored : {false, true}) {
    TerminalUse use;
    use.columns = 80;
    use.stop_at = "Sorting the blocks";
    use.columns_when_continued = 12;
    use.stop_ignored = ignored;
    const TerminalRun on = OnTerminal("big.txt", use);
    const char* const what = ignored ? "SIGTSTP ignored" : "stopped and continued";
    const DrawnLines lines = ParseTerminal(on.terminal);

    EXPECT_EQ(on.status, off.status) << what;
    EXPECT_EQ(WithoutTimes(on.out), WithoutTimes(off.out)) << what;
    EXPECT_TRUE(testing::ReadFileBytes(Path("big.txt.QQ")) == written_off) << what;
    EXPECT_EQ(lines.others, "") << what << ": " << Printable(on.terminal);
    EXPECT_TRUE(lines.ends_erased) << what << ": " << Printable(on.terminal);
    EXPECT_EQ(on.stopped, !ignored) << what;
    if (!on.stopped) continue;
    const std::string before = on.terminal.substr(0, on.stopped_at);
    const std::string after = on.terminal.substr(on.stopped_at);
    EXPECT_TRUE(Saw(ParseTerminal(before), "Sorting the blocks")) << Printable(before);
    EXPECT_TRUE(AllBlank(RowsShown(before, 80))) << "a line stays while stopped: "
                                                 << Printable(before);
    EXPECT_TRUE(SawCutShort(ParseTerminal(after), "Sorting the blocks"))
        << "no line once continued: " << Printable(after);
    EXPECT_EQ(RowsShown(after, 12).size(), 1u)
        << "a line of the old width: " << Printable(after);
  }
}

}  // namespace
}  // namespace tesserine
