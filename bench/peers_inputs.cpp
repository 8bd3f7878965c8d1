/*
 * Compresses the benchmark text once and keeps both buffers as the reference that later results
 * are compared with. The checks fetch that shared pair themselves and stop the run at the first
 * difference, so callers pass only their own bytes.
 */
#include "peers_inputs.h"

#include <cstring>

#include "bench_support.h"
#include "bench_text.h"
#include "platform/worker_threads.h"
#include "tesserine.h"

namespace tesserine_bench {
namespace {

constexpr unsigned kFixedSizes[] = {1, 2, 4, 8};

PeerInputs MakePeerInputs() {
  PeerInputs inputs;
  const BenchText& text = SharedText();
  inputs.text_size = static_cast<std::size_t>(text.length);
  inputs.text = WarmBuffer(inputs.text_size);
  std::memcpy(inputs.text.data(), text.bytes.data(), inputs.text_size);
  inputs.container = WarmBuffer(tesserine_compress_bound(inputs.text_size));
  const tesserine_result made =
      tesserine_compress(inputs.text.data(), inputs.text_size, inputs.container.data(),
                         inputs.container.size(), &inputs.container_size);
  // This one result is kept as a reason instead of stopping the run, so that a benchmark can skip
  // itself; container_size is then of no use.
  if (made == TESSERINE_ERROR_TOO_MANY_BLOCKS) {
    inputs.refused = tesserine_result_message(made);
    return inputs;
  }
  if (made != TESSERINE_SUCCESS)
    StopBench(std::string("tesserine_compress failed: ") + tesserine_result_message(made));
  return inputs;
}

}  // namespace

const PeerInputs& SharedPeerInputs() {
  static const PeerInputs inputs = MakePeerInputs();
  return inputs;
}

unsigned CpusThisRunMayUse() { return tesserine::CpusAvailable(); }

std::vector<ContextSize> ContextSizesTried() {
  const unsigned cpus = CpusThisRunMayUse();
  std::vector<ContextSize> sizes;
  // Strictly below, so the full count appears once, as the entry with request 0: 4 CPUs give 1, 2
  // and 4, and 6 give 1, 2, 4 and 6. The list is never empty and its last entry is the one for
  // every CPU.
  for (const unsigned threads : kFixedSizes)
    if (threads < cpus) sizes.push_back({threads, threads});
  sizes.push_back({cpus, 0});
  return sizes;
}

void CheckRestoredText(const unsigned char* restored, std::size_t size, const std::string& who) {
  const PeerInputs& inputs = SharedPeerInputs();
  if (size != inputs.text_size)
    StopBench(who + " restored " + GroupThousands(static_cast<std::int64_t>(size)) +
              " bytes, not the text's " +
              GroupThousands(static_cast<std::int64_t>(inputs.text_size)));
  if (std::memcmp(restored, inputs.text.data(), size) != 0)
    StopBench(who + " restored another text than the one compressed");
}

void CheckSameContainer(const unsigned char* container, std::size_t size, const std::string& who) {
  const PeerInputs& inputs = SharedPeerInputs();
  // The size goes first: it keeps memcmp within the bytes in use, as the buffer itself has the
  // larger compress bound.
  if (size != inputs.container_size || std::memcmp(container, inputs.container.data(), size) != 0)
    StopBench(who + " made another container than tesserine_compress");
}

}  // namespace tesserine_bench
