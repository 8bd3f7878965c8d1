#!/bin/bash
# Builds variants of this project and runs each on one text: compression
# (its sort line and sort time), then restoring (its decompression speed and
# the memory-copy benchmark), and checks the restored text against the
# input. Prints each variant's record in the banner's form.
#
#   bench/variants.sh TEXT [VARIANT...]      (default: all, in order)
#
# A variant is a compiler and flags, an older revision, a run with huge
# pages refused, or a source patch applied to a scratch copy of the tree;
# the patched ones are experiments whose outcome is the point. Work happens
# under ${TMPDIR:-/tmp}; the tree itself is never changed.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
text=$(realpath "$1")
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/tesserine-variants.XXXXXX")
trap 'rm -rf "$work"' EXIT

all=(o3 o2 native clang os o1 nohuge before nofetch o0 reversed noliterals)
describe() {
  case $1 in
    o3) echo "g++ 12 -O3 (the CMake Release build), this revision" ;;
    o2) echo "g++ 12 -O2" ;;
    native) echo "g++ 12 -O3 -march=native" ;;
    clang) echo "clang++ 14 -O3" ;;
    os) echo "g++ 12 -Os" ;;
    o1) echo "g++ 12 -O1" ;;
    nohuge) echo "g++ 12 -O3, huge pages refused to the process (PR_SET_THP_DISABLE)" ;;
    before) echo "g++ 12 -O3, the revision before the fast paths (57eaebd)" ;;
    nofetch) echo "g++ 12 -O3, the rebuild without fetching pool entries ahead" ;;
    o0) echo "g++ 12 -O0" ;;
    reversed) echo "g++ 12 -O3, each pass's three blocks copied last to first" ;;
    noliterals) echo "g++ 12 -O3, the literal bytes after the triads left out" ;;
  esac
}

# A scratch copy of the committed tree (or of revision $2) with the variant's
# patch applied.
source_for() {
  local variant=$1 dir=$work/$1/src
  mkdir -p "$dir"
  local revision=HEAD
  [ "$variant" = before ] && revision=57eaebd
  git -C "$here" archive "$revision" | tar -x -C "$dir"
  local rebuild=$dir/src/decompressor/rebuild.cpp
  cp "$rebuild" "$work/$variant/rebuild.cpp.orig"
  case $variant in
    nofetch) sed -i '/FetchEntriesAhead<kOrder>(pool, triad + 9/d' "$rebuild" ;;
    reversed) sed -i 's/^  CopyWide(text, pool + std::size_t{k0} \* kOrder);$/  CopyWide(text + 2 * kOrder, pool + std::size_t{k2} * kOrder);\n  CopyWide(text + kOrder, pool + std::size_t{k1} * kOrder);\n  CopyWide(text, pool + std::size_t{k0} * kOrder);\n  return;/' "$rebuild" ;;
    noliterals) sed -i 's/^              static_cast<std::size_t>(LiteralCount(fields)));$/              std::size_t{0});/' "$rebuild" ;;
  esac
  case $variant in
    nofetch | reversed | noliterals)
      if cmp -s "$rebuild" "$work/$variant/rebuild.cpp.orig"; then
        echo "variant $variant: its patch no longer applies" >&2
        exit 1
      fi ;;
  esac
  echo "$dir"
}

build_variant() {
  local variant=$1 src build=$work/$1/build
  src=$(source_for "$variant")
  local args=(-DTESSERINE_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release)
  case $variant in
    o2) args+=(-DCMAKE_CXX_FLAGS_RELEASE=-O2) ;;
    native) args+=("-DCMAKE_CXX_FLAGS_RELEASE=-O3 -march=native") ;;
    clang) args+=(-DCMAKE_CXX_COMPILER=clang++) ;;
    os) args+=(-DCMAKE_CXX_FLAGS_RELEASE=-Os) ;;
    o1) args+=(-DCMAKE_CXX_FLAGS_RELEASE=-O1) ;;
    o0) args+=(-DCMAKE_CXX_FLAGS_RELEASE=-O0) ;;
  esac
  cmake -S "$src" -B "$build" "${args[@]}" >/dev/null
  cmake --build "$build" -j --target tesserine >/dev/null
  echo "$build/tesserine"
}

# Runs a command with transparent huge pages refused to it and its children.
no_huge_pages() {
  python3 -c 'import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
if libc.prctl(41, 1, 0, 0, 0) != 0:  # PR_SET_THP_DISABLE
    sys.exit("prctl(PR_SET_THP_DISABLE) failed")
os.execvp(sys.argv[1], sys.argv[1:])' "$@"
}

run_variant() {
  local variant=$1 program run=$work/$1/run
  program=$(build_variant "$variant")
  mkdir -p "$run"
  cp "$text" "$run/text"
  local launch=()
  [ "$variant" = nohuge ] && launch=(no_huge_pages)
  (cd "$run" && "${launch[@]}" "$program" text > compress.out) || true
  mv "$run/text" "$run/original"
  (cd "$run" && "${launch[@]}" "$program" text.QQ > restore.out) || true
  echo "       Variant $variant: $(describe "$variant")"
  if ! cmp -s "$run/original" "$run/text"; then
    echo "       The decompressed text differed from the input."
    return
  fi
  grep -m1 '^Sorting ' "$run/compress.out" | sed 's/^/       /'
  grep -m1 '^Sort took: ' "$run/compress.out" | sed 's/^/       /'
  grep -m1 '^Decompression to RAM without Dumping to DRIVE performance: ' "$run/restore.out" |
    sed 's/^/       /'
  grep -m1 "^Benchmarking 'memcpy' " "$run/restore.out" | sed 's/^/       /'
  grep -m1 "^Brindlecot says for 'memcpy' performance: " "$run/restore.out" | sed 's/^/       /'
}

variants=("$@")
[ ${#variants[@]} -eq 0 ] && variants=("${all[@]}")
echo "Text: $text ($(stat -c %s "$text") bytes); machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
for variant in "${variants[@]}"; do
  [ -n "$(describe "$variant")" ] || { echo "unknown variant $variant" >&2; exit 1; }
  run_variant "$variant"
done
