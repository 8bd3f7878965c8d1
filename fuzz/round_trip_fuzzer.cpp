// Arbitrary bytes as a text, compressed by the census and the encoder in
// memory and restored by the decoder: the restored text must equal the
// input byte for byte. Texts shorter than 6 bytes have no container.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "compressor/compress.h"
#include "decompressor/rebuild.h"
#include "formats/container.h"
#include "fuzz_support.h"

namespace {

// Long enough for pools of many entries, short enough to run fast.
constexpr std::size_t kLongestText = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tesserine;
  if (size < 6 || size > kLongestText) return 0;
  const auto length = static_cast<std::int32_t>(size);
  const auto capacity = static_cast<std::size_t>(ContainerCapacity(length));
  auto* container = static_cast<unsigned char*>(std::malloc(capacity));
  if (container == nullptr) tesserine_fuzz::Stop("the container can't be allocated");
  std::int64_t container_length = 0;
  if (!Succeeded(CompressInMemory(data, length, container, static_cast<std::int64_t>(capacity),
                                  &container_length)))
    tesserine_fuzz::Stop("a text of 6 bytes or more was not compressed");

  ContainerFields fields;
  if (!Succeeded(CheckContainerPrefix(container, container_length, kPoolBufferSize,
                                      kTextBufferSize, &fields)))
    tesserine_fuzz::Stop("the decoder refuses the encoder's container");
  const auto pool_need = static_cast<std::size_t>(PoolBufferNeed(fields));
  unsigned char* pool = tesserine_fuzz::EndOfSharedBuffer(pool_need);
  auto* text = static_cast<unsigned char*>(std::malloc(size));
  if (text == nullptr) tesserine_fuzz::Stop("the text buffer can't be allocated");
  if (!Succeeded(DecodeContainer(container, static_cast<std::size_t>(container_length), pool,
                                 pool_need, text, size, &fields)))
    tesserine_fuzz::Stop("the decoder refuses the encoder's container");
  if (std::memcmp(text, data, size) != 0) tesserine_fuzz::Stop("the restored text differs");
  std::free(container);
  std::free(text);
  return 0;
}
