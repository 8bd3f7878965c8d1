#!/bin/sh
# Draws which folders of src/ include which, and fails when an include
# points up a floor or sideways into another folder of the same floor.
#
#   sh tests/structure/check_floors.sh [SOURCE_DIR]
#
# Floors, from the top: frontend and library (the program's face and the C
# library's, neither of which may include the other); compressor and
# decompressor; formats and platform; base. The public header of the
# library (include/tesserine.h) stands outside src/ and is left out.
set -eu
src=${1:-$(cd "$(dirname "$0")/../.." && pwd)}/src

floor() {
  case $1 in
    frontend | library) echo 3 ;;
    compressor | decompressor) echo 2 ;;
    formats | platform) echo 1 ;;
    base) echo 0 ;;
    *) echo "unknown" ;;
  esac
}

edges=$(cd "$src" && grep -H '^#include "[a-z]*/' */*.h */*.cpp |
  sed 's|^\([a-z]*\)/[^:]*:#include "\([a-z]*\)/.*|\1 \2|' | sort | uniq -c)
echo "includes between the folders of src/ (count, from, to):"
echo "$edges" | awk '$2 != $3 { printf "  %4d  %-13s -> %s\n", $1, $2, $3 }'

bad=0
for pair in $(echo "$edges" | awk '{ print $2 ":" $3 }'); do
  from=${pair%%:*} to=${pair##*:}
  [ "$from" = "$to" ] && continue
  f=$(floor "$from") t=$(floor "$to")
  if [ "$f" = unknown ] || [ "$t" = unknown ] || [ "$t" -ge "$f" ]; then
    echo "check_floors: $from includes $to, which is not on a lower floor:" >&2
    (cd "$src" && grep -n "^#include \"$to/" "$from"/*) >&2
    bad=1
  fi
done
[ "$bad" -eq 0 ] && echo "every include points down"
exit "$bad"
