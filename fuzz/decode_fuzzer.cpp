// Arbitrary bytes as a container, through the checks and the rebuild the
// program runs, in memory. Every input either restores (N bytes, no check
// can tell another text from the right one: the format has no checksum) or
// is refused with a container status; nothing is read or written outside
// the buffers, which are allocated to the exact sizes the rebuild's buffer
// contract asks for, ending where an allocation ends, so that
// AddressSanitizer sees any byte past them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "decompressor/rebuild.h"
#include "formats/container.h"
#include "fuzz_support.h"

namespace {

using namespace tesserine;

// The largest buffers the program itself has.
constexpr std::size_t kProgramPoolBuffer = kPoolBufferSize;
constexpr std::size_t kProgramTextBuffer = kTextBufferSize;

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ContainerFields fields;
  const Failure prefix =
      CheckContainerPrefix(data, static_cast<std::int64_t>(size), kProgramPoolBuffer,
                           kProgramTextBuffer, &fields);
  if (!Succeeded(prefix)) {
    if (!IsContainerRefusal(prefix.status)) tesserine_fuzz::Stop("a refusal with a foreign status");
    return 0;
  }
  // Exactly the room the contract asks for: the pool buffer's readable need,
  // and N bytes of text.
  const auto pool_need = static_cast<std::size_t>(PoolBufferNeed(fields));
  const auto text_need = static_cast<std::size_t>(fields.original_size);
  unsigned char* pool = tesserine_fuzz::EndOfSharedBuffer(pool_need);
  auto* text = static_cast<unsigned char*>(std::malloc(text_need == 0 ? 1 : text_need));
  if (text == nullptr) tesserine_fuzz::Stop("the text buffer can't be allocated");
  ContainerFields decoded;
  const Failure result = DecodeContainer(data, size, pool, pool_need, text, text_need, &decoded);
  if (!Succeeded(result) && !IsContainerRefusal(result.status))
    tesserine_fuzz::Stop("a refusal with a foreign status");
  if (Succeeded(result) && decoded.original_size != fields.original_size)
    tesserine_fuzz::Stop("the restored length is not the container's");
  std::free(text);
  return 0;
}
