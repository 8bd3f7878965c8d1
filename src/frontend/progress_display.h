// The progress line: while a long step of a run goes on, one line on
// standard error tells the step, how much of it is done and, once that can
// be told, the time left. Drawn only when standard error is a terminal and
// the text is large; redrawn at most ten times a second, and erased when
// the step ends, so that it never stays between the lines of standard
// output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/failure.h"
#include "base/progress_hook.h"
#include "platform/atomic_output.h"

namespace tesserine {

// Texts from this length on show progress. A smaller one compresses in
// about a second and restores in a few hundredths, so a line would
// hardly be drawn before its step ends; below it, no step is watched and
// the core runs without a hook.
inline constexpr std::int64_t kLeastTextShowingProgress = std::int64_t{16} << 20;

// The front end reads and writes large buffers in pieces of this many
// bytes, so that the line can follow them.
inline constexpr std::size_t kProgressPieceBytes = std::size_t{4} << 20;

// The length of the piece that starts `done` bytes into `size`.
inline std::size_t PieceAt(std::size_t done, std::size_t size) {
  return size - done < kProgressPieceBytes ? size - done : kProgressPieceBytes;
}

struct ProgressDisplay {
  bool enabled = false;         // standard error is a terminal and the text is large
  const char* step = nullptr;   // the step going on, or none
  std::int32_t step_start = 0;  // run clock readings
  std::int32_t last_draw = 0;
  bool line_shown = false;  // a line stands on the terminal now
};

// Enables the display for a text of `text_length` bytes when standard
// error is a terminal; otherwise it stays silent for the whole run.
void EnableProgressDisplay(ProgressDisplay* display, std::int64_t text_length);

// A step begins; its first line comes a tenth of a second in, so a short
// step draws none.
void BeginStep(ProgressDisplay* display, const char* step);

// `done` of `total` units of the step are done: redraws the line when a
// tenth of a second has passed since the last drawing.
void ShowProgress(ProgressDisplay* display, std::uint64_t done, std::uint64_t total);

// The step ended, well or not: erases its line, if one was drawn.
void EndStep(ProgressDisplay* display);

// Writes `size` bytes to `output` a piece at a time, showing before each
// that `before` plus the bytes written so far of `whole` are done.
Failure WriteAllShown(OutputFile* output, const unsigned char* bytes, std::size_t size,
                      ProgressDisplay* display, std::uint64_t before, std::uint64_t whole);

// The hook that the core's long steps report to: the display itself when
// enabled, none otherwise.
ProgressHook HookOf(ProgressDisplay* display);

// The line drawn for `done` of `total` units of `step`, `elapsed`
// milliseconds into it, without the cursor moves: "Sorting the blocks:
// 42%", and " (about 12 s left)" after a second and 5 %. On a terminal
// `columns` wide (0 where the width is not known) the line leaves the
// last column empty, so that it never wraps: a wrapped line's upper rows
// are out of reach of the carriage return and the clearing that redraw
// and erase it. Returns its length; `out` has room for `room` bytes, the
// zero byte that ends the line included.
std::size_t FormatProgressLine(const char* step, std::uint64_t done, std::uint64_t total,
                               std::int32_t elapsed, std::size_t columns, char* out,
                               std::size_t room);

}  // namespace tesserine
