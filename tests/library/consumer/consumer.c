/* A program that uses the installed library as any program would: compress
 * a text, read the container's fields, restore it and compare; then the
 * same through contexts with a thread per CPU; and the library it runs
 * with is the version of the header it was built against. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tesserine.h>

int main(void) {
  static const char text[] = "A text that goes in, and comes out again, byte for byte.";
  const size_t text_size = sizeof text - 1;
  const size_t bound = tesserine_compress_bound(text_size);
  unsigned char* container = malloc(bound);
  char* restored = malloc(text_size);
  size_t container_size = 0, restored_size = 0;
  tesserine_fields fields;
  tesserine_result result;
  if (container == NULL || restored == NULL) return 2;
  result = tesserine_compress(text, text_size, container, bound, &container_size);
  if (result == TESSERINE_SUCCESS)
    result = tesserine_read_fields(container, container_size, &fields);
  if (result == TESSERINE_SUCCESS && fields.text_size != text_size) return 3;
  if (result == TESSERINE_SUCCESS)
    result = tesserine_decompress(container, container_size, restored, fields.text_size,
                                  &restored_size);
  if (result != TESSERINE_SUCCESS) {
    fprintf(stderr, "consumer: %s\n", tesserine_result_message(result));
    return 1;
  }
  if (restored_size != text_size || memcmp(restored, text, text_size) != 0) return 4;
  {
    tesserine_compressor* compressor = tesserine_alloc_compressor(0);
    tesserine_decompressor* decompressor = tesserine_alloc_decompressor(0);
    size_t again = 0;
    if (compressor == NULL || decompressor == NULL) return 5;
    result = tesserine_compress_using(compressor, text, text_size, container, bound, &again);
    if (result == TESSERINE_SUCCESS && again != container_size) return 6;
    memset(restored, 0, text_size);
    if (result == TESSERINE_SUCCESS)
      result = tesserine_decompress_using(decompressor, container, container_size, restored,
                                          text_size, &restored_size);
    tesserine_free_compressor(compressor);
    tesserine_free_decompressor(decompressor);
    if (result != TESSERINE_SUCCESS) {
      fprintf(stderr, "consumer: %s\n", tesserine_result_message(result));
      return 1;
    }
    if (restored_size != text_size || memcmp(restored, text, text_size) != 0) return 7;
  }
  /* The library it runs with is the one it was built against. */
  if (tesserine_version_number() != TESSERINE_VERSION_NUMBER) return 8;
  printf("consumer: libtesserine %s (%u), %zu bytes in a container of %zu, restored\n",
         tesserine_version_string(), tesserine_version_number(), text_size, container_size);
  free(container);
  free(restored);
  return 0;
}
