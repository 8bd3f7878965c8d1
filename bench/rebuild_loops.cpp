/*
 * Describes where a container's pool and triads lie and how far 8-byte accesses may go there, and
 * computes reference sums over the entries. ViewOfContainer reads the fields and hands the bare
 * payload to ViewOfPayload, which sets wide_count; both sums then split the triads at that count.
 */
#include "rebuild_loops.h"

#include <string>

#include "bench_inputs.h"
#include "bench_support.h"

namespace tesserine_bench {
namespace {

// The triads whose 4-byte loads and 8-byte entry loads stay inside the
// `readable` bytes of the payload, and whose 8-byte stores stay inside
// the `text_capacity` bytes of the text.
std::int64_t WideTriadCount(const tesserine_fields& fields, std::size_t readable,
                            std::size_t text_capacity, std::int64_t count) {
  const std::size_t order = fields.order;
  const std::size_t pool = fields.pool_length;
  // The last entry starts at pool - order, so its 8-byte load ends at pool + 8 - order; the first
  // triad's load ends at pool + 4. Returning here also keeps the unsigned subtractions below from
  // wrapping.
  if (readable < pool + 8 - order || readable < pool + 4 || text_capacity < 8) return 0;
  // Block i is stored at i * order. Order 3 and 20 bytes of room give 12 / 3 + 1 = 5 blocks, the
  // last store covering bytes 12 to 19.
  const auto by_text = static_cast<std::int64_t>((text_capacity - 8) / order + 1);
  // Triad i loads 4 bytes at pool + 3 * i, one more than it owns. Ten bytes after the pool give 6
  // / 3 + 1 = 3 triads.
  const auto by_loads = static_cast<std::int64_t>((readable - pool - 4) / 3 + 1);
  return std::min({count, by_text, by_loads});
}

// A triad's index read from its 3 bytes alone.
std::uint32_t ExactTriad(const unsigned char* triad) {
  // Lowest byte first: 01 02 00 is 513.
  return std::uint32_t{triad[0]} | std::uint32_t{triad[1]} << 8 | std::uint32_t{triad[2]} << 16;
}

// The R bytes of entry `k` alone, as the exact path reads them.
std::uint64_t ExactEntryWord(const PayloadView& view, std::uint32_t k) {
  // Bytes past the order stay zero, whereas a wide load brings in whatever follows the entry.
  std::uint64_t word = 0;
  std::memcpy(&word, view.pool + std::size_t{k} * static_cast<std::size_t>(view.order),
              static_cast<std::size_t>(view.order));
  return word;
}

}  // namespace

PayloadView ViewOfPayload(const tesserine_fields& fields, const unsigned char* payload,
                          std::size_t readable, std::size_t text_capacity) {
  if (fields.order > 8) StopBench("the rebuild's loops cover orders 1 to 8 only");
  PayloadView view;
  view.pool = payload;
  view.triads = payload + fields.pool_length;
  view.order = static_cast<int>(fields.order);
  view.entries = static_cast<std::int64_t>(fields.pool_length / fields.order);
  // Rounds down: 10 bytes at order 4 make 2 triads, and the other 2 bytes are literals stored
  // after them.
  view.count = static_cast<std::int64_t>(fields.text_size / fields.order);
  view.wide_count = WideTriadCount(fields, readable, text_capacity, view.count);
  view.text_size = fields.text_size;
  return view;
}

tesserine_fields FieldsOfContainer(const unsigned char* container, std::size_t size) {
  tesserine_fields fields{};
  const tesserine_result read = tesserine_read_fields(container, size, &fields);
  if (read != TESSERINE_SUCCESS)
    StopBench(std::string("tesserine_read_fields refused the container: ") +
              tesserine_result_message(read));
  return fields;
}

PayloadView ViewOfContainer(const unsigned char* container, std::size_t size) {
  const tesserine_fields fields = FieldsOfContainer(container, size);
  // With no slack in the text, the last triads can fall to the exact path: 40 bytes at order 2
  // allow 17 wide triads of 20.
  return ViewOfPayload(fields, container + kPayloadOffset, size - kPayloadOffset,
                       fields.text_size);
}

std::uint64_t ExactTailSum(const PayloadView& view) {
  std::uint64_t sum = 0;
  for (std::int64_t i = view.wide_count; i < view.count; ++i)
    sum += ExactEntryWord(view, ExactTriad(view.triads + 3 * i));
  return sum;
}

std::uint64_t PlainGatherSum(const PayloadView& view) {
  std::uint64_t sum = 0;
  for (std::int64_t i = 0; i < view.count; ++i) {
    const std::uint32_t k = ExactTriad(view.triads + 3 * i);
    // Checked before the load, since a bad index would read outside the pool.
    if (k >= view.entries) StopBench("the container holds an index past its pool");
    // Switches at the same triad as the floor does; otherwise the extra bytes of wide loads would
    // make equal gathers differ.
    sum += i < view.wide_count
               ? LoadWord64(view.pool + std::size_t{k} * static_cast<std::size_t>(view.order))
               : ExactEntryWord(view, k);
  }
  return sum;
}

}  // namespace tesserine_bench
