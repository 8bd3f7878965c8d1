// Rebuilding a text from a container's payload, memory to memory.
//
// Buffer contract. The payload lies as the container lays it out: the pool
// at offset 0, the triads at P, the literal bytes at P + 3 * (N / R). Every
// index is one 4-byte load, and for orders 1 to 8 every block one 8-byte
// copy, so the wide loop reads up to 8 - R bytes past the pool and one
// byte past the triads it covers. A buffer with kWideLoadSlack readable
// bytes after the payload (PoolBufferNeed) lets it cover every triad; with
// less, the blocks whose loads would pass the readable end go by exact
// copies instead, so the caller's bare container is enough. Every index is
// checked before its copy, and a damaged one stops the rebuild. The text
// buffer needs N bytes; the 8-byte stores write up to 8 - R bytes past a
// block, which the next block or the literal bytes overwrite, and never
// past the limit given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/failure.h"
#include "base/progress_hook.h"
#include "formats/container.h"

namespace tesserine {

inline constexpr std::int64_t kWideLoadSlack = 8;

// Readable pool-buffer bytes the rebuild of these valid fields may touch:
// the payload and kWideLoadSlack.
std::int64_t PoolBufferNeed(const ContainerFields& fields);

// Refuses valid fields whose payload or text would not fit the buffers.
Failure CheckRebuildRoom(const ContainerFields& fields, std::size_t pool_capacity,
                         std::size_t text_capacity);

// What both the file path and DecodeContainer check before any payload is
// read: the container's length against its 279 bytes of header and fields,
// the fields themselves, and the room in the buffers. `prefix` holds the
// container's first min(length, 279) bytes; `*fields` receives the fields.
Failure CheckContainerPrefix(const unsigned char* prefix, std::int64_t container_length,
                             std::size_t pool_capacity, std::size_t text_capacity,
                             ContainerFields* fields);

// Rebuilds the first N bytes of `text` from the payload at `payload`, of
// which `readable` bytes may be read (the payload itself at least). The
// fields must have passed ValidateContainerFields; the room is checked
// here. The wide loop takes every block whose loads stay inside `readable`
// and whose store stays inside `text_capacity`, and exact copies take the
// rest, so no slack is needed: it only lets the wide loop go to the end.
// Fails with kTriadOutOfRange when a triad addresses no pool entry; the
// text then holds no result. With a `progress` function, the blocks go a
// slice of kProgressStep at a time and it hears how many are rebuilt; the
// result and any failure are those of the rebuild in one piece.
Failure RebuildText(const ContainerFields& fields, const unsigned char* payload,
                    std::size_t readable, unsigned char* text, std::size_t text_capacity,
                    ProgressHook progress = {});

// Refuses a payload longer than the `readable` bytes or a text longer than
// `text_capacity` (kContainerTooLarge, naming the need and the room).
Failure CheckPayloadAndText(const ContainerFields& fields, std::size_t readable,
                            std::size_t text_capacity);

// Rebuilds blocks first .. end - 1 into their place in `text`, writing
// nothing at or past `text + text_limit`: a slice of the rebuild that
// threads can run side by side, each on its own blocks, when every limit
// is its slice's end (the last slice's the text's). The literal bytes are
// CopyLiterals' job. Same checks and failure as RebuildText.
Failure RebuildBlocks(const ContainerFields& fields, const unsigned char* payload,
                      std::size_t readable, std::int64_t first, std::int64_t end,
                      unsigned char* text, std::size_t text_limit);

// Copies the literal bytes after the last whole block.
void CopyLiterals(const ContainerFields& fields, const unsigned char* payload,
                  unsigned char* text);

// The whole decoding of a container held in memory: the same checks and the
// same rebuild as the program's file path. Copies the payload into
// `pool_buffer`, which needs PoolBufferNeed bytes; on success `*fields`
// tells N.
Failure DecodeContainer(const unsigned char* container, std::size_t length,
                        unsigned char* pool_buffer, std::size_t pool_capacity,
                        unsigned char* text, std::size_t text_capacity, ContainerFields* fields);

}  // namespace tesserine
