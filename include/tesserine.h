/* libtesserine: the .QQ container, made and restored in memory.
 *
 * A container holds a text as a sorted pool of its distinct 7-byte blocks
 * and one 3-byte index per whole block; restoring is one fixed-size copy
 * per index. These calls make exactly the container that the tesserine
 * program writes for a text (without its pool file: the pool is inside the
 * container; the program compresses no text shorter than 6 bytes, and
 * restores those made here) and restore any container of order 1 to 255.
 *
 * Every call works on the caller's buffers only and never reads or writes
 * outside them; the input and output buffers of one call may not overlap.
 * The one-call functions (tesserine_compress, tesserine_decompress,
 * tesserine_decompress_range) run on the calling thread alone, allocate
 * their working memory themselves and free it before they return; they
 * keep no state, so any number of threads may call them at once on
 * buffers of their own. The contexts
 * (tesserine_compressor, tesserine_decompressor) keep a set of worker
 * threads, and the compressor its working memory, from one call to the
 * next, and spread each call over them; they make the same bytes as the
 * one-call functions for every thread count.
 *
 * The format's limits, which every call keeps, each named below:
 * - a text has at most 402,653,184 bytes (384 MiB,
 *   TESSERINE_MAX_TEXT_SIZE): the largest text size a container may
 *   announce;
 * - a text has at most 16,777,216 distinct blocks
 *   (TESSERINE_MAX_POOL_ENTRIES): the entries that a 3-byte index can
 *   name;
 * - a container starts with 279 bytes (TESSERINE_PREFIX_LENGTH), a
 *   270-byte header and 9 bytes of fields, from which every length of the
 *   container follows.
 * A text of any length from 0 bytes to the limit is compressed; one
 * shorter than a block (7 bytes) has an empty pool, and its bytes are kept
 * as they are.
 *
 * Usable from C99 and C++. The reference for each call is its man page,
 * tesserine_compress(3) and the others named in tesserine(3). */
#ifndef TESSERINE_H
#define TESSERINE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The release this header comes with; tesserine_version_string and
 * tesserine_version_number tell the library's. */
#define TESSERINE_VERSION_MAJOR 0
#define TESSERINE_VERSION_MINOR 4
#define TESSERINE_VERSION_PATCH 0
#define TESSERINE_VERSION_STRING "0.4.0"
/* The version as one number, major * 10000 + minor * 100 + patch (400 for
 * 0.4.0; the minor and the patch stay below 100), larger for every later
 * release, for tests such as #if TESSERINE_VERSION_NUMBER >= 400. */
#define TESSERINE_VERSION_NUMBER                                      \
  (TESSERINE_VERSION_MAJOR * 10000 + TESSERINE_VERSION_MINOR * 100 + \
   TESSERINE_VERSION_PATCH)

/* The bytes every container starts with, its 270-byte header and 9 bytes
 * of fields: tesserine_read_fields needs these alone, and the smallest
 * container (of an empty text) is this long. */
#define TESSERINE_PREFIX_LENGTH 279
/* The longest text, in bytes (384 MiB): the largest text size a container
 * may announce. Every length from 0 to it is compressed. */
#define TESSERINE_MAX_TEXT_SIZE 402653184
/* The most distinct blocks a text may have, and the most entries a pool
 * may hold: those a 3-byte index can name. */
#define TESSERINE_MAX_POOL_ENTRIES 16777216

#if defined(TESSERINE_BUILDING_LIBRARY) && defined(__GNUC__)
#define TESSERINE_API __attribute__((visibility("default")))
#else
#define TESSERINE_API
#endif

/* The outcome of a call. Every value but TESSERINE_SUCCESS is a failure,
 * after which the output buffer's contents are unspecified, except where
 * a value below says that nothing was written. Each value is written out
 * and never changes: a program may store or compare the numbers, a result
 * added later takes the next free one, and a retired one keeps its
 * number, never to be given to another. */
