/*
 * Compresses the shared text once and keeps both text and container as the reference for later
 * checks. A text with too many blocks is no failure of the run: its message is stored in the
 * inputs, and InputsOrSkip turns it into a skipped benchmark. Other compression errors and
 * mismatches stop the run.
 */
#include "bench_inputs.h"

#include <cstring>

#include "bench_support.h"
#include "bench_text.h"
#include "platform/large_buffer.h"
#include "tesserine.h"

namespace tesserine_bench {
namespace {

BenchInputs MakeInputs() {
  BenchInputs inputs;
  const BenchText& text = SharedText();
  inputs.text_size = static_cast<std::size_t>(text.length);
  inputs.text = WarmBuffer(inputs.text_size);
  std::memcpy(inputs.text.data(), text.bytes.data(), inputs.text_size);
  inputs.container = WarmBuffer(tesserine_compress_bound(inputs.text_size));
  const tesserine_result made =
      tesserine_compress(inputs.text.data(), inputs.text_size, inputs.container.data(),
                         inputs.container.size(), &inputs.container_size);
  // Returns with the text filled and the message set; a non-empty message is what InputsOrSkip
  // tests.
  if (made == TESSERINE_ERROR_TOO_MANY_BLOCKS) {
    inputs.refused = tesserine_result_message(made);
    return inputs;
  }
  if (made != TESSERINE_SUCCESS)
    StopBench(std::string("tesserine_compress failed: ") + tesserine_result_message(made));
  return inputs;
}

}  // namespace

WarmBuffer::WarmBuffer(std::size_t size)
    : bytes_(tesserine::AllocateLargeBuffer(size)), size_(size) {
  // BenchInputs starts with two buffers of size 0, so the allocator must return a non-null pointer
  // for 0 as well, or the run stops here.
  if (bytes_ == nullptr)
    StopBench("a large buffer of " + GroupThousands(static_cast<std::int64_t>(size)) +
              " bytes was denied");
  std::memset(bytes_.get(), 0, size);
}

const BenchInputs& SharedInputs() {
  static const BenchInputs inputs = MakeInputs();
  return inputs;
}

const BenchInputs* InputsOrSkip(benchmark::State& state) {
  const BenchInputs& inputs = SharedInputs();
  if (inputs.refused.empty()) return &inputs;
  // Skipping does not leave the benchmark function, so the caller has to return when it gets
  // nullptr.
  state.SkipWithError(inputs.refused.c_str());
  return nullptr;
}

void CheckRestoredText(const unsigned char* restored, std::size_t size, const std::string& who) {
  const BenchText& text = SharedText();
  const auto text_size = static_cast<std::size_t>(text.length);
  // Settles the size first, so that the memcmp below stays within the text.
  if (size != text_size)
    StopBench(who + " restored " + GroupThousands(static_cast<std::int64_t>(size)) +
              " bytes, not the text's " + GroupThousands(text.length));
  if (std::memcmp(restored, text.bytes.data(), size) != 0)
    StopBench(who + " restored another text than the one compressed");
}

void CheckSameContainer(const unsigned char* container, std::size_t size, const std::string& who) {
  const BenchInputs& inputs = SharedInputs();
  // The size test comes first and short-circuits, so memcmp never reads past the reference
  // container's bytes.
  if (size != inputs.container_size || std::memcmp(container, inputs.container.data(), size) != 0)
    StopBench(who + " made another container than tesserine_compress");
}

}  // namespace tesserine_bench
