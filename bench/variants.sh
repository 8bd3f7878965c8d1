#!/bin/bash
# Builds variants of this project and runs each on one text: compression
# once (its sort line and sort time), then restoring three times (the
# decompression speed and the memory-copy benchmark of the median run by
# decompression speed), and checks the restored text against the input.
# Prints each variant's record in the banner's form, numbered in order.
#
#   bench/variants.sh TEXT [VARIANT...]      (default: all, in order)
#
# A variant is a compiler and flags, an older revision, a run with huge
# pages refused, or a source patch applied to a scratch copy of the tree;
# the patched ones are experiments whose outcome is the point. The patch of
# variant V is bench/variants/V.patch (bench/check_variant_patches.sh checks
# that each still applies; a benchmark build runs it as ctest -L bench). Work
# happens under ${TMPDIR:-/tmp}; the tree itself is never changed.
set -euo pipefail
# Without this, bash runs $(...) without -e: a patch that does not apply or
# a build that fails inside build_variant would go on to a bogus record.
shopt -s inherit_errexit

# The revision variant `before` builds: the last one before the fast paths
# (keys sorted in place of pointers, searches in lock step, pool entries
# fetched ahead in the rebuild). Pinned rather than counted back from HEAD:
# the banner's record of that variant was measured on this revision, and a
# rerun has to build the same code to be comparable.
before_revision=57eaebd

here=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 1 ] || [ ! -r "$1" ]; then
  echo "usage: bench/variants.sh TEXT [VARIANT...]" >&2
  exit 2
fi
text=$(realpath "$1")
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/tesserine-variants.XXXXXX")
trap 'rm -rf "$work"' EXIT

all=(o3 o2 native clang os o1 nohuge before nofetch o0 reversed noliterals)
patched=(nofetch reversed noliterals)  # each built with bench/variants/VARIANT.patch
describe() {
  case $1 in
    o3) echo "-O3 (the CMake Release build), this revision" ;;
    o2) echo "-O2" ;;
    native) echo "-O3 -march=native" ;;
    clang) echo "-O3" ;;
    os) echo "-Os" ;;
    o1) echo "-O1" ;;
    nohuge) echo "-O3, huge pages refused to the process (PR_SET_THP_DISABLE)" ;;
    before) echo "-O3, the revision before the fast paths ($before_revision)" ;;
    nofetch) echo "-O3, the rebuild without fetching pool entries ahead" ;;
    o0) echo "-O0" ;;
    reversed) echo "-O3, each pass's three blocks copied last to first" ;;
    noliterals) echo "-O3, the literal bytes after the triads left out" ;;
  esac
}

# A scratch copy of the committed tree (of $before_revision for variant
# `before`); for a patched variant, with bench/variants/VARIANT.patch of that
# same tree applied. A patch that is missing or no longer applies stops the
# run and is named.
source_for() {
  local variant=$1 dir=$work/$1/src
  mkdir -p "$dir"
  local revision=HEAD
  [ "$variant" = before ] && revision=$before_revision
  git -C "$here" archive "$revision" | tar -x -C "$dir"
  case " ${patched[*]} " in
    *" $variant "*)
      local patch=bench/variants/$variant.patch
      if [ ! -f "$dir/$patch" ]; then
        echo "variant $variant: $patch is missing" >&2
        exit 1
      fi
      # The scratch copy is no repository: git apply patches its files as
      # they stand, and the ceiling keeps it from finding one further up.
      if ! (cd "$dir" && GIT_CEILING_DIRECTORIES=$(dirname "$dir") git apply --check "$patch"); then
        echo "variant $variant: $patch no longer applies to the tree ($revision)" >&2
        exit 1
      fi
      (cd "$dir" && GIT_CEILING_DIRECTORIES=$(dirname "$dir") git apply "$patch") ;;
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
  cmake --build "$build" -j "$(nproc)" --target tesserine >/dev/null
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

# The compiler a build used, as "g++ 12.2.0".
compiler_of() {
  local file id version
  file=$(ls "$1"/CMakeFiles/*/CMakeCXXCompiler.cmake | head -n 1)
  id=$(sed -n 's/^set(CMAKE_CXX_COMPILER_ID "\(.*\)")$/\1/p' "$file")
  version=$(sed -n 's/^set(CMAKE_CXX_COMPILER_VERSION "\(.*\)")$/\1/p' "$file")
  case $id in
    GNU) id=g++ ;;
    Clang) id=clang++ ;;
  esac
  echo "$id $version"
}

# The line of a run's output that starts with $1, indented as in the banner;
# a missing line is reported, not skipped.
record_line() {
  local line
  line=$(grep -m1 -- "^$1" "$2" || true)
  echo "       ${line:-(no line \"$1...\" in $(basename "$2"))}"
}

# The decompression speed in KB/s a restore printed, 0 if none.
restore_speed() {
  sed -n 's/^Decompression to RAM without Dumping to DRIVE performance: \([0-9]*\) KB.*/\1/p' "$1" |
    grep . || echo 0
}

run_variant() {
  local number=$1 variant=$2 program run=$work/$2/run status
  program=$(build_variant "$variant")
  mkdir -p "$run"
  cp "$text" "$run/text"
  local launch=()
  [ "$variant" = nohuge ] && launch=(no_huge_pages)
  echo "       Variant $number: $(compiler_of "$work/$variant/build") $(describe "$variant")"
  status=0
  (cd "$run" && "${launch[@]}" "$program" text > compress.out) || status=$?
  if [ $status -ne 0 ]; then
    echo "       Compression ended with status $status."
    return
  fi
  mv "$run/text" "$run/original"
  local r
  for r in 1 2 3; do
    status=0
    (cd "$run" && "${launch[@]}" "$program" text.QQ > "restore$r.out") || status=$?
    if [ $status -ne 255 ]; then
      echo "       Decompression ended with status $status."
      return
    fi
    if ! cmp -s "$run/original" "$run/text"; then
      echo "       The decompressed text differed from the input."
      return
    fi
  done
  local median
  median=$(for r in 1 2 3; do echo "$(restore_speed "$run/restore$r.out") $r"; done | sort -n |
    sed -n 2p | cut -d' ' -f2)
  record_line 'Sorting ' "$run/compress.out"
  record_line 'Sort took: ' "$run/compress.out"
  record_line 'Decompression to RAM without Dumping to DRIVE performance: ' "$run/restore$median.out"
  record_line "Benchmarking 'memcpy' " "$run/restore$median.out"
  record_line "Brindlecot says for 'memcpy' performance: " "$run/restore$median.out"
}

variants=("$@")
[ ${#variants[@]} -eq 0 ] && variants=("${all[@]}")
echo "Text: $text ($(stat -c %s "$text") bytes); machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
number=0
for variant in "${variants[@]}"; do
  [ -n "$(describe "$variant")" ] || { echo "unknown variant $variant" >&2; exit 1; }
  number=$((number + 1))
  run_variant "$number" "$variant"
done