typedef enum tesserine_result {
  TESSERINE_SUCCESS = 0,
  /* A pointer argument that must not be null was null. */
  TESSERINE_ERROR_NULL_ARGUMENT = 1,
  /* Retired: no call returns it, since every length from 0 up is
   * compressed. The value 2 stays reserved for it. */
  TESSERINE_ERROR_TEXT_TOO_SHORT = 2,
  /* The text has more than 402,653,184 bytes (384 MiB). */
  TESSERINE_ERROR_TEXT_TOO_LARGE = 3,
  /* The text has more than 16,777,216 distinct blocks: a 3-byte index
   * can't name them all. */
  TESSERINE_ERROR_TOO_MANY_BLOCKS = 4,
  /* The output buffer is too small for the result; nothing was written,
   * and the call's size out-parameter holds the capacity that would do. */
  TESSERINE_ERROR_CAPACITY_TOO_SMALL = 5,
  /* The working memory was denied. */
  TESSERINE_ERROR_OUT_OF_MEMORY = 6,
  /* The container has fewer than the 279 bytes of its header and fields. */
  TESSERINE_ERROR_CONTAINER_TOO_SHORT = 7,
  /* The order field is 0. */
  TESSERINE_ERROR_BAD_ORDER = 8,
  /* The text size field is negative or above 402,653,184. */
  TESSERINE_ERROR_BAD_TEXT_SIZE = 9,
  /* The pool length field is negative or not a whole number of blocks. */
  TESSERINE_ERROR_BAD_POOL_LENGTH = 10,
  /* The pool holds more blocks than a 3-byte index can name. */
  TESSERINE_ERROR_POOL_TOO_LONG = 11,
  /* The container ends before the bytes its fields announce. */
  TESSERINE_ERROR_CONTAINER_TRUNCATED = 12,
  /* The container goes on past the bytes its fields announce. */
  TESSERINE_ERROR_CONTAINER_TOO_LONG = 13,
  /* An index names a block past the end of the pool. */
  TESSERINE_ERROR_INDEX_OUT_OF_RANGE = 14,
  /* The container buffer and the text buffer overlap; nothing was
   * written. */
  TESSERINE_ERROR_BUFFERS_OVERLAP = 15,
  /* A failure that the library's calls never meet: a fault of the
   * library, to be reported. */
  TESSERINE_ERROR_INTERNAL = 16,
  /* The byte range asked of a text does not lie inside it: its offset is
   * past the text's end, or its length runs past it. Nothing was
   * written. */
  TESSERINE_ERROR_RANGE_OUTSIDE_TEXT = 17
} tesserine_result;

/* A static English text for `result`, which may be any integer; a value
 * that is no tesserine_result gives a text that says so. Never null. */
TESSERINE_API const char* tesserine_result_message(int result);

/* The largest container a text of `text_size` bytes can give, for every
 * size from 0 to 402,653,184; 0 above it. A capacity of this size never
 * fails with TESSERINE_ERROR_CAPACITY_TOO_SMALL. */
TESSERINE_API size_t tesserine_compress_bound(size_t text_size);

/* Writes the container of the `text_size` bytes at `text` into `container`
 * (`capacity` bytes) and its length into `*container_size`, also when the
 * capacity is too small: the same bytes as the tesserine program writes for
 * that text (the program itself compresses texts from 6 bytes on, and
 * restores the shorter ones made here). `text` may be NULL when
 * `text_size` is 0. Working memory: 8 bytes per byte of text for the sorted
 * blocks, and from 65,536 blocks on 256 KiB for counting them and up to
 * about 2 MiB of bucket lists, freed before the call returns; the pool is
 * built in `container` itself. */
TESSERINE_API tesserine_result tesserine_compress(const void* text, size_t text_size,
                                                  void* container, size_t capacity,
                                                  size_t* container_size);

/* The fields of a container, as tesserine_read_fields finds them, and the
 * container's length that follows from them. The caller allocates it; its
 * layout is the same in every release of this soname. */
typedef struct tesserine_fields {
  unsigned order;        /* bytes per block, 1 to 255 */
  size_t text_size;      /* the restored text's length */
  size_t pool_length;    /* bytes of the pool of distinct blocks */
  size_t container_size; /* the container's whole length: 279 + pool_length
                          * + 3 * (text_size / order) + text_size % order */
} tesserine_fields;

/* Reads and checks the fields from the first 279 bytes of a container, of
 * which `size` bytes are at `container` (279 are enough), without
 * restoring it: a caller sizes its text buffer from fields->text_size, and
 * a caller reading a stream knows from fields->container_size how many
 * bytes the whole container has. Whether the container has exactly that
 * length is tesserine_decompress's check. */
TESSERINE_API tesserine_result tesserine_read_fields(const void* container, size_t size,
                                                     tesserine_fields* fields);

/* Restores the `size`-byte container at `container` into `text`
 * (`capacity` bytes; the text's own length is enough) and writes the
 * text's length into `*text_size`, also when the capacity is too small.
 * Nothing past the text is written. `text` may be NULL when `capacity` is
 * 0: an empty text is restored into it, and any other is refused with
 * TESSERINE_ERROR_CAPACITY_TOO_SMALL and its length, as for any buffer
 * too small. Every field, the container's length and every index are
 * checked before the copies that depend on them. The container is read
 * where it lies: no working memory, and no slack is needed after it. */
TESSERINE_API tesserine_result tesserine_decompress(const void* container, size_t size,
                                                    void* text, size_t capacity,
                                                    size_t* text_size);

