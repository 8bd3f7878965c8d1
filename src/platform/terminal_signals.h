// The job control of the terminal that the progress line stands on: a run
// stopped by Ctrl-Z (SIGTSTP) leaves no line behind for the shell's
// prompt to land after.
#pragma once

namespace tesserine {

// Installs, once, a SIGTSTP handler that erases the progress line (see
// NoteProgressLineShown) and then stops the process as SIGTSTP's default
// action does; once continued, the run goes on and its next drawing puts
// the line back. A run started with SIGTSTP ignored keeps it ignored.
void InstallStopHandler();

}  // namespace tesserine
