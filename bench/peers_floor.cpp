/*
 * Adds up the pool entries that a container's triads point to, in two ways that must agree.
 * GatherOfContainer turns the container's fields into pointers into the caller's own bytes, so the
 * container must outlive the gather. GatherFloorSum takes the entries in blocks, PlainGatherSum
 * one by one. The plain sum alone checks the indices, so it has to run first on a new container.
 */
#include "peers_floor.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "bench_support.h"
#include "decompressor/wide_copy.h"
#include "formats/byte_order.h"
#include "rebuild_loops.h"
#include "tesserine.h"

namespace tesserine_bench {
namespace {

constexpr std::size_t kPayloadOffset = 279;  // the header and the fields

// The triads whose 4-byte loads and 8-byte entry loads stay inside the
// `readable` bytes after the fields, and whose 8-byte stores would stay
// inside the text: the same bound the library's one-thread restore keeps.
std::int64_t WideTriadCount(const tesserine_fields& fields, std::size_t readable,
                            std::int64_t count) {
  const std::size_t order = fields.order;
  const std::size_t pool = fields.pool_length;
  // Returning 0 here also keeps the unsigned subtractions below from wrapping. The first test
  // covers the last entry, which starts at pool - order and is read 8 bytes wide.
  if (readable < pool + 8 - order || readable < pool + 4 || fields.text_size < 8) return 0;
  // A text of 20 bytes with order 5 gives 3: stores at 0, 5 and 10 end by byte 18, while a fourth
  // would end at 23.
  const auto by_text = static_cast<std::int64_t>((fields.text_size - 8) / order + 1);
  const auto by_loads = static_cast<std::int64_t>((readable - pool - 4) / 3 + 1);
  return std::min({count, by_text, by_loads});
}

// The R bytes of entry `k` alone, as the exact path reads them.
std::uint64_t ExactEntryWord(const ContainerGather& gather, std::uint32_t k) {
  // The bytes past the order stay zero. An order above 8 would overrun the word, hence the check
  // in GatherOfContainer.
  std::uint64_t word = 0;
  std::memcpy(&word, gather.pool + std::size_t{k} * static_cast<std::size_t>(gather.order),
              static_cast<std::size_t>(gather.order));
  return word;
}

std::uint64_t ExactTailSum(const ContainerGather& gather) {
  std::uint64_t sum = 0;
  for (std::int64_t i = gather.wide_count; i < gather.count; ++i)
    sum += ExactEntryWord(gather, tesserine::LoadLittleEndian24(gather.triads + 3 * i));
  return sum;
}

}  // namespace

ContainerGather GatherOfContainer(const unsigned char* container, std::size_t size) {
  tesserine_fields fields{};
  const tesserine_result read = tesserine_read_fields(container, size, &fields);
  if (read != TESSERINE_SUCCESS)
    StopBench(std::string("tesserine_read_fields refused the container: ") +
              tesserine_result_message(read));
  if (fields.order > 8) StopBench("the gather floor covers orders 1 to 8 only");
  ContainerGather gather;
  gather.pool = container + kPayloadOffset;
  gather.triads = gather.pool + fields.pool_length;
  gather.order = static_cast<int>(fields.order);
  gather.entries = static_cast<std::int64_t>(fields.pool_length / fields.order);
  gather.count = static_cast<std::int64_t>(fields.text_size / fields.order);
  gather.wide_count = WideTriadCount(fields, size - kPayloadOffset, gather.count);
  return gather;
}

std::uint64_t GatherFloorSum(const ContainerGather& gather) {
  const std::uint64_t wide = WithWideOrder(gather.order, [&]<int kOrder>() {
    return GatherBlocksAhead<kOrder, tesserine::kPrefetchPasses>(gather.pool, gather.triads,
                                                                 gather.wide_count);
  });
  // Unsigned addition wraps, so the order of the additions can't change the sum.
  return wide + ExactTailSum(gather);
}

std::uint64_t PlainGatherSum(const ContainerGather& gather) {
  std::uint64_t sum = 0;
  for (std::int64_t i = 0; i < gather.count; ++i) {
    const std::uint32_t k = tesserine::LoadLittleEndian24(gather.triads + 3 * i);
    if (k >= gather.entries) StopBench("the container holds an index past its pool");
    // The split must match the floor's: below order 8 a wide load also takes in bytes after the
    // entry, which the exact read leaves zero.
    sum += i < gather.wide_count
               ? LoadWord64(gather.pool + std::size_t{k} * static_cast<std::size_t>(gather.order))
               : ExactEntryWord(gather, k);
  }
  return sum;
}

}  // namespace tesserine_bench
