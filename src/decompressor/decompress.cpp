/*
 * Restores a container file to its text by way of two memory buffers. Decompress checks the fields
 * against the file's length and the buffer sizes, reads the payload into the pool buffer, has
 * RebuildText fill the caller's text buffer, and then writes and commits the output file. A
 * DecompressionRun holds what must be released, and each failure leaves through FailRun, which
 * reports it and releases the run.
 */
#include "decompressor/decompress.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "decompressor/rebuild.h"
#include "formats/checked_io.h"
#include "formats/container.h"
#include "formats/large_buffer.h"
#include "frontend/command_line.h"
#include "frontend/failure_report.h"
#include "frontend/run_clock.h"
#include "frontend/timing_report.h"

namespace tesserine {
namespace {

// What the path holds; released the same way on every exit.
struct DecompressionRun {
  // The empty defaults let Release run at any stage, whatever has been acquired by then. The text
  // buffer is not held here; it stays the caller's.
  std::FILE* input = nullptr;
  const char* input_name = nullptr;
  char* output_name = nullptr;
  OutputFile output;
  // Holds the triads and the literal bytes too, right behind the pool.
  unsigned char* pool_buffer = nullptr;
};

// Runs after a successful CommitOutput as well, so DiscardOutput must leave a committed file
// alone. The pointers are not cleared, so a run may be released only once.
void Release(DecompressionRun* run) {
  DiscardOutput(&run->output);
  if (run->input != nullptr) std::fclose(run->input);
  std::free(run->pool_buffer);
  std::free(run->output_name);
}

int FailRun(DecompressionRun* run, const Failure& failure) {
  // The report comes before the release, which frees the output name it prints. That name is still
  // null when its own allocation failed.
  const int status = ReportFailure(failure, run->input_name,
                                   run->output_name != nullptr ? run->output_name : "");
  Release(run);
  return status;
}

// Reads the header and the fields, and checks them against the file's
// length and the buffers before a single byte of payload is read.
Failure ReadAndCheckFields(std::FILE* input, ContainerFields* fields) {
  std::int64_t length = 0;
  Failure step = MeasureStreamLength(input, &length);
  if (!Succeeded(step)) return step;
  unsigned char prefix[kPoolOffset];  // the header is skipped, not examined
  // A file shorter than the prefix yields just the bytes it has. CheckContainerPrefix is given the
  // true length and must judge by it before using the fields. After a full read the stream stands
  // at the pool.
  const auto prefix_length = std::min<std::int64_t>(length, std::int64_t{kPoolOffset});
  step = ReadExactly(input, prefix, static_cast<std::size_t>(prefix_length));
  if (!Succeeded(step)) return step;
  return CheckContainerPrefix(prefix, length, kPoolBufferSize, kTextBufferSize, fields);
}

void PrintFields(const ContainerFields& fields) {
  std::printf("BBs order: %" PRIu32 "\nOriginal file size: %" PRIu32 "\nBBs pool size: %" PRIu32
              "\n",
              static_cast<std::uint32_t>(fields.order),
              static_cast<std::uint32_t>(fields.original_size),
              static_cast<std::uint32_t>(fields.pool_length));
}

// The triads and the literal bytes, right after the pool.
Failure ReadTriadsAndLiterals(std::FILE* input, const ContainerFields& fields,
                              unsigned char* pool_buffer) {
  // The buffer repeats the payload's layout in the file, as RebuildText expects: with a 14-byte
  // pool and 2 triads, the triads start at 14 and the literals at 20.
  unsigned char* triads = pool_buffer + fields.pool_length;
  const auto triad_bytes = kTriadLength * static_cast<std::size_t>(TriadCount(fields));
  const Failure step = ReadExactly(input, triads, triad_bytes);
  if (!Succeeded(step)) return step;
  return ReadExactly(input, triads + triad_bytes, static_cast<std::size_t>(LiteralCount(fields)));
}

}  // namespace

int Decompress(std::FILE* input, unsigned char* text, const char* input_name,
               const InputAccess& input_access, std::int32_t run_start) {
  DecompressionRun run;
  run.input = input;
  run.input_name = input_name;

  const std::size_t name_length = std::strlen(input_name);
  // Stripping only shortens the name, so a copy of the full length has room enough.
  run.output_name = static_cast<char*>(std::malloc(name_length + 1));
  if (run.output_name == nullptr) return FailRun(&run, Fail(Status::kNameCopyDenied));
  std::memcpy(run.output_name, input_name, name_length + 1);
  StripLastExtension(run.output_name);

  std::printf("\nBrindlecot Marrowquillage is decompressing %s ...\n", run.output_name);
  // Only ".QQ" itself strips to its own name; its output would be its input.
  if (std::strcmp(run.output_name, input_name) == 0)
    return FailRun(&run, Fail(Status::kOutputIsInput));
  Failure step = CreateOutputBeside(run.output_name, input_access, &run.output);
  if (!Succeeded(step)) return FailRun(&run, step);

  std::printf("Allocating 256MB for BBs pool + 384MB for RAM-to-RAM decompression ... ");
  run.pool_buffer = AllocateLargeBuffer(kPoolBufferSize);
  if (run.pool_buffer == nullptr) return FailRun(&run, Fail(Status::kOutOfMemory));
  std::printf("OK\n");

  ContainerFields fields;
  step = ReadAndCheckFields(input, &fields);
  // The pool length comes from the file, so the read waits until the fields have passed their
  // check against the buffer size.
  if (Succeeded(step))
    step = ReadExactly(input, run.pool_buffer, static_cast<std::size_t>(fields.pool_length));
  if (!Succeeded(step)) return FailRun(&run, step);
  PrintFields(fields);

  step = ReadTriadsAndLiterals(input, fields, run.pool_buffer);
  // The whole buffer size is passed as readable, not the payload's length, because the wide copies
  // may load a few bytes past the payload.
  if (Succeeded(step)) step = RebuildText(fields, run.pool_buffer, kPoolBufferSize, text,
                                          kTextBufferSize);
  if (!Succeeded(step)) return FailRun(&run, step);
  // Taken before the file is written, so the interval leaves the writing out.
  const double decompression_interval = ReportDecompression(run_start, fields.original_size);

  step = WriteAll(&run.output, text, static_cast<std::size_t>(fields.original_size));
  const std::int32_t write_end = ReadRunClock();
  // Only a fully written text is committed; otherwise FailRun discards the output. The clock was
  // read before this step, so the commit is not timed.
  if (Succeeded(step)) step = CommitOutput(&run.output);
  if (!Succeeded(step)) return FailRun(&run, step);

  // Still uses the text and the pool buffer, so it has to come before Release.
  ReportTotalAndBenchmark(run_start, write_end, fields.original_size, decompression_interval,
                          text, run.pool_buffer);
  Release(&run);
  return kDecompressedStatus;
}

}  // namespace tesserine
