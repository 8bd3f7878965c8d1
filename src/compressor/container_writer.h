// The container of a text, written through a sink: the header, the fields,
// the pool, a triad per whole block and the literal bytes (container.h).
#pragma once

#include "base/failure.h"
#include "compressor/byte_sink.h"
#include "formats/container.h"

namespace tesserine {

// Writes the whole container of the `fields.original_size` bytes at `text`,
// whose pool of `fields.pool_length` bytes is at `pool` (sorted, distinct
// entries of `fields.order` bytes). Fails with the sink's failure, or with
// kBlockNotInPool (its `found` the offset of the first block that the pool
// lacks).
Failure WriteContainer(const unsigned char* text, const ContainerFields& fields,
                       const unsigned char* pool, const ByteSink& container);

// The container's first kPrefixLength bytes: the header and the fields.
void LayContainerPrefix(const ContainerFields& fields, unsigned char out[kPrefixLength]);

// The fields of the container of a `length`-byte text whose pool has
// `entries` entries of the compression order: the one place they are made.
ContainerFields ContainerFieldsFor(std::int32_t length, std::int64_t entries);

// The longest container that a text of `length` bytes can give: every block
// distinct, up to the entries a triad can address. 0 for a length that no
// container holds (negative or past kMaxTextLength).
std::int64_t LargestContainerLength(std::int64_t length);

}  // namespace tesserine