/* Restores bytes `offset` to `offset + length - 1` of the text that the
 * `size`-byte container at `container` holds into `out` (`capacity`
 * bytes; `length` is enough): the bytes tesserine_decompress puts there.
 * Nothing at or past `out + length` is written. Its time grows with
 * `length`, not with the text: byte x of the text lies in whole block
 * x / R of the container's order R (7 in the containers the library
 * makes), whose index stands at a known place, so the call reads the
 * fields, the indexes of the blocks the range touches, the pool entries
 * they name and, where the range reaches them, the literal bytes at the
 * end, and nothing else. Checked in this order before a byte is written:
 * the fields, as tesserine_read_fields checks them; `size` against the
 * container's whole length; the range inside the text (offset <= text
 * size, length <= text size - offset, so that offset + length can't
 * overflow); `capacity` against `length`. Every index the range covers is
 * checked before its copy; an index outside it is not read, so damage
 * there does not fail the call. After TESSERINE_ERROR_INDEX_OUT_OF_RANGE
 * the `length` bytes of `out` are unspecified; after any other failure
 * nothing was written. `length` 0 at any offset up to the text's length
 * succeeds and writes nothing; `out` may be NULL when `capacity` is 0.
 * Since 0.4 (version node TESSERINE_0.4). */
TESSERINE_API tesserine_result tesserine_decompress_range(const void* container, size_t size,
                                                          size_t offset, size_t length,
                                                          void* out, size_t capacity);

/* Contexts.
 *
 * A context holds `threads` worker threads, the calling thread counted
 * among them: 1 starts none, and 0 means one per CPU the process may run
 * on (its affinity mask when the context is made, not the machine's
 * count); more than 256 are taken as 256. The workers sleep between calls.
 * A call cuts its work into contiguous slices (a few per worker, handed
 * out as threads come free; fewer for a small text), and returns when all
 * are done, with the same bytes and the
 * same result as the one-call function for any thread count: a damaged
 * container is refused whatever the count.
 *
 * A context is used by one thread at a time: two threads that call with
 * one context at once must take turns themselves. Different contexts are
 * independent. tesserine_alloc_* return NULL when memory or a thread is
 * denied; tesserine_free_* end the threads and free all that the context
 * holds, and do nothing with NULL. A NULL context given to a call gives
 * TESSERINE_ERROR_NULL_ARGUMENT. */
typedef struct tesserine_decompressor tesserine_decompressor;
typedef struct tesserine_compressor tesserine_compressor;

/* A decompressor with `threads` workers, counted as above, or NULL when
 * memory or a thread is denied, with nothing left behind. Any thread may
 * make one, and it may then be used from any thread, one at a time. */
TESSERINE_API tesserine_decompressor* tesserine_alloc_decompressor(unsigned threads);

/* tesserine_decompress on the context's workers, each writing its own part
 * of `text`. Working memory: none beyond the threads' stacks. */
TESSERINE_API tesserine_result tesserine_decompress_using(tesserine_decompressor* decompressor,
                                                          const void* container, size_t size,
                                                          void* text, size_t capacity,
                                                          size_t* text_size);

/* tesserine_decompress_range on the context's workers: a long range is
 * cut into slices as tesserine_decompress_using cuts a text, a short one
 * (fewer than 32,768 whole blocks) is restored on the calling thread
 * alone. The same bytes and the same result for every thread count.
 * Since 0.4 (version node TESSERINE_0.4). */
TESSERINE_API tesserine_result tesserine_decompress_range_using(
    tesserine_decompressor* decompressor, const void* container, size_t size, size_t offset,
    size_t length, void* out, size_t capacity);

/* Ends the decompressor's threads and frees all it holds; does nothing
 * with NULL. No call with it may be running on another thread, and it is
 * not to be used again. */
TESSERINE_API void tesserine_free_decompressor(tesserine_decompressor* decompressor);

/* A compressor with `threads` workers, counted as above, or NULL when
 * memory or a thread is denied, with nothing left behind. It holds no
 * sorting memory yet: its calls take what their texts need. Any thread may
 * make one, and it may then be used from any thread, one at a time. */
TESSERINE_API tesserine_compressor* tesserine_alloc_compressor(unsigned threads);

/* tesserine_compress on the context's workers: the blocks sorted by a
 * parallel radix sort, then the pool and the indexes written by slices.
 * Working memory: 8 bytes per byte of the longest text compressed so far,
 * kept by the context until it is freed, and during a call 256 KiB per
 * worker and up to about 2 MiB of bucket lists. */
TESSERINE_API tesserine_result tesserine_compress_using(tesserine_compressor* compressor,
                                                        const void* text, size_t text_size,
                                                        void* container, size_t capacity,
                                                        size_t* container_size);

/* Ends the compressor's threads and frees all it holds, its sorting
 * memory too; does nothing with NULL. No call with it may be running on
 * another thread, and it is not to be used again. */
TESSERINE_API void tesserine_free_compressor(tesserine_compressor* compressor);

/* The library's version, as TESSERINE_VERSION_STRING was when it was
 * built: a static text, never null. */
TESSERINE_API const char* tesserine_version_string(void);

/* The library's version as one number, TESSERINE_VERSION_NUMBER as it was
 * when the library was built. A program compares it at run time with the
 * TESSERINE_VERSION_NUMBER it was compiled with to learn which release it
 * runs with: any release of the same soname that has every call it uses
 * loads, a later one or an earlier one. */
TESSERINE_API unsigned tesserine_version_number(void);

#ifdef __cplusplus
}
#endif

#endif /* TESSERINE_H */
