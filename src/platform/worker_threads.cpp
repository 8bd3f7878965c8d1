#include "platform/worker_threads.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>

namespace tesserine {

// One round of RunTasks is a batch: the body that runs its tasks and the cursor
// from which threads take task numbers. `round` tells the sleeping threads
// that a new batch is there; `busy` counts the threads still inside it.
// `maker` is the process that started the threads, set before the first
// of them starts and never changed.
struct WorkerThreads {
  unsigned count = 1;
  pid_t maker = 0;
  pthread_t threads[kMostWorkers];
  unsigned started = 0;

  std::mutex mutex;
  std::condition_variable wake;     // a new round, or the end
  std::condition_variable settled;  // the last thread left the round
  std::uint64_t round = 0;
  unsigned busy = 0;
  bool stopping = false;

  TaskRunner run = nullptr;
  const void* body = nullptr;
  std::size_t tasks = 0;
  std::atomic<std::size_t> next{0};
};

namespace {

// Takes task numbers until none is left.
void DrainTasks(WorkerThreads* workers) {
  for (;;) {
    const std::size_t index = workers->next.fetch_add(1, std::memory_order_relaxed);
    if (index >= workers->tasks) return;
    workers->run(workers->body, index);
  }
}

void* WorkerLoop(void* argument) {
  auto* workers = static_cast<WorkerThreads*>(argument);
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(workers->mutex);
      workers->wake.wait(lock, [&] { return workers->stopping || workers->round != seen; });
      if (workers->stopping) return nullptr;
      seen = workers->round;
    }
    DrainTasks(workers);
    std::lock_guard<std::mutex> lock(workers->mutex);
    if (--workers->busy == 0) workers->settled.notify_one();
  }
}

}  // namespace

unsigned CpusAvailable() {
  // A mask sized for the machine: the kernel refuses one smaller than its
  // own (EINVAL), so the size doubles from the fixed cpu_set_t's 1,024 on.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* mask = CPU_ALLOC(cpus);
    if (mask == nullptr) return 1;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, mask);
    const int got = sched_getaffinity(0, size, mask);
    const int counted = got == 0 ? CPU_COUNT_S(size, mask) : 0;
    CPU_FREE(mask);
    if (got == 0) return counted > 0 ? static_cast<unsigned>(counted) : 1;
    if (errno != EINVAL) return 1;
  }
  return 1;
}

WorkerThreads* StartWorkerThreads(unsigned count) {
  if (count == 0) count = CpusAvailable();
  count = std::min(count, kMostWorkers);
  auto* workers = new (std::nothrow) WorkerThreads;
  if (workers == nullptr) return nullptr;
  workers->count = count;
  workers->maker = getpid();
  // pthread_create rather than std::thread: a thread the system refuses is
  // then a result to return, not an exception.
  for (unsigned t = 1; t < count; ++t) {
    if (pthread_create(&workers->threads[workers->started], nullptr, WorkerLoop, workers) != 0) {
      StopWorkerThreads(workers);
      return nullptr;
    }
    ++workers->started;
  }
  return workers;
}

namespace {

// A forked child's copy of a set: its threads were not copied, so there is
// none to wake or join, and the mutex and condition variables are copies of
// the parent's at the moment of the fork, possibly locked by a thread the
// child lacks, or with the parent's sleeping threads counted as their
// waiters (glibc's pthread_cond_destroy would then wait for them forever).
// Destroying either is undefined, so the storage is given back without
// running the destructors, which C++ allows when nothing depends on what
// they would do: none of these objects holds anything outside its own
// bytes, so nothing is left behind; glibc takes back, in the child, the
// stacks of the threads that the fork did not copy.
void ReleaseForkedCopy(WorkerThreads* workers) {
  ::operator delete(static_cast<void*>(workers));
}

}  // namespace

void StopWorkerThreads(WorkerThreads* workers) {
  if (workers == nullptr) return;
  if (workers->maker != getpid()) {
    ReleaseForkedCopy(workers);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(workers->mutex);
    workers->stopping = true;
  }
  workers->wake.notify_all();
  for (unsigned t = 0; t < workers->started; ++t) pthread_join(workers->threads[t], nullptr);
  delete workers;
}

WorkerThreads* WorkersOfThisProcess(WorkerThreads* workers) {
  if (workers == nullptr || workers->maker != getpid()) return nullptr;
  return workers;
}

unsigned WorkerCount(const WorkerThreads* workers) {
  return workers == nullptr ? 1 : workers->count;
}

void RunTasks(WorkerThreads* workers, std::size_t tasks, TaskRunner run, const void* body) {
  // One task, or no thread to share it with: no hand-over at all.
  if (tasks <= 1 || workers == nullptr || workers->started == 0) {
    for (std::size_t i = 0; i < tasks; ++i) run(body, i);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(workers->mutex);
    workers->run = run;
    workers->body = body;
    workers->tasks = tasks;
    workers->next.store(0, std::memory_order_relaxed);
    workers->busy = workers->started;
    ++workers->round;
  }
  workers->wake.notify_all();
  DrainTasks(workers);
  // Every thread must leave the round before the next one may reset the
  // cursor; the mutex hands their writes to the caller.
  std::unique_lock<std::mutex> lock(workers->mutex);
  workers->settled.wait(lock, [&] { return workers->busy == 0; });
}

}  // namespace tesserine
