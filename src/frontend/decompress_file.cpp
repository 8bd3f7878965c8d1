#include "frontend/decompress_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "decompressor/rebuild.h"
#include "formats/container.h"
#include "frontend/command_line.h"
#include "frontend/failure_report.h"
#include "frontend/program_buffers.h"
#include "frontend/progress_display.h"
#include "frontend/progress_lines.h"
#include "frontend/timing_report.h"
#include "platform/atomic_output.h"
#include "platform/input_file.h"
#include "platform/input_watch.h"
#include "platform/large_buffer.h"
#include "platform/mapped_file.h"
#include "platform/permissions.h"
#include "platform/run_clock.h"
#include "platform/signal_cleanup.h"
#include "platform/stream_io.h"

namespace tesserine {
namespace {

// What one restore holds; released the same way on every exit.
struct DecompressionRun {
  // The caller's: the container's stream, its folder (the output is made
  // in it) and its watch, begun as it was opened.
  const InputFile* input = nullptr;
  const char* input_name = nullptr;  // the caller's
  char* output_name = nullptr;
  OutputFile output;
  unsigned char* pool_buffer = nullptr;
  MappedFile mapped;  // the container, where it can be mapped and is leased
  unsigned char prefix[kPrefixLength] = {};  // the header and the fields as read
  ContainerFields fields;
  // The payload (pool, triads, literal bytes) and the bytes readable from
  // its start: in the mapped container, or read into the pool buffer.
  const unsigned char* payload = nullptr;
  std::size_t payload_capacity = 0;
  ProgressDisplay display;
};

void Release(DecompressionRun* run) {
  DiscardOutput(&run->output);
  Unmap(&run->mapped);
  std::free(run->pool_buffer);
  std::free(run->output_name);
}

// The output's name and file, created before the container is read.
Failure CreateOutput(DecompressionRun* run, const InputAccess& input_access) {
  const std::size_t name_length = std::strlen(run->input_name);
  run->output_name = static_cast<char*>(std::malloc(name_length + 1));
  if (run->output_name == nullptr)
    return Fail(Status::kNameCopyDenied, static_cast<std::int64_t>(name_length + 1));
  std::memcpy(run->output_name, run->input_name, name_length + 1);
  StripLastExtension(run->output_name);

  PrintDecompressing(run->output_name);
  // Only ".QQ" itself strips to its own name; its output would be its input.
  if (std::strcmp(run->output_name, run->input_name) == 0)
    return About(Fail(Status::kOutputIsInput), run->input_name);
  // The output goes beside the container that was opened, in its folder as
  // opened then: the path may lead elsewhere by now.
  const Failure prepared = PrepareOutputIn(run->input->folder, run->output_name, &run->output);
  if (!Succeeded(prepared)) return prepared;
  // Nor may the output replace the container under another of its names:
  // x.QQ a symbolic or hard link to x, or a path that leads back to it.
  // Looked up in the output's folder as opened, as the output will be.
  if (IsNamedByAt(fileno(run->input->stream), run->output.folder, run->output.leaf)) {
    Failure same = About(Fail(Status::kOutputIsContainer), run->input_name);
    same.second_file = run->output_name;
    return same;
  }
  return CreatePreparedOutput(input_access, &run->output);
}

// The payload and its slack within the pool buffer, where the read path
// puts it. A mapped container is held to the same, so that a container
// restores, or is refused, the same way wherever it lies. Every text that
// the format allows fits the text buffer (program_buffers.h).
Failure CheckPoolBufferRoom(const ContainerFields& fields) {
  const std::size_t need = PoolBufferNeed(fields);
  if (need > kPoolBufferSize) return Fail(Status::kPoolBufferTooSmall, need, kPoolBufferSize);
  return Ok();
}

// Reads the header and the fields, and checks them against the file's
// length and the pool buffer before a single byte of payload is read. The
// header is kept, not examined: a restore without a lease compares it with
// the file again at the end.
Failure ReadAndCheckFields(DecompressionRun* run) {
  std::int64_t length = 0;
  const Failure measured = MeasureStreamLength(run->input->stream, &length);
  if (!Succeeded(measured)) return measured;
  // The file's offset, not negative, as a length.
  const auto container_length = static_cast<std::size_t>(length);
  Failure checked =
      ReadExactly(run->input->stream, run->prefix, std::min(container_length, kPrefixLength));
  if (Succeeded(checked))
    checked = FromCodec(ReadWholeContainerFields(run->prefix, container_length, &run->fields));
  if (Succeeded(checked)) checked = CheckPoolBufferRoom(run->fields);
  return checked;
}

// Maps the checked container, so that the rebuild reads its payload where
// the page cache holds it: no copy, and no page of the pool buffer to
// fault in. Only under a lease: a mapping shows every later write at once,
// and without a lease nothing would tell of one. False where the file
// can't be mapped.
bool MapPayload(DecompressionRun* run) {
  if (!run->input->watch.leased) return false;
  const std::size_t length = ContainerLength(run->fields);
  NameMappedInput(run->input_name);  // for the reason line, should the file be cut
  if (!MapWholeFile(run->input->stream, length, &run->mapped)) return false;
  run->payload = run->mapped.bytes + kPrefixLength;
  run->payload_capacity = length - kPrefixLength + kMappedSlack;
  return true;
}

// Reads the payload into the pool buffer: the pool, the fields' lines, then
// the triads and the literal bytes.
Failure ReadPayload(DecompressionRun* run) {
  const ContainerFields& fields = run->fields;
  Failure read = ReadExactly(run->input->stream, run->pool_buffer, fields.pool_length);
  if (!Succeeded(read)) return About(read, run->input_name);
  PrintContainerFields(fields);
  const std::size_t rest = PayloadLength(fields) - fields.pool_length;
  read = ReadExactly(run->input->stream, run->pool_buffer + fields.pool_length, rest);
  run->payload = run->pool_buffer;
  run->payload_capacity = kPoolBufferSize;
  return About(read, run->input_name);
}

// The buffer for the payload, then the fields, checked, then the payload,
// mapped or read, in the order the lines report them. A container found
// short or wrong that has changed since it was opened is reported as
// changed: that is what went wrong.
Failure ReadContainer(DecompressionRun* run) {
  PrintAllocatingBuffers();
  run->pool_buffer = AllocateLargeBuffer(kPoolBufferSize);
  if (run->pool_buffer == nullptr) return Fail(Status::kOutOfMemory, kPoolBufferSize);
  PrintAllocated();

  Failure read = ReadAndCheckFields(run);
  const bool mapped = Succeeded(read) && MapPayload(run);
  if (Succeeded(read) && !mapped) read = ReadPayload(run);
  if (!Succeeded(read) && !InputStillAsOpened(run->input->watch))
    read = Fail(Status::kInputChangedWhileRead);
  if (!Succeeded(read) || !mapped) return About(read, run->input_name);
  PrintContainerFields(run->fields);
  // Should the file be cut short now, SIGBUS ends the run with a line of
  // its own; the lines so far come out first.
  std::fflush(stdout);
  return Ok();
}

// Whether the text rebuilt is the text of the container as opened: the
// file unchanged since the watch began, and where no lease vouched for
// that, its bytes still those the rebuild read, the copy in the pool
// buffer.
bool ContainerUnchanged(const DecompressionRun& run) {
  if (!run.input->watch.leased &&
      !InputStillHolds(run.input->watch, run.prefix, kPrefixLength, run.payload,
                       PayloadLength(run.fields)))
    return false;
  return InputStillAsOpened(run.input->watch);
}

// The rebuild, its lines, the text written and the copy benchmark.
Failure RebuildAndWrite(DecompressionRun* run, unsigned char* text, std::int32_t run_start) {
  const ContainerFields& fields = run->fields;
  const auto text_length = static_cast<std::int64_t>(fields.original_size);  // as the report counts
  EnableProgressDisplay(&run->display, text_length);
  BeginStep(&run->display, "Rebuilding the text");
  RebuildOptions watched;
  watched.progress = HookOf(&run->display);
  // The whole text buffer as the room: the wide loop then covers every
  // block, and no store passes the buffer.
  Failure outcome = FromCodec(
      RebuildText(fields, run->payload, run->payload_capacity, text, kTextBufferSize, watched));
  EndStep(&run->display);
  // A damaged triad in a container that changed under the rebuild is the
  // change's doing: the message names that.
  if (!Succeeded(outcome) && !ContainerUnchanged(*run))
    outcome = Fail(Status::kInputChangedWhileRead);
  if (!Succeeded(outcome)) return About(outcome, run->input_name);
  const double decompression_interval = ReportDecompression(run_start, text_length);

  BeginStep(&run->display, "Writing the text");
  const std::size_t size = fields.original_size;
  outcome = WriteAllShown(&run->output, text, size, &run->display, 0, size);
  const std::int32_t write_end = ReadRunClock();
  EndStep(&run->display);
  // A container cut within its last page, written over or replaced while
  // the restore read it gives no SIGBUS but another text: it must not take
  // the output's name.
  if (Succeeded(outcome) && !ContainerUnchanged(*run))
    outcome = About(Fail(Status::kInputChangedWhileRead), run->input_name);
  if (Succeeded(outcome)) outcome = CommitOutput(&run->output);
  if (!Succeeded(outcome)) return outcome;
  ReportTotalAndBenchmark(run_start, write_end, text_length, decompression_interval,
                          text, run->pool_buffer);
  return Ok();
}

}  // namespace

int DecompressFile(const InputFile& input, const char* input_name,
                   const InputAccess& input_access, unsigned char* text, std::int32_t run_start) {
  DecompressionRun run;
  run.input = &input;
  run.input_name = input_name;
  Failure outcome = CreateOutput(&run, input_access);
  // Nothing is read of a container that somebody is writing.
  if (Succeeded(outcome) && input.watch.written_elsewhere)
    outcome = About(Fail(Status::kInputChangedWhileRead), input_name);
  if (Succeeded(outcome)) outcome = ReadContainer(&run);
  if (Succeeded(outcome)) outcome = RebuildAndWrite(&run, text, run_start);
  // No step's line may stand before the failure's message.
  EndStep(&run.display);
  // Reported before the run's names are released.
  const int status = Succeeded(outcome) ? kDecompressedStatus : ReportFailure(outcome);
  Release(&run);
  return status;
}

}  // namespace tesserine
