// What both of tesserine_peers' benchmarks start from: the benchmark text
// in a warm large buffer, its container as tesserine_compress makes it (the
// bytes every other compression must match), the CPUs this process may run
// on and the sizes of the contexts tried.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "rebuild_room.h"

namespace tesserine_bench {

struct PeerInputs {
  WarmBuffer text{0};       // the N bytes of the benchmark text, nothing after them
  WarmBuffer container{0};  // tesserine_compress's container of it
  std::size_t text_size = 0;
  std::size_t container_size = 0;
  std::string refused;  // why the text has no container; empty when it has one
};

// Made on first use and kept for the whole run.
const PeerInputs& SharedPeerInputs();

// The CPUs of this process's affinity mask: what a context of 0 threads
// takes, and the most the run may use.
unsigned CpusThisRunMayUse();

// A context size tried, and the count its context is asked for: 0 for the
// size that is every CPU, so that the library's own count is the one timed.
struct ContextSize {
  unsigned threads;
  unsigned requested;
};

// 1, 2, 4 and 8 threads, those not below the CPU count left out, then one
// per CPU.
std::vector<ContextSize> ContextSizesTried();

// Stops the run unless the `size` bytes at `restored` are the text; `who`
// names the restore in the message.
void CheckRestoredText(const unsigned char* restored, std::size_t size, const std::string& who);

// The same for a container against tesserine_compress's.
void CheckSameContainer(const unsigned char* container, std::size_t size, const std::string& who);

}  // namespace tesserine_bench
