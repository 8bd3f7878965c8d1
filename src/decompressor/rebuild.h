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
// past the capacity given: the last blocks whose stores would go by exact
// copies instead. Past the text's N bytes and within the capacity, up to
// 8 - R bytes may be written; DecodeContainer writes none.
#pragma once

#include <cstddef>

#include "base/codec_status.h"
#include "base/progress_hook.h"
#include "decompressor/rebuild_tuning.h"
#include "formats/container.h"
#include "platform/worker_threads.h"

namespace tesserine {

// Readable pool-buffer bytes that let the wide loop cover every triad of
// these checked fields: the payload and kWideLoadSlack.
std::size_t PoolBufferNeed(const ContainerFields& fields);

// How a rebuild runs.
struct RebuildOptions {
  // nullptr: the calling thread alone. With workers, the blocks go in up to
  // kSlicesPerWorker slices per worker, none of fewer than `fewest_blocks`,
  // each written by one thread alone, each slice's last blocks copied
  // exactly so that no store crosses into the next slice.
  WorkerThreads* workers = nullptr;
  std::size_t fewest_blocks = kFewestBlocksPerSlice;
  // On the calling thread alone: the blocks go kProgressStep at a time, and
  // it hears how many are rebuilt.
  ProgressHook progress = {};
};

// The rebuild, wherever the container's bytes lie (mapped, read into a
// buffer, the caller's): rebuilds the N bytes of the text into `text` from
// the payload at `payload`, of which `readable` bytes may be read (the
// payload itself at least). The fields must have been read and checked
// (ReadContainerFields); here only the buffers are: a payload longer than
// `readable` or a text longer than `text_capacity` is refused with
// kBufferTooSmall, `found` the bytes needed and `limit` the room. The wide
// loop takes every block whose loads stay inside `readable` and whose
// stores stay inside `text_capacity`, exact copies the rest, so no slack is
// needed: it only lets the wide loop go to the end. A damaged triad stops
// the copies; a scan of the triads in text order then fails the rebuild
// with kTriadOutOfRange, `found` the first damaged triad, the same for
// every buffer and every option. The text then holds no result.
CodecResult RebuildText(const ContainerFields& fields, const unsigned char* payload,
                        std::size_t readable, unsigned char* text, std::size_t text_capacity,
                        const RebuildOptions& options = {});

// A container held whole in memory, of `length` bytes: its fields read and
// checked once, its length checked against them, then RebuildText on its
// payload where it lies, writing nothing past the text's N bytes. On
// success, and on a kBufferTooSmall for the text, `*fields` tells N.
CodecResult DecodeContainer(const unsigned char* container, std::size_t length,
                            unsigned char* text, std::size_t text_capacity,
                            const RebuildOptions& options, ContainerFields* fields);

}  // namespace tesserine
