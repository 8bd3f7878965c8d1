#!/bin/sh
# Checks the shared library's interface against the version map: the
# header's calls are the map's; each call is in one node; each node after
# the first inherits the one before it; the Debian symbols file names each
# call with its map node, and each node; and the library exports exactly
# those calls, each as the default version of its node, defines those
# nodes with those parents, and has the soname libtesserine.so.0.
# Usage: check_exports.sh LIB HEADER MAP SYMBOLS
set -eu
lib=$1 header=$2 map=$3 symbols=$4
# shellcheck source=tests/library/version_map.sh
. "$(dirname "$0")/version_map.sh"
expected=$(mktemp "${TMPDIR:-/tmp}/check_exports.XXXXXX")
trap 'rm -f "$expected"' EXIT
status=0
fail() {
  echo "check_exports.sh: $*" >&2
  status=1
}

# Two lists, one item a line, that must be equal: the differences are shown.
same() {  # WHAT EXPECTED ACTUAL
  [ "$2" = "$3" ] && return 0
  fail "$1:"
  printf '%s\n' "$2" > "$expected"
  printf '%s\n' "$3" | diff -u "$expected" - >&2 || true
}

entries=$(map_entries "$map") || { echo "check_exports.sh: $map can't be read as a map" >&2; exit 1; }
# "call NODE" and "NODE PARENT" lines, in the map's order.
map_calls=$(printf '%s\n' "$entries" | awk '$1 == "call" { print $2, $3 }')
map_nodes=$(printf '%s\n' "$entries" | awk '$1 == "node" { print $2, $3 }')
[ -n "$map_nodes" ] || { echo "check_exports.sh: no node in $map" >&2; exit 1; }

from_header=$(sed -n 's/^TESSERINE_API[^(]*[ *]\(tesserine_[a-z_]*\)(.*/\1/p' "$header" | sort)
[ -n "$from_header" ] || { echo "check_exports.sh: no call found in $header" >&2; exit 1; }
same "the map's calls differ from the header's ($map, then $header)" \
  "$(printf '%s\n' "$map_calls" | cut -d' ' -f1 | sort -u)" "$from_header"
twice=$(printf '%s\n' "$map_calls" | cut -d' ' -f1 | sort | uniq -d)
[ -z "$twice" ] || fail "$map names these calls more than once: $twice"

# The first node inherits none and hides the rest; each later one inherits
# the node before it.
expected_parents=$(printf '%s\n' "$map_nodes" | awk '{ print $1, NR == 1 ? "-" : previous; previous = $1 }')
same "each node of $map must inherit the one before it (as it should be, then as it is)" \
  "$expected_parents" "$map_nodes"

# The symbols file: " call@NODE VERSION" for each call, " NODE@NODE VERSION"
# for each node.
symbol_lines=$(sed -n 's/^ \([^ @]*\)@\([^ ]*\) .*/\1 \2/p' "$symbols")
symbols_calls=$(printf '%s\n' "$symbol_lines" | awk '$1 != $2' | sort)
symbols_nodes=$(printf '%s\n' "$symbol_lines" | awk '$1 == $2 { print $1 }' | sort)
other=$(grep -Ev '^[^ ]|^ [^ @]+@[^ ]+ [^ ]+( [0-9]+)?$' "$symbols" || true)
[ -z "$other" ] || fail "$symbols has lines that are no symbol@NODE VERSION: $other"
same "the symbols file's calls and nodes differ from the map's ($map, then $symbols)" \
  "$(printf '%s\n' "$map_calls" | sort)" "$symbols_calls"
same "the symbols file's nodes differ from the map's ($map, then $symbols)" \
  "$(printf '%s\n' "$map_nodes" | cut -d' ' -f1 | sort)" "$symbols_nodes"

# The library: every defined dynamic symbol is a call at its node's default
# version (call@@NODE) or a node's own name (type A).
exports=$(nm -D --defined-only "$lib")
if ! printf '%s\n' "$exports" | grep -q '@'; then
  echo "check_exports.sh: nm -D shows no version nodes in $lib (binutils 2.35 or later shows them)" >&2
  exit 1
fi
library_calls=$(printf '%s\n' "$exports" | awk '$2 != "A" { sub(/@@/, " ", $3); print $3 }' | sort)
library_nodes=$(printf '%s\n' "$exports" | awk '$2 == "A" { print $3 }' | sort)
same "the library's exports (call@@NODE) differ from the map's ($map, then $lib)" \
  "$(printf '%s\n' "$map_calls" | sort)" "$library_calls"
same "the library's nodes differ from the map's ($map, then $lib)" \
  "$(printf '%s\n' "$map_nodes" | cut -d' ' -f1 | sort)" "$library_nodes"
# Its version definitions, each with the node it inherits, from readelf -V:
# "Name: NODE" and, where it has one, "Parent 1: PARENT" on the next line.
library_parents=$(readelf -V "$lib" | awk '
  /Version definition section/ { inside = 1; next }
  /^Version/ { inside = 0 }
  !inside { next }
  /Flags: BASE/ { next }
  /Name:/ { if (name != "") print name, parent; name = $NF; parent = "-" }
  /Parent 1:/ { parent = $NF }
  END { if (name != "") print name, parent }')
same "the library's nodes and the nodes they inherit differ from the map's ($map, then $lib)" \
  "$(printf '%s\n' "$map_nodes" | sort)" "$(printf '%s\n' "$library_parents" | sort)"

soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libtesserine.so.0 ] || fail "soname is '$soname', not libtesserine.so.0"
[ "$status" -eq 0 ] || exit 1
echo "check_exports.sh: the header, the map, the symbols file and $lib name the same calls in the same nodes ($(printf '%s\n' "$map_nodes" | cut -d' ' -f1 | tr '\n' ' ' | sed 's/ $//')); soname $soname"
