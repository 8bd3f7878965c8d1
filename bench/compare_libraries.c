/* Two builds of the shared library side by side in one process: each is
 * loaded in a namespace of its own (dlmopen), and the same text is
 * compressed and restored by both in turns, A B B A A B ..., so that a
 * shared machine's drift falls on both alike. Prints each one's median and
 * the median of the ratios B/A pair by pair.
 *
 *   tesserine_compare_libraries A.so B.so TEXT ROUNDS [THREADS]
 *
 * Without THREADS: tesserine_compress, then tesserine_decompress (the best
 * of four restores a round). With THREADS: tesserine_decompress_using on a
 * context of that many threads of each build, one restore a round. Both
 * builds' containers must be the same bytes, and their texts the text. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "tesserine.h"

typedef size_t (*BoundCall)(size_t);
typedef tesserine_result (*CompressCall)(const void*, size_t, void*, size_t, size_t*);
typedef tesserine_result (*DecompressCall)(const void*, size_t, void*, size_t, size_t*);
typedef tesserine_decompressor* (*AllocCall)(unsigned);
typedef tesserine_result (*UsingCall)(tesserine_decompressor*, const void*, size_t, void*, size_t,
                                      size_t*);

enum { kMostRounds = 10000 };

struct Build {
  void* handle;
  CompressCall compress;
  DecompressCall decompress;
  UsingCall decompress_using;
  tesserine_decompressor* context;
  double compress_s[kMostRounds];
  double restore_s[kMostRounds];
};

static struct Build builds[2];

static void Stop(const char* what) {
  fprintf(stderr, "tesserine_compare_libraries: %s\n", what);
  exit(1);
}

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int Ascending(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static double Median(double* values, int count) {
  qsort(values, (size_t)count, sizeof *values, Ascending);
  return values[count / 2];
}

static void* Call(void* handle, const char* name) {
  void* call = dlsym(handle, name);
  if (call == NULL) Stop(name);
  return call;
}

static void Load(struct Build* build, const char* path, unsigned threads) {
  build->handle = dlmopen(LM_ID_NEWLM, path, RTLD_NOW | RTLD_LOCAL);
  if (build->handle == NULL) Stop(dlerror());
  build->compress = (CompressCall)Call(build->handle, "tesserine_compress");
  build->decompress = (DecompressCall)Call(build->handle, "tesserine_decompress");
  build->decompress_using = (UsingCall)Call(build->handle, "tesserine_decompress_using");
  if (threads > 0) {
    build->context = ((AllocCall)Call(build->handle, "tesserine_alloc_decompressor"))(threads);
    if (build->context == NULL) Stop("a context could not be made");
  }
}

static unsigned char* ReadText(const char* path, size_t* length) {
  FILE* file = fopen(path, "rb");
  if (file == NULL || fseek(file, 0, SEEK_END) != 0) Stop("the text can't be read");
  const long end = ftell(file);
  if (end < 0 || fseek(file, 0, SEEK_SET) != 0) Stop("the text can't be measured");
  *length = (size_t)end;
  unsigned char* text = malloc(*length + 1);
  if (text == NULL || fread(text, 1, *length, file) != *length) Stop("the text can't be read");
  fclose(file);
  return text;
}

/* One round of one build: its compression into `container`, then its
 * restores into `restored`, each checked. */
static void RunRound(struct Build* build, int round, const unsigned char* text, size_t length,
                     unsigned char* container, size_t capacity, size_t expected_size,
                     unsigned char* restored) {
  size_t size = 0;
  double start = Now();
  if (build->context == NULL) {
    if (build->compress(text, length, container, capacity, &size) != TESSERINE_SUCCESS ||
        size != expected_size)
      Stop("a compression failed");
    build->compress_s[round] = Now() - start;
  }
  double best = 1e30;
  for (int i = 0; i < (build->context == NULL ? 4 : 1); ++i) {
    size_t restored_size = 0;
    start = Now();
    const tesserine_result result =
        build->context == NULL
            ? build->decompress(container, expected_size, restored, length, &restored_size)
            : build->decompress_using(build->context, container, expected_size, restored, length,
                                      &restored_size);
    const double seconds = Now() - start;
    if (result != TESSERINE_SUCCESS || restored_size != length) Stop("a restore failed");
    if (seconds < best) best = seconds;
  }
  build->restore_s[round] = best;
}

static void Report(const char* what, double* a, double* b, int rounds) {
  static double ratios[kMostRounds];
  for (int r = 0; r < rounds; ++r) ratios[r] = b[r] / a[r];
  const double ratio = Median(ratios, rounds);
  printf("%-10s median ms: A %.3f, B %.3f; B/A pair by pair, median %.4f\n", what,
         Median(a, rounds) * 1e3, Median(b, rounds) * 1e3, ratio);
}

int main(int argc, char** argv) {
  if (argc < 5 || argc > 6) Stop("usage: A.so B.so TEXT ROUNDS [THREADS]");
  const int rounds = atoi(argv[4]);
  if (rounds < 1 || rounds > kMostRounds) Stop("ROUNDS is 1 to 10000");
  const unsigned threads = argc == 6 ? (unsigned)atoi(argv[5]) : 0;
  Load(&builds[0], argv[1], threads);
  Load(&builds[1], argv[2], threads);
  size_t length = 0;
  unsigned char* text = ReadText(argv[3], &length);
  const size_t capacity = ((BoundCall)Call(builds[0].handle, "tesserine_compress_bound"))(length);
  unsigned char* container = malloc(capacity + 1);
  unsigned char* reference = malloc(capacity + 1);
  unsigned char* restored = malloc(length + 1);
  size_t size = 0;
  if (container == NULL || reference == NULL || restored == NULL) Stop("memory was denied");
  if (builds[0].compress(text, length, reference, capacity, &size) != TESSERINE_SUCCESS)
    Stop("A refuses the text");
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      const int which = round % 2 == 0 ? turn : 1 - turn;  /* A B, then B A */
      memcpy(container, reference, size);
      RunRound(&builds[which], round, text, length, container, capacity, size, restored);
      if (memcmp(restored, text, length) != 0) Stop("a restore gave another text");
      if (builds[which].context == NULL && memcmp(container, reference, size) != 0)
        Stop("the two builds make other containers");
    }
  }
  printf("%s, %zu bytes, %d rounds%s\n", argv[3], length, rounds,
         threads > 0 ? ", contexts" : ", one-call functions");
  if (threads == 0) Report("compress", builds[0].compress_s, builds[1].compress_s, rounds);
  Report(threads == 0 ? "restore" : "restore on", builds[0].restore_s, builds[1].restore_s,
         rounds);
  return 0;
}
