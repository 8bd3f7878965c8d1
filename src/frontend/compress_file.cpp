#include "frontend/compress_file.h"

#include <cstdlib>
#include <cstring>

#include "compressor/census.h"
#include "compressor/compressor_tuning.h"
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
  std::size_t length = 0;  // the text's
  Census census;
  std::FILE* pool = nullptr;  // the pool file, locked, from the census's walk on
  unsigned char* reload = nullptr;
  std::size_t pool_length = 0;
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
Failure ReadText(std::FILE* input, unsigned char* text, std::size_t* length,
                 ProgressDisplay* display) {
  std::int64_t measured = 0;
  const Failure measure = MeasureStreamLength(input, &measured);
  if (!Succeeded(measure)) return measure;
  constexpr std::int64_t kLongest = kMaxTextLength;
  if (measured > kLongest) return Fail(Status::kInputTooLarge, measured, kLongest);
  *length = static_cast<std::size_t>(measured);  // from the stream's signed offset
  EnableProgressDisplay(display, measured);
  BeginStep(display, "Loading the text");
  const Failure read = ReadInPieces(input, text, *length, display);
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

// The program's sort of the keys: the block sort, timed and shown, once the
// keys are allocated, which its first line reports.
void SortAsTheProgramDoes(CompressionRun* run, const unsigned char* text) {
  PrintKeysAllocated(run->census.count);
  FillBlockKeys(text, run->census.count, run->census.keys);
  const std::int32_t sort_start = ReadRunClock();
  BeginStep(&run->display, "Sorting the blocks");
  SortBlockKeys(run->census.keys, run->census.count, HookOf(&run->display));
  const std::int32_t sort_end = ReadRunClock();
  EndStep(&run->display);
  PrintSortTime(sort_start, sort_end);
}

// The pool file, taken under its lock once the keys are sorted, so that
// another compression in the folder waits only for the walk, the
// container's creation and the reload.
Failure OpenPoolFile(CompressionRun* run) {
  const Failure acquired = AcquirePoolFile(PoolName(*run), AnnounceLockWait, &run->pool);
  if (!Succeeded(acquired)) return acquired;
  PrintWritingPool(PoolName(*run));
  BeginStep(&run->display, "Writing the pool");
  return Ok();
}

// Each distinct block of the sorted keys once, ascending, to the pool file,
// a run of blocks a write.
Failure WalkToPoolFile(CompressionRun* run) {
  PoolWalk walk{run->census.keys, run->census.count};
  const ProgressHook progress = HookOf(&run->display);
  unsigned char blocks[kPoolRunLength];
  while (walk.next < walk.count) {
    ReportProgress(progress, walk.next, walk.count);
    const std::size_t run_length = WalkPoolRun(&walk, blocks);
    const Failure written = WriteToStream(run->pool, blocks, run_length);
    if (!Succeeded(written)) return written;
  }
  run->census.distinct = walk.distinct;
  return Ok();
}

// The census into the pool file, and its counts. The keys are freed before
// the pool is read back. A text of more distinct blocks than a triad can
// name has its pool file written and its counts printed before the
// overflow is reported.
Failure TakeTheCensus(CompressionRun* run, const unsigned char* text) {
  PrintSortingBlocks(run->length, kCompressionOrder);
  if (run->length + 1 < kCompressionOrder)
    return About(Fail(Status::kTextWithoutBlocks, run->length, kCompressionOrder - 1),
                 run->input_name);
  Failure written = FromCodec(StartCensus(run->length, nullptr, &run->census));
  if (Succeeded(written)) {
    SortAsTheProgramDoes(run, text);
    written = OpenPoolFile(run);
  }
  if (Succeeded(written)) written = WalkToPoolFile(run);
  ReleaseCensus(&run->census);
  // Before the walk (the keys denied, the pool file not taken) nothing is
  // written and no count is known.
  if (run->pool == nullptr) return written;
  if (Succeeded(written)) written = FlushStream(run->pool);
  EndStep(&run->display);
  if (!Succeeded(written)) return About(written, PoolName(*run));
  const std::size_t distinct = run->census.distinct;
  PrintCensusCounts(kCompressionOrder, run->length, distinct);
  Failure limit = FromCodec(CheckDistinctBlocks(distinct));
  if (!Succeeded(limit)) {
    // The pool file stays, whole, for the reason line to tell of.
    limit.second_file = PoolName(*run);
    limit.second_length = static_cast<std::int64_t>(distinct * kCompressionOrder);
    return About(limit, run->input_name);
  }
  PrintGain(CensusGain(run->length, distinct));
  PrintBestOrder(kCompressionOrder);  // the one order surveyed
  return Ok();
}

// Reads the pool back through the stream that wrote it and checks that it
// is a pool the container can carry. The container's pool and triads come
// from the file as read back, not from the census's keys, on purpose: the
// pool file is the record the container is made from, so that what the
// container holds is what the file held.
Failure ReloadPool(CompressionRun* run) {
  run->reload = AllocateLargeBuffer(kReloadBufferSize);
  if (run->reload == nullptr) return Fail(Status::kOutOfMemory, kReloadBufferSize);
  Failure loaded = LoadPoolFile(run->pool, run->reload, kReloadBufferSize, &run->pool_length);
  if (Succeeded(loaded) && !IsEncodablePool(run->pool_length))
    loaded = Fail(Status::kPoolFileDamaged, run->pool_length, kCompressionOrder);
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

// Writes the container piece by piece, each piece a piece of the progress
// at a time, so that the pool, one piece of up to 117 MB, shows its
// progress too.
Failure WriteContainerPieces(CompressionRun* run, const unsigned char* text,
                             const ContainerFields& fields) {
  ContainerPieces pieces;
  StartContainerPieces(text, fields, run->reload, &pieces);
  const std::size_t length = ContainerLength(fields);
  std::size_t written = 0;
  for (;;) {
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
    // A block missing from the pool read back is the pool file's fault.
    const Failure piece = FromCodec(NextContainerPiece(&pieces, &bytes, &size));
    if (!Succeeded(piece)) return About(piece, PoolName(*run));
    if (size == 0) return Ok();
    const Failure put = WriteAllShown(&run->container, bytes, size, &run->display, written, length);
    if (!Succeeded(put)) return put;
    written += size;
  }
}

// Only a container that is complete on disk earns the success lines.
Failure WriteAndCommitContainer(CompressionRun* run, const unsigned char* text) {
  const ContainerFields fields =
      ContainerFieldsFor(run->length, run->pool_length / kCompressionOrder);
  BeginStep(&run->display, "Writing the container");
  Failure written = WriteContainerPieces(run, text, fields);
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
