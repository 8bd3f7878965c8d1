#include "compressor/compress.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "compressor/block_sort.h"
#include "compressor/census.h"
#include "compressor/encoder.h"
#include "formats/checked_io.h"
#include "formats/container.h"
#include "formats/large_buffer.h"
#include "formats/pool_file.h"
#include "frontend/failure_report.h"
#include "frontend/run_clock.h"
#include "frontend/timing_report.h"

namespace tesserine {
namespace {

// Triads are encoded into a buffer of this many blocks and written a
// buffer at a time.
constexpr std::int64_t kTriadChunkBlocks = 16384;

// What the encoder holds; released the same way on every exit.
struct EncoderRun {
  char pool_name[kPoolFileNameSize] = {};
  const char* container_name = nullptr;  // the caller's
  OutputFile container;
  std::FILE* pool = nullptr;  // locked from the census until the pool is read back
  unsigned char* reload = nullptr;
};

void Release(EncoderRun* run) {
  DiscardOutput(&run->container);
  ReleasePoolFile(run->pool);
  run->pool = nullptr;
  std::free(run->reload);
}

int FailRun(EncoderRun* run, const Failure& failure) {
  const int status = ReportFailure(failure, run->pool_name, run->container_name);
  Release(run);
  return status;
}

char* ContainerNameFor(const char* input_name) {
  const std::size_t length = std::strlen(input_name);
  char* name = static_cast<char*>(std::malloc(length + 4));
  if (name == nullptr) return nullptr;
  std::memcpy(name, input_name, length);
  std::memcpy(name + length, ".QQ", 4);
  return name;
}

// The triads of every whole block, a chunk at a time, then the literals.
Failure WriteTriadsAndLiterals(OutputFile* container, const unsigned char* text,
                               const ContainerFields& fields, const unsigned char* pool) {
  const auto entries = static_cast<std::int32_t>(PoolEntries(fields));
  const std::int64_t blocks = TriadCount(fields);
  unsigned char chunk[kTriadChunkBlocks * kTriadLength];
  for (std::int64_t first = 0; first < blocks; first += kTriadChunkBlocks) {
    const std::int64_t count = std::min(kTriadChunkBlocks, blocks - first);
    Failure step = EncodeTriads(text, first, count, fields.order, pool, entries, chunk);
    if (Succeeded(step)) step = WriteAll(container, chunk, static_cast<std::size_t>(count) * kTriadLength);
    if (!Succeeded(step)) return step;
  }
  const std::int64_t literals = LiteralCount(fields);
  return WriteAll(container, text + (fields.original_size - literals),
                  static_cast<std::size_t>(literals));
}

// Reads the pool file of the best order back, through the stream the
// census wrote it with, and checks that it is a pool the container can
// carry.
Failure ReloadPool(EncoderRun* run, std::int32_t order, std::int64_t* pool_length) {
  run->reload = AllocateLargeBuffer(kReloadBufferSize);
  if (run->reload == nullptr) return Fail(Status::kOutOfMemory);
  const Failure step = LoadPoolFile(run->pool, pool_length, run->reload);
  // A pool file that ends before its measured length was cut under us.
  if (step.status == Status::kReadFailed && step.error == 0)
    return Fail(Status::kPoolFileCutShort, step.found, step.limit);
  if (!Succeeded(step)) return step;
  return CheckPoolForOrder(*pool_length, order);
}

}  // namespace

int RunEncoder(const CensusResult& census, const unsigned char* text, const char* container_name,
               const InputAccess& input_access) {
  const std::int32_t dump_start = ReadRunClock();
  EncoderRun run;
  run.pool = census.pool;
  FormPoolFileName(census.best_order, run.pool_name);
  run.container_name = container_name;
  std::printf("\nCreating %s ...\n", run.container_name);
  Failure step = CreateOutputBeside(run.container_name, input_access, &run.container);
  if (Succeeded(step))
    step = WriteAll(&run.container, kContainerHeader.data(), kContainerHeader.size());
  std::int64_t pool_length = 0;
  if (Succeeded(step)) step = ReloadPool(&run, census.best_order, &pool_length);
  if (!Succeeded(step)) return FailRun(&run, step);
  ReleasePoolFile(run.pool);  // the pool is in memory: the next run may have the file
  run.pool = nullptr;

  const ContainerFields fields{census.best_order, census.length,
                               static_cast<std::int32_t>(pool_length)};
  unsigned char field_bytes[kFieldsLength];
  EncodeContainerFields(fields, field_bytes);
  step = WriteAll(&run.container, field_bytes, sizeof field_bytes);
  if (Succeeded(step))
    step = WriteAll(&run.container, run.reload, static_cast<std::size_t>(pool_length));
  if (Succeeded(step)) step = WriteTriadsAndLiterals(&run.container, text, fields, run.reload);
  const std::int32_t dump_end = ReadRunClock();  // every byte handed to the stream
  // Only a container that is complete on disk earns the success lines.
  if (Succeeded(step)) step = CommitOutput(&run.container);
  if (!Succeeded(step)) return FailRun(&run, step);

  PrintDumpTimes(dump_start, dump_end);
  Release(&run);
  return kCompressedStatus;
}

int Compress(std::FILE* input, unsigned char* text, const char* input_name,
             const InputAccess& input_access) {
  char pool_name[kPoolFileNameSize];
  FormPoolFileName(kCompressionOrder, pool_name);
  CensusResult census;
  Failure step = LoadCensusText(input, text, &census);
  if (!Succeeded(step)) return ReportFailure(step, input_name, pool_name);
  char* container_name = ContainerNameFor(input_name);
  if (container_name == nullptr) return ReportFailure(Fail(Status::kNameCopyDenied), input_name, "");

  int status;
  // The container's place is checked before the long sort, which a
  // container that can't be written would waste.
  step = CheckOutputReplaceable(container_name);
  if (!Succeeded(step)) {
    status = ReportFailure(step, input_name, container_name);
  } else if (step = SurveyCensusOrders(text, &census); !Succeeded(step)) {
    ReleasePoolFile(census.pool);
    status = ReportFailure(step, input_name, pool_name);
  } else {
    status = RunEncoder(census, text, container_name, input_access);
  }
  std::free(container_name);
  return status;
}

std::int64_t ContainerCapacity(std::int32_t length) {
  const std::int64_t blocks = BlockCount(length, kCompressionOrder);
  if (blocks < 0) return 0;
  return std::int64_t{kPoolOffset} + blocks * kCompressionOrder +
         std::int64_t{kTriadLength} * (length / kCompressionOrder) + length % kCompressionOrder;
}

Failure CompressInMemory(const unsigned char* text, std::int32_t length, unsigned char* container,
                         std::int64_t capacity, std::int64_t* container_length) {
  const std::int32_t order = kCompressionOrder;
  const std::int64_t count = BlockCount(length, order);
  if (count < 0 || length > kMaxOriginalSize) return Fail(Status::kOutOfMemory);
  if (capacity < ContainerCapacity(length))
    return Fail(Status::kContainerTooLarge, ContainerCapacity(length), capacity);
  auto* keys = static_cast<std::uint64_t*>(
      std::malloc(static_cast<std::size_t>(count == 0 ? 1 : count) * sizeof(std::uint64_t)));
  if (keys == nullptr) return Fail(Status::kOutOfMemory);
  Patternlen = order;  // the shared order that CompareBlocks and the pointer sort read
  FillBlockKeys(text, count, order, keys);
  SortBlockKeys(keys, count, order);

  // The pool goes straight into its place in the container.
  unsigned char* pool = container + kPoolOffset;
  unsigned char* pool_end = pool;
  std::int64_t distinct = 0;
  WalkDistinctKeys(
      keys, count, order,
      [&pool_end](const unsigned char* block) {
        std::memcpy(pool_end, block, static_cast<std::size_t>(order));
        pool_end += order;
        return Succeed();
      },
      &distinct);
  std::free(keys);
  if (distinct > kMaxPoolEntries) return Fail(Status::kTooManyBlocks, distinct, kMaxPoolEntries);

  const ContainerFields fields{order, length, static_cast<std::int32_t>(distinct * order)};
  std::memcpy(container, kContainerHeader.data(), kHeaderLength);
  EncodeContainerFields(fields, container + kOrderOffset);
  unsigned char* triads = pool_end;
  const Failure step = EncodeTriads(text, 0, TriadCount(fields), order, pool,
                                    static_cast<std::int32_t>(distinct), triads);
  if (!Succeeded(step)) return step;
  const std::int64_t literals = LiteralCount(fields);
  std::memcpy(triads + kTriadLength * static_cast<std::size_t>(TriadCount(fields)),
              text + (length - literals),
              static_cast<std::size_t>(literals));
  *container_length = ContainerLength(fields);
  return Succeed();
}

}  // namespace tesserine
