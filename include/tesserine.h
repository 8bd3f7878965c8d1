/* libtesserine: the .QQ container, made and restored in memory.
 *
 * A container holds a text as a sorted pool of its distinct 7-byte blocks
 * and one 3-byte index per whole block; restoring is one fixed-size copy
 * per index. These calls make exactly the container that the tesserine
 * program writes for a text (without its pool file: the pool is inside the
 * container) and restore any container of order 1 to 255.
 *
 * Every call works on the caller's buffers only, never reads or writes
 * outside them, allocates its working memory itself and frees it before it
 * returns. No call keeps state between calls, so any number of threads may
 * call them at once on buffers of their own.
 *
 * Usable from C99 and C++. */
#ifndef TESSERINE_H
#define TESSERINE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TESSERINE_VERSION_MAJOR 0
#define TESSERINE_VERSION_MINOR 2
#define TESSERINE_VERSION_PATCH 0
#define TESSERINE_VERSION_STRING "0.2.0"

#if defined(TESSERINE_BUILDING_LIBRARY) && defined(__GNUC__)
#define TESSERINE_API __attribute__((visibility("default")))
#else
#define TESSERINE_API
#endif

/* The outcome of a call. Every value but TESSERINE_SUCCESS is a failure,
 * after which the output buffer's contents are unspecified. */
typedef enum tesserine_result {
  TESSERINE_SUCCESS = 0,
  /* A pointer argument that must not be null was null. */
  TESSERINE_ERROR_NULL_ARGUMENT,
  /* The text has fewer than 6 bytes, the shortest the format takes. */
  TESSERINE_ERROR_TEXT_TOO_SHORT,
  /* The text has more than 402,653,184 bytes (384 MiB). */
  TESSERINE_ERROR_TEXT_TOO_LARGE,
  /* The text has more than 16,777,216 distinct blocks: a 3-byte index
   * can't name them all. */
  TESSERINE_ERROR_TOO_MANY_BLOCKS,
  /* The output buffer is too small for the result; nothing was written. */
  TESSERINE_ERROR_CAPACITY_TOO_SMALL,
  /* The working memory was denied. */
  TESSERINE_ERROR_OUT_OF_MEMORY,
  /* The container has fewer than the 279 bytes of its header and fields. */
  TESSERINE_ERROR_CONTAINER_TOO_SHORT,
  /* The order field is 0. */
  TESSERINE_ERROR_BAD_ORDER,
  /* The text size field is negative or above 402,653,184. */
  TESSERINE_ERROR_BAD_TEXT_SIZE,
  /* The pool length field is negative or not a whole number of blocks. */
  TESSERINE_ERROR_BAD_POOL_LENGTH,
  /* The pool holds more blocks than a 3-byte index can name. */
  TESSERINE_ERROR_POOL_TOO_LONG,
  /* The container ends before the bytes its fields announce. */
  TESSERINE_ERROR_CONTAINER_TRUNCATED,
  /* The container goes on past the bytes its fields announce. */
  TESSERINE_ERROR_CONTAINER_TOO_LONG,
  /* An index names a block past the end of the pool. */
  TESSERINE_ERROR_INDEX_OUT_OF_RANGE
} tesserine_result;

/* A static English text for `result`; an unknown value gives a text that
 * says so. Never null. */
TESSERINE_API const char* tesserine_result_message(tesserine_result result);

/* The largest container a text of `text_size` bytes can give; 0 above the
 * longest text the format takes. A capacity of this size never fails with
 * TESSERINE_ERROR_CAPACITY_TOO_SMALL. */
TESSERINE_API size_t tesserine_compress_bound(size_t text_size);

/* Writes the container of the `text_size` bytes at `text` into `container`
 * (`capacity` bytes) and its length into `*container_size`: the same bytes
 * as the tesserine program writes for that text. Working memory: 8 bytes
 * per byte of text for the sorted blocks, then 7 per distinct block for the
 * pool, freed before the call returns. */
TESSERINE_API tesserine_result tesserine_compress(const void* text, size_t text_size,
                                                  void* container, size_t capacity,
                                                  size_t* container_size);

/* The fields of a container, as tesserine_read_fields finds them. */
typedef struct tesserine_fields {
  unsigned order;        /* bytes per block, 1 to 255 */
  size_t text_size;      /* the restored text's length */
  size_t pool_length;    /* bytes of the pool of distinct blocks */
} tesserine_fields;

/* Reads and checks the fields of the `size`-byte container at `container`
 * against its length, without restoring it: a caller sizes its text buffer
 * from fields->text_size. */
TESSERINE_API tesserine_result tesserine_read_fields(const void* container, size_t size,
                                                     tesserine_fields* fields);

/* Restores the `size`-byte container at `container` into `text`
 * (`capacity` bytes; the text's own length is enough) and writes the
 * text's length into `*text_size`. Nothing past the text is written. Every
 * index is checked before its copy.
 * Working memory: the container's pool and indexes plus 8 bytes, freed
 * before the call returns. */
TESSERINE_API tesserine_result tesserine_decompress(const void* container, size_t size,
                                                    void* text, size_t capacity,
                                                    size_t* text_size);

/* The library's version, as TESSERINE_VERSION_STRING was when it was
 * built. */
TESSERINE_API const char* tesserine_version_string(void);

#ifdef __cplusplus
}
#endif

#endif /* TESSERINE_H */
