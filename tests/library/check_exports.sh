#!/bin/sh
# Checks that the shared library LIB exports its C calls and nothing else,
# and that its soname is libtesserine.so.0.
# Usage: check_exports.sh LIB
set -eu
lib=$1
exported=$(nm -D --defined-only "$lib" | awk '$2 != "A" { sub(/@.*/, "", $3); print $3 }' | sort)
expected='tesserine_alloc_compressor
tesserine_alloc_decompressor
tesserine_compress
tesserine_compress_bound
tesserine_compress_using
tesserine_decompress
tesserine_decompress_using
tesserine_free_compressor
tesserine_free_decompressor
tesserine_read_fields
tesserine_result_message
tesserine_version_string'
if [ "$exported" != "$expected" ]; then
  echo "check_exports.sh: $lib exports other symbols than its calls:" >&2
  printf '%s\n' "$exported" | diff -u - /dev/fd/3 3<<E >&2 || true
$expected
E
  exit 1
fi
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libtesserine.so.0 ] || { echo "check_exports.sh: soname is '$soname'" >&2; exit 1; }
echo "check_exports.sh: $lib exports its calls only, soname $soname"
