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

// The type-erased form of ForEachTask below, which alone calls it: runs
// run(body, i) for every i from 0 to tasks - 1.
using TaskRunner = void (*)(const void* body, std::size_t index);
void RunTasks(WorkerThreads* workers, std::size_t tasks, TaskRunner run, const void* body);

// Calls body(i) for every i from 0 to tasks - 1, each exactly once, on the
// workers and the calling thread (nullptr: on the calling thread alone),
// and returns when all have ended. Tasks are handed out in ascending order
// as threads come free, so the longest should come first. `body` is called
// from several threads at once: each call writes only what its index owns.
// A task must not hand out tasks itself.
template <typename Body>
void ForEachTask(WorkerThreads* workers, std::size_t tasks, const Body& body) {
  const TaskRunner run = [](const void* erased, std::size_t index) {
    (*static_cast<const Body*>(erased))(index);
  };
  RunTasks(workers, tasks, run, &body);
}

// How many contiguous slices of nearly equal size `items` are cut into:
// `per_worker` for each worker (one for the calling thread alone), but
// none of fewer than `fewest` items, and one slice at least. Each unit
// names its own `fewest` in its tuning block.
inline std::size_t SliceCount(std::size_t items, std::size_t fewest, const WorkerThreads* workers,
                              std::size_t per_worker = 1) {
  const std::size_t threads = WorkerCount(workers);
  if (threads == 1) return 1;
  const std::size_t most = std::max<std::size_t>(1, items / std::max<std::size_t>(1, fewest));
  return std::min(most, per_worker * threads);
}

// One slice of `items`: its number and its items first .. end - 1.
struct Slice {
  std::size_t index;
  std::size_t first;
  std::size_t end;
};

// Where slice `slice` of `slices` begins; slice `slices` begins at `items`.
// `items` is at most 2^32, so the product fits.
inline std::size_t SliceStart(std::size_t items, std::size_t slices, std::size_t slice) {
  return items * slice / slices;
}

// Cuts `items` into `slices` contiguous slices of nearly equal size, in
// order, and calls body(slice) for each as ForEachTask does.
template <typename Body>
void ForEachSlice(WorkerThreads* workers, std::size_t items, std::size_t slices,
                  const Body& body) {
  ForEachTask(workers, slices, [&](std::size_t index) {
    body(Slice{index, SliceStart(items, slices, index), SliceStart(items, slices, index + 1)});
  });
}

}  // namespace tesserine
