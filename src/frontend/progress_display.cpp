#include "frontend/progress_display.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/run_clock.h"
#include "platform/signal_cleanup.h"
#include "platform/standard_streams.h"
#include "platform/terminal_signals.h"

namespace tesserine {
namespace {

constexpr std::int32_t kRedrawTicks = 100;       // ten lines a second at most
constexpr std::int32_t kEstimateAfterTicks = 1000;  // the rate of the first second is too rough
constexpr std::uint64_t kEstimateAfterPercent = 5;

constexpr char kCarriageReturn[] = "\r";
constexpr char kClearToEndOfLine[] = "\033[K";

// Run clock ticks from `start` to `end`, across the clock's wrap.
std::int32_t TicksBetween(std::int32_t start, std::int32_t end) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(end) -
                                   static_cast<std::uint32_t>(start));
}

// Standard output's lines come out first, so that on a terminal both
// streams share they keep their order around the progress line.
void WriteToTerminal(const char* bytes, std::size_t length) {
  std::fflush(stdout);
  std::fwrite(bytes, 1, length, stderr);
}

void ReportToDisplay(void* display, std::uint64_t done, std::uint64_t total) {
  ShowProgress(static_cast<ProgressDisplay*>(display), done, total);
}

// The length snprintf gave, or as much of it as `room` kept.
std::size_t PrintedLength(int printed, std::size_t room) {
  if (printed < 0 || room == 0) return 0;
  const auto length = static_cast<std::size_t>(printed);
  return length < room ? length : room - 1;
}

// " (about 12 s left)" or " (about 3 min left)", as a line about the time
// left needs no more.
std::size_t FormatTimeLeft(std::uint64_t milliseconds, char* out, std::size_t room) {
  const std::uint64_t seconds = (milliseconds + 999) / 1000;
  if (seconds < 100)
    return PrintedLength(std::snprintf(out, room, " (about %" PRIu64 " s left)", seconds), room);
  return PrintedLength(
      std::snprintf(out, room, " (about %" PRIu64 " min left)", (seconds + 59) / 60), room);
}

// The widest text that a line may have: on a terminal of a known width,
// one column less, so that the cursor never reaches the last column and
// a terminal that wraps there at once (automatic margins) never wraps.
std::size_t LineWidth(std::size_t columns, std::size_t room) {
  const std::size_t widest = room - 1;  // its zero byte
  if (columns == 0) return widest;
  return columns - 1 < widest ? columns - 1 : widest;
}

// The length of `step` cut to at most `keep` bytes, less the blanks that
// the cut leaves at its end.
std::size_t CutStepName(const char* step, std::size_t length, std::size_t keep) {
  if (length > keep) length = keep;
  while (length > 0 && step[length - 1] == ' ') --length;
  return length;
}

// Adds `length` bytes of `bytes` to the `*filled` of `out`, as many as
// fit in `width`.
void AppendWithin(char* out, std::size_t* filled, std::size_t width, const char* bytes,
                  std::size_t length) {
  const std::size_t fit = width - *filled < length ? width - *filled : length;
  std::memcpy(out + *filled, bytes, fit);
  *filled += fit;
}

// A terminal that can't move its cursor would show the escapes as text.
bool TerminalMovesCursor() {
  const char* const term = std::getenv("TERM");
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

}  // namespace

