// Arbitrary bytes as a container, through the checks and the rebuild the
// program runs, in memory. Every input either restores (N bytes, no check
// can tell another text from the right one: the format has no checksum) or
// is refused with a container status; nothing is read or written outside
// the buffers, which are allocated for each input to the exact sizes the
// rebuild's buffer contract asks for (fuzz_support.h), so that
// AddressSanitizer sees any byte past them.
//
// Each container whose fields pass is also handed buffers one byte short,
// the pool's and then the text's: both must be refused as too small, naming
// the need and the room, with nothing written past either buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "decompressor/rebuild.h"
#include "formats/container.h"
#include "fuzz_support.h"

namespace {

using namespace tesserine;
using tesserine_fuzz::AllocateExactly;
using tesserine_fuzz::GuardIntact;
using tesserine_fuzz::Stop;

// The fields are checked first with no bound on the room: the buffers are
// then made to measure, and the room check runs again inside DecodeContainer.
constexpr std::size_t kAnyRoom = std::numeric_limits<std::size_t>::max();

// A refusal must be one the decoder can give.
bool IsContainerRefusal(Status status) {
  switch (status) {
    case Status::kContainerTooShort:
    case Status::kBadOrder:
    case Status::kBadOriginalSize:
    case Status::kBadPoolLength:
    case Status::kPoolTooLong:
    case Status::kContainerTruncated:
    case Status::kContainerTooLong:
    case Status::kContainerTooLarge:
    case Status::kTriadOutOfRange:
      return true;
    default:
      return false;
  }
}

// Decodes into fresh buffers of `pool_size` and `text_size` bytes and
// returns the result; stops when anything was written past either.
Failure DecodeInto(const std::uint8_t* data, std::size_t size, std::size_t pool_size,
                   std::size_t text_size, ContainerFields* decoded) {
  unsigned char* pool = AllocateExactly(pool_size);
  unsigned char* text = AllocateExactly(text_size);
  const Failure result = DecodeContainer(data, size, pool, pool_size, text, text_size, decoded);
  if (!GuardIntact(pool, pool_size)) Stop("the decoder wrote past the pool buffer");
  if (!GuardIntact(text, text_size)) Stop("the decoder wrote past the text buffer");
  std::free(pool);
  std::free(text);
  return result;
}

// Buffers one byte short of `pool_need` and `text_need` (the other one
// whole) must be refused as too small, naming the need and the room.
void RequireShortRoomRefused(const std::uint8_t* data, std::size_t size, std::size_t pool_need,
                             std::size_t text_need) {
  ContainerFields decoded;
  const Failure short_pool = DecodeInto(data, size, pool_need - 1, text_need, &decoded);
  if (short_pool.status != Status::kContainerTooLarge ||
      short_pool.found != static_cast<std::int64_t>(pool_need) ||
      short_pool.limit != static_cast<std::int64_t>(pool_need - 1))
    Stop("a pool buffer one byte short was not refused as too small");
  if (text_need == 0) return;
  const Failure short_text = DecodeInto(data, size, pool_need, text_need - 1, &decoded);
  if (short_text.status != Status::kContainerTooLarge ||
      short_text.found != static_cast<std::int64_t>(text_need) ||
      short_text.limit != static_cast<std::int64_t>(text_need - 1))
    Stop("a text buffer one byte short was not refused as too small");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ContainerFields fields;
  const Failure prefix =
      CheckContainerPrefix(data, static_cast<std::int64_t>(size), kAnyRoom, kAnyRoom, &fields);
  if (!Succeeded(prefix)) {
    if (!IsContainerRefusal(prefix.status)) Stop("a refusal with a foreign status");
    // The whole decoding refuses it the same way, whatever the buffers.
    ContainerFields decoded;
    const Failure refused = DecodeInto(data, size, 0, 0, &decoded);
    if (refused.status != prefix.status) Stop("the decoder refuses the fields another way");
    return 0;
  }
  // Exactly the room the contract asks for: the pool buffer's readable need,
  // and N bytes of text.
  const auto pool_need = static_cast<std::size_t>(PoolBufferNeed(fields));
  const auto text_need = static_cast<std::size_t>(fields.original_size);
  RequireShortRoomRefused(data, size, pool_need, text_need);
  ContainerFields decoded;
  const Failure result = DecodeInto(data, size, pool_need, text_need, &decoded);
  if (!Succeeded(result) && result.status != Status::kTriadOutOfRange)
    Stop("valid fields in buffers of their size refused with another status than a triad's");
  if (Succeeded(result) && decoded.original_size != fields.original_size)
    Stop("the restored length is not the container's");
  return 0;
}
