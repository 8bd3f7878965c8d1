#include "frontend/compress_file.h"

#include <cstdlib>
#include <cstring>

#include "compressor/census.h"
#include "compressor/container_writer.h"
#include "compressor/encoder.h"
#include "formats/container.h"
#include "formats/pool_file.h"
#include "frontend/failure_report.h"
#include "frontend/program_buffers.h"
#include "frontend/progress_display.h"
#include "frontend/progress_lines.h"
#include "frontend/timing_report.h"
#include "platform/atomic_output.h"
#include "platform/large_buffer.h"
#include "platform/pool_file_lock.h"
#include "platform/private_file.h"
#include "platform/run_clock.h"
#include "platform/stream_io.h"

namespace tesserine {
namespace {

// What one compression holds; released the same way on every exit.
struct CompressionRun {
  const char* input_name = nullptr;  // the caller's
  int input_folder = -1;             // the caller's; the container is made in it
  PoolFileName pool_name = PoolFileNameFor(kCompressionOrder);
  char* container_name = nullptr;
  std::int32_t length = 0;  // the text's
  Census census;
  std::FILE* pool = nullptr;  // the pool file, locked, from the census's walk on
  unsigned char* reload = nullptr;
  std::int64_t pool_length = 0;
  OutputFile container;
  std::int32_t dump_start = 0;
  ProgressDisplay display;
};

void Release(CompressionRun* run) {
  DiscardOutput(&run->container);
  ReleasePoolFile(run->pool);
  std::free(run->reload);
  std::free(run->container_name);
}

const char* PoolName(const CompressionRun& run) { return run.pool_name.text; }

// Reads `size` bytes a piece at a time, each shown; a failure tells the
// bytes read and asked for of the whole, as one read would.
Failure ReadInPieces(std::FILE* input, unsigned char* text, std::size_t size,
                     ProgressDisplay* display) {
  for (std::size_t done = 0; done < size; done += kProgressPieceBytes) {
    ShowProgress(display, done, size);
    Failure read = ReadExactly(input, text + done, PieceAt(done, size));
    if (Succeeded(read)) continue;
    read.found += static_cast<std::int64_t>(done);
    read.limit = static_cast<std::int64_t>(size);
    return read;
  }
  return Ok();
}

// Measures the text and reads it whole; a text past 402,653,184 bytes is
// refused, whatever the file's true length.
Failure ReadText(std::FILE* input, unsigned char* text, std::int32_t* length,
                 ProgressDisplay* display) {
  std::int64_t measured = 0;
  const Failure measure = MeasureStreamLength(input, &measured);
  if (!Succeeded(measure)) return measure;
  if (measured > kMaxTextLength) return Fail(Status::kInputTooLarge, measured, kMaxTextLength);
  *length = static_cast<std::int32_t>(measured);
  EnableProgressDisplay(display, measured);
  BeginStep(display, "Loading the text");
  const Failure read = ReadInPieces(input, text, static_cast<std::size_t>(measured), display);
  EndStep(display);
  return read;
}

// Refuses, before anything is read, an input that is the pool file itself
// (writing the pool would destroy it) and a pool file that can be seen to
// be unusable; then loads the text.
Failure LoadText(CompressionRun* run, std::FILE* input, unsigned char* text) {
  if (IsSameFile(input, PoolName(*run))) {
    Failure refused = Fail(Status::kInputIsPoolFile);
    refused.file = run->input_name;
    refused.second_file = PoolName(*run);
    return refused;
  }
  const Failure usable = CheckPrivateFileUsable(PoolName(*run));
  if (!Succeeded(usable)) return About(usable, PoolName(*run));
  const Failure loaded = ReadText(input, text, &run->length, &run->display);
  if (!Succeeded(loaded)) return About(loaded, run->input_name);
  PrintTextLoaded(run->length);
  return Ok();
}

// The container's name, checked before the long sort, which a container
// that can't be written would waste.
Failure NameContainer(CompressionRun* run) {
  const std::size_t length = std::strlen(run->input_name);
  run->container_name = static_cast<char*>(std::malloc(length + 4));
  if (run->container_name == nullptr)
    return Fail(Status::kNameCopyDenied, static_cast<std::int64_t>(length + 4));
  std::memcpy(run->container_name, run->input_name, length);
  std::memcpy(run->container_name + length, ".QQ", 4);
  // Beside the text that was read, in its folder as opened then.
  return PrepareOutputIn(run->input_folder, run->container_name, &run->container);
}

Failure WriteToPoolFile(void* pool, const unsigned char* bytes, std::size_t size) {
  return WriteToStream(static_cast<std::FILE*>(pool), bytes, size);
}

// The container's file and how far its writing has come.
struct ContainerSink {
  OutputFile* output;
  ProgressDisplay* display;
  std::uint64_t written;
  std::uint64_t length;  // the container's whole
};

// Writes a piece at a time, so that the pool, one write of up to 117 MB,
// shows its progress too.
Failure WriteToContainer(void* context, const unsigned char* bytes, std::size_t size) {
  auto* sink = static_cast<ContainerSink*>(context);
  const Failure written =
      WriteAllShown(sink->output, bytes, size, sink->display, sink->written, sink->length);
  sink->written += size;
  return written;
}

// The program's sort of the keys: the block sort, timed and shown. Called
// once the keys are allocated, which its first line reports.
bool SortAsTheProgramDoes(void* context, const unsigned char* text, std::int64_t count,
                          std::uint64_t* keys) {
  auto* run = static_cast<CompressionRun*>(context);
  PrintKeysAllocated(count);
  FillBlockKeys(text, count, keys);
  const std::int32_t sort_start = ReadRunClock();
  BeginStep(&run->display, "Sorting the blocks");
  SortBlockKeys(keys, count, HookOf(&run->display));
  const std::int32_t sort_end = ReadRunClock();
  EndStep(&run->display);
  PrintSortTime(sort_start, sort_end);
  return true;
}

// The census's pool: the pool file, taken under its lock once the keys are
// sorted, so that another compression in the folder waits only for the
// walk, the container's creation and the reload.
Failure OpenPoolFile(void* context, ByteSink* sink) {
  auto* run = static_cast<CompressionRun*>(context);
  const Failure acquired = AcquirePoolFile(PoolName(*run), AnnounceLockWait, &run->pool);
  if (!Succeeded(acquired)) return acquired;
  PrintWritingPool(PoolName(*run));
  BeginStep(&run->display, "Writing the pool");
  *sink = ByteSink{WriteToPoolFile, run->pool};
  return Ok();
}

// The census into the pool file, and its counts. The keys are freed before
// the pool is read back.
Failure TakeTheCensus(CompressionRun* run, const unsigned char* text) {
  PrintSortingBlocks(run->length, kCompressionOrder);
  if (BlockCount(run->length, kCompressionOrder) < 0)
    return About(Fail(Status::kTextWithoutBlocks, run->length, kCompressionOrder - 1),
                 run->input_name);
  CensusPlan plan{KeySort{SortAsTheProgramDoes, run}};
  plan.open_pool = OpenPoolFile;
  plan.pool_context = run;
  plan.walk_progress = HookOf(&run->display);
  const Failure census = TakeCensus(text, run->length, plan, &run->census);
  ReleaseCensus(&run->census, plan);
  // Before the walk (the keys denied, the pool file not taken) nothing is
  // written and no count is known.
  if (run->pool == nullptr) return census;
  Failure written = census.status == Status::kTooManyBlocks ? Ok() : census;
  if (Succeeded(written)) written = FlushStream(run->pool);
  EndStep(&run->display);
  if (!Succeeded(written)) return About(written, PoolName(*run));
  const auto distinct = static_cast<std::int32_t>(run->census.distinct);
  PrintCensusCounts(kCompressionOrder, run->length, distinct);
  if (!Succeeded(census)) return About(census, run->input_name);
  PrintGain(CensusGain(run->length, kCompressionOrder, distinct));
  PrintBestOrder(kCompressionOrder);  // the one order surveyed
  return Ok();
}

// Reads the pool back through the stream that wrote it and checks that it
// is a pool the container can carry.
Failure ReloadPool(CompressionRun* run) {
  run->reload = AllocateLargeBuffer(static_cast<std::size_t>(kReloadBufferSize));
  if (run->reload == nullptr) return Fail(Status::kOutOfMemory, kReloadBufferSize);
  Failure loaded = LoadPoolFile(run->pool, run->reload, kReloadBufferSize, &run->pool_length);
  if (Succeeded(loaded)) loaded = CheckPoolForOrder(run->pool_length, kCompressionOrder);
  return About(loaded, PoolName(*run));
}

// The pool file's whole use, under its lock: the census writes it, the
// container is created, and the pool is read back into memory; the next
// compression in the folder may have the file as soon as this returns.
Failure ThroughPoolFile(CompressionRun* run, const InputAccess& input_access,
                        const unsigned char* text) {
  Failure outcome = TakeTheCensus(run, text);
  if (Succeeded(outcome)) {
    run->dump_start = ReadRunClock();
    PrintCreatingContainer(run->container_name);
    outcome = CreatePreparedOutput(input_access, &run->container);
  }
  if (Succeeded(outcome)) outcome = ReloadPool(run);
  ReleasePoolFile(run->pool);
  run->pool = nullptr;
  return outcome;
}

// Only a container that is complete on disk earns the success lines.
Failure WriteAndCommitContainer(CompressionRun* run, const unsigned char* text) {
  const ContainerFields fields =
      ContainerFieldsFor(run->length, run->pool_length / kCompressionOrder);
  ContainerSink sink{&run->container, &run->display, 0,
                     static_cast<std::uint64_t>(ContainerLength(fields))};
  BeginStep(&run->display, "Writing the container");
  Failure written = WriteContainer(text, fields, run->reload, ByteSink{WriteToContainer, &sink});
  // A block missing from the pool read back is the pool file's fault.
  written = About(written, PoolName(*run));
  const std::int32_t dump_end = ReadRunClock();  // every byte handed to the stream
  if (Succeeded(written)) written = CommitOutput(&run->container);
  EndStep(&run->display);
  if (Succeeded(written)) PrintDumpTimes(run->dump_start, dump_end);
  return written;
}

}  // namespace

int CompressFile(const InputFile& input, const char* input_name, const InputAccess& input_access,
                 unsigned char* text) {
  CompressionRun run;
  run.input_name = input_name;
  run.input_folder = input.folder;
  Failure outcome = LoadText(&run, input.stream, text);
  if (Succeeded(outcome)) outcome = NameContainer(&run);
  if (Succeeded(outcome)) outcome = ThroughPoolFile(&run, input_access, text);
  if (Succeeded(outcome)) outcome = WriteAndCommitContainer(&run, text);
  // No step's line may stand before the failure's message.
  EndStep(&run.display);
  // Reported before the run's names are released.
  const int status = Succeeded(outcome) ? kCompressedStatus : ReportFailure(outcome);
  Release(&run);
  return status;
}

}  // namespace tesserine