std::size_t FormatProgressLine(const char* step, std::uint64_t done, std::uint64_t total,
                               std::int32_t elapsed, std::size_t columns, char* out,
                               std::size_t room) {
  if (room == 0) return 0;
  if (total == 0) total = 1;
  if (done > total) done = total;
  // Divided first where a product could overflow; the program's totals
  // are far below that.
  const std::uint64_t percent =
      done <= UINT64_MAX / 100 ? done * 100 / total : done / (total / 100 + 1);
  char percentage[32];
  const std::size_t percentage_length = PrintedLength(
      std::snprintf(percentage, sizeof percentage, ": %" PRIu64 "%%", percent), sizeof percentage);
  char time_left[48];
  std::size_t time_left_length = 0;
  if (elapsed >= kEstimateAfterTicks && percent >= kEstimateAfterPercent && done < total) {
    // The rate so far, carried over the rest.
    const double left = static_cast<double>(elapsed) * static_cast<double>(total - done) /
                        static_cast<double>(done);
    time_left_length =
        FormatTimeLeft(static_cast<std::uint64_t>(left), time_left, sizeof time_left);
  }
  // Too narrow a terminal loses the time left first, then the end of the
  // step's name: the percentage is what the line is for.
  const std::size_t width = LineWidth(columns, room);
  std::size_t step_length = std::strlen(step);
  if (step_length + percentage_length + time_left_length > width) time_left_length = 0;
  if (step_length + percentage_length > width) {
    const std::size_t name_room = width > percentage_length ? width - percentage_length : 0;
    step_length = CutStepName(step, step_length, name_room);
  }
  std::size_t length = 0;
  AppendWithin(out, &length, width, step, step_length);
  AppendWithin(out, &length, width, percentage, percentage_length);
  AppendWithin(out, &length, width, time_left, time_left_length);
  out[length] = '\0';
  return length;
}

void EnableProgressDisplay(ProgressDisplay* display, std::int64_t text_length) {
  display->enabled = text_length >= kLeastTextShowingProgress && StandardErrorIsTerminal() &&
                     TerminalMovesCursor();
  // The handlers that erase a line come before the first line: an
  // interrupted sort, long before any output exists, leaves none either.
  // Each ends the run as its signal would have; Ctrl-Z's stops it, and
  // the next drawing after the job goes on puts the line back.
  if (!display->enabled) return;
  InstallCleanUpHandlers();
  InstallStopHandler();
}

void BeginStep(ProgressDisplay* display, const char* step) {
  EndStep(display);
  display->step = step;
  display->step_start = ReadRunClock();
  display->last_draw = display->step_start;
}

void ShowProgress(ProgressDisplay* display, std::uint64_t done, std::uint64_t total) {
  if (!display->enabled || display->step == nullptr) return;
  const std::int32_t now = ReadRunClock();
  if (TicksBetween(display->last_draw, now) < kRedrawTicks) return;
  display->last_draw = now;
  if (!InForegroundOfStandardError()) return;
  char line[160];
  std::size_t length = std::strlen(kCarriageReturn);
  std::memcpy(line, kCarriageReturn, length);
  // Room kept for the clearing after the text.
  const std::size_t text_room = sizeof line - length - sizeof kClearToEndOfLine;
  // Asked at every drawing, a tenth of a second apart at most: a terminal
  // resized while the run goes on, or while it was stopped and another
  // job had the terminal, gets a line of its new width from the next
  // drawing on, with no signal handler needed.
  length += FormatProgressLine(display->step, done, total, TicksBetween(display->step_start, now),
                               StandardErrorColumns(), line + length, text_room);
  std::memcpy(line + length, kClearToEndOfLine, sizeof kClearToEndOfLine - 1);
  length += sizeof kClearToEndOfLine - 1;
  // Noted first: a signal between the two finds a line to erase either way.
  NoteProgressLineShown(true);
  display->line_shown = true;
  WriteToTerminal(line, length);
}

void EndStep(ProgressDisplay* display) {
  display->step = nullptr;
  if (!display->line_shown) return;
  constexpr char kErase[] = "\r\033[K";
  if (InForegroundOfStandardError()) WriteToTerminal(kErase, sizeof kErase - 1);
  display->line_shown = false;
  NoteProgressLineShown(false);
}

Failure WriteAllShown(OutputFile* output, const unsigned char* bytes, std::size_t size,
                      ProgressDisplay* display, std::uint64_t before, std::uint64_t whole) {
  for (std::size_t done = 0; done < size; done += kProgressPieceBytes) {
    ShowProgress(display, before + done, whole);
    const Failure written = WriteAll(output, bytes + done, PieceAt(done, size));
    if (!Succeeded(written)) return written;
  }
  return Ok();
}

ProgressHook HookOf(ProgressDisplay* display) {
  if (!display->enabled) return ProgressHook{};
  return ProgressHook{ReportToDisplay, display};
}

}  // namespace tesserine
