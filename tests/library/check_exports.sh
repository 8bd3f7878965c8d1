#!/bin/sh
# Checks that the header's calls, the version map's names, the Debian
# symbols file's and the shared library's exports are the same list, and
# that the library's soname is libtesserine.so.0.
# Usage: check_exports.sh LIB HEADER MAP SYMBOLS
set -eu
lib=$1 header=$2 map=$3 symbols=$4
from_header=$(sed -n 's/^TESSERINE_API[^(]*[ *]\(tesserine_[a-z_]*\)(.*/\1/p' "$header" | sort)
from_map=$(sed -n 's/^[[:space:]]*\(tesserine_[a-z_]*\);.*/\1/p' "$map" | sort)
from_symbols=$(sed -n 's/^ \(tesserine_[a-z_]*\)@.*/\1/p' "$symbols" | sort)
from_library=$(nm -D --defined-only "$lib" | awk '$2 != "A" { sub(/@.*/, "", $3); print $3 }' | sort)
[ -n "$from_header" ] || { echo "check_exports.sh: no call found in $header" >&2; exit 1; }
status=0
for list in map symbols library; do
  eval "names=\$from_$list"
  if [ "$names" != "$from_header" ]; then
    echo "check_exports.sh: the $list list differs from the header's calls:" >&2
    printf '%s\n' "$names" | diff -u - /dev/fd/3 3<<E >&2 || true
$from_header
E
    status=1
  fi
done
[ "$status" -eq 0 ] || exit 1
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libtesserine.so.0 ] || { echo "check_exports.sh: soname is '$soname'" >&2; exit 1; }
echo "check_exports.sh: the header, the map, the symbols file and $lib name the same calls; soname $soname"
