// Worker threads for the library's contexts: a fixed set started once and
// kept, that runs numbered tasks until every one is done. The calling
// thread takes tasks too, so a set of one starts no thread at all.
// A process forked from the one that made a set has none of its threads:
// there the set stands for the calling thread alone.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tesserine {

struct WorkerThreads;

// The most threads a set holds; a request for more gets this many.
inline constexpr unsigned kMostWorkers = 256;

// How many CPUs this process may run on: its affinity mask (as taskset or
// a cpuset sets it), not the machine's count, nor a share of CPU time that
// a quota grants; 1 when the mask can't be read.
unsigned CpusAvailable();

// A set of `count` workers (0: one per CPU available), the caller counted
// among them. nullptr when memory or a thread is denied; nothing is left
// running then.
WorkerThreads* StartWorkerThreads(unsigned count);

// Ends the threads and frees the set; nullptr does nothing. In a process
// forked since the set was made, it only releases the set's memory.
void StopWorkerThreads(WorkerThreads* workers);

// The set itself in the process that made it; nullptr, the calling thread
// alone, in a process forked from it since, whose copy of the set names
// threads that the fork did not copy. One getpid() a call.
WorkerThreads* WorkersOfThisProcess(WorkerThreads* workers);

// The set's size, the calling thread included; 1 for nullptr, which stands
// for the calling thread alone.
unsigned WorkerCount(const WorkerThreads* workers);

// Runs task(context, i) for every i from 0 to tasks - 1, each exactly once,
// on the workers and the calling thread (nullptr: on the calling thread
// alone), and returns when all have ended.
// Tasks are handed out in ascending order as threads come free, so the
// longest should come first. Tasks must not call RunTasks themselves.
using Task = void (*)(void* context, std::size_t index);
void RunTasks(WorkerThreads* workers, std::size_t tasks, Task task, void* context);

// Work is cut into contiguous slices of nearly equal size: `per_worker`
// for each worker (one for the calling thread alone), but none of fewer
// than `fewest` items (one slice at least). `items` is at most 2^32 here,
// so the products below fit.
inline std::int64_t SliceCount(std::int64_t items, std::int64_t fewest,
                               const WorkerThreads* workers, std::int64_t per_worker = 1) {
  const std::int64_t threads = WorkerCount(workers);
  if (threads == 1) return 1;
  const std::int64_t most = std::max<std::int64_t>(1, items / std::max<std::int64_t>(1, fewest));
  return std::min<std::int64_t>(most, per_worker * threads);
}

// Where slice `slice` of `slices` begins; slice `slices` begins at `items`.
inline std::int64_t SliceStart(std::int64_t items, std::int64_t slices, std::int64_t slice) {
  return items * slice / slices;
}

}  // namespace tesserine
