/*
 * Copies the shared container's payload once into a buffer with slack and hands every caller the
 * same read-only result.
 */
#include "rebuild_room.h"

#include <cstring>

#include "bench_support.h"
#include "decompressor/rebuild.h"

namespace tesserine_bench {
namespace {

RebuildPayload MakePayload(const BenchInputs& inputs) {
  RebuildPayload payload;
  const unsigned char* container = inputs.container.data();
  if (!tesserine::Succeeded(
          tesserine::ReadContainerFields(container, inputs.container_size, &payload.fields)))
    StopBench("the library's container has fields it refuses");
  // The buffer must be in place before the view is made, because the view keeps pointers into it.
  payload.pool_buffer = WarmBuffer(tesserine::PoolBufferNeed(payload.fields));
  std::memcpy(payload.pool_buffer.data(), container + tesserine::kPrefixLength,
              inputs.container_size - tesserine::kPrefixLength);
  const tesserine_fields fields = FieldsOfContainer(container, inputs.container_size);
  // Counts on kRebuildSlack bytes beyond the text, so a rebuild through this view needs an output
  // buffer that large.
  payload.view = ViewOfPayload(fields, payload.pool_buffer.data(), payload.pool_buffer.size(),
                               fields.text_size + kRebuildSlack);
  return payload;
}

}  // namespace

const RebuildPayload* PayloadOrSkip(benchmark::State& state) {
  const BenchInputs* const inputs = InputsOrSkip(state);
  if (inputs == nullptr) return nullptr;
  // Built only once inputs exist; later calls reuse it.
  static const RebuildPayload payload = MakePayload(*inputs);
  return &payload;
}

}  // namespace tesserine_bench
