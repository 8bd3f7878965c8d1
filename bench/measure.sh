#!/usr/bin/env bash
# Measures Tesserine and its peers end to end on real texts and writes every
# figure as one tab-separated table on stdout; bench/report.sh makes the
# tables and charts from it. Progress goes to stderr.
#
#   bench/measure.sh [-r RUNS] [-b BENCH] FILE... > runs.tsv
#     -r RUNS   rounds per file (default 3); report.sh takes the medians
#     -b BENCH  tesserine_bench (a build with -DTESSERINE_BUILD_BENCHMARKS=ON):
#               after the rounds on a file, its BM_RebuildFloors, RUNS
#               repetitions, times the rebuild of that text beside the same
#               pool loads alone and a memcpy of the text
#     TESSERINE the program measured (default: build/tesserine here)
#
# Round r runs every tool once on a file, one process at a time, each under
# /usr/bin/time -v: compress to a file and restore to a file in a scratch
# folder, then cmp against the original. The fast peer's container is also
# restored once more to /dev/null (lz4 -d -v -c, whose count of decoded
# bytes is checked), the time Tesserine's own decompression interval is set
# against. All peers run single-threaded.
#
# Rows, by kind (columns that do not apply hold "-"):
#   launch   the wall time of /usr/bin/time -v true, five of them
#   run      one tool's round on one file
#   refused  Tesserine turned the text down; note says why
#   floors   one repetition of BM_RebuildFloors on one file
set -eu
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
# The peers as TOOL-LEVEL, in the order of the rows; peer_compress and
# peer_restore know how to run each TOOL.
peers=(lz4-1 lz4-9 zstd-3 zstd-19 gzip-6 bzip2-9 xz-6)
fast_peer=lz4-1
tools=(tesserine "${peers[@]}")
tess=${TESSERINE:-$here/../build/tesserine}
runs=3
bench=
limit=402653184                      # Tesserine's longest text: 384 MiB

columns=(kind file bytes tool round packed_bytes comp_s decomp_s comp_rss_kib decomp_rss_kib
         null_s launch_s sort_ms dump_ms total_ms own_decomp_ms own_decomp_total_ms memcpy_MBps
         decomp_ratio_pct floor_ms copy_ms rebuild_ms label note)

fail() { echo "measure.sh: $*" >&2; exit 1; }
usage() { echo "usage: $0 [-r RUNS] [-b BENCH] FILE... > runs.tsv" >&2; exit 2; }
while getopts r:b: opt; do
  case $opt in
    r) runs=$OPTARG ;;
    b) bench=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || usage
case $runs in ''|*[!0-9]*|0) echo "measure.sh: -r needs a positive number" >&2; exit 2 ;; esac

missing=
for t in $(printf '%s\n' "${peers[@]%-*}" | sort -u) cmp awk env; do
  command -v "$t" >/dev/null 2>&1 || missing="$missing $t"
done
[ -x /usr/bin/time ] || missing="$missing /usr/bin/time"
[ -x "$tess" ] || missing="$missing $tess (set TESSERINE=path)"
[ -z "$bench" ] || [ -x "$bench" ] || missing="$missing $bench (-b)"
[ -z "$missing" ] || fail "missing:$missing"
for f in "$@"; do [ -f "$f" ] && [ -r "$f" ] || fail "cannot read $f"; done
# Rows are filed under the file's name, so two files may not share one.
dups=$(for f in "$@"; do basename "$f"; done | sort | uniq -d)
[ -z "$dups" ] || fail "more than one file named" $dups
tess=$(cd "$(dirname "$tess")" && pwd)/$(basename "$tess")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tesserine-measure.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM HUP PIPE

# timed LOG CMD...: runs CMD under /usr/bin/time -v (its report in LOG); sets
# secs (wall seconds) and rss (peak KiB); returns CMD's exit status.
timed() {
  local log=$1 t0 t1 st=0; shift
  t0=$EPOCHREALTIME
  /usr/bin/time -v -o "$log" "$@" || st=$?
  t1=$EPOCHREALTIME
  secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
  rss=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$log")
  return $st
}
# Peers run straight under /usr/bin/time, no shell between: compress $3 to
# $4, or restore $3 to $4, with tool $2, the report in $1.
peer_compress() {
  case $2 in
    lz4-*)   timed "$1" lz4 "-${2#lz4-}" -f -q "$3" "$4" ;;
    zstd-*)  timed "$1" zstd "-${2#zstd-}" -T1 -q -f "$3" -o "$4" ;;
    gzip-*)  timed "$1" gzip "-${2#gzip-}" -c "$3" > "$4" ;;
    bzip2-*) timed "$1" bzip2 "-${2#bzip2-}" -c "$3" > "$4" ;;
    xz-*)    timed "$1" xz "-${2#xz-}" -T1 -c "$3" > "$4" ;;
    *)       fail "no command known for the peer $2" ;;
  esac
}
peer_restore() {
  case $2 in
    lz4-*)   timed "$1" lz4 -d -f -q "$3" "$4" ;;
    zstd-*)  timed "$1" zstd -d -q -f "$3" -o "$4" ;;
    gzip-*)  timed "$1" gzip -d -c "$3" > "$4" ;;
    bzip2-*) timed "$1" bzip2 -d -c "$3" > "$4" ;;
    xz-*)    timed "$1" xz -d -T1 -c "$3" > "$4" ;;
    *)       fail "no command known for the peer $2" ;;
  esac
}
# restore_null LOG PACKED: the fast peer restores PACKED to /dev/null. lz4
# -c writes all it decodes to stdout; -v makes it end with "PACKED : decoded
# SIZE bytes" on stderr, which shows that the whole text was decoded.
restore_null() {
  timed "$1" lz4 -d -v -c "$2" > /dev/null 2> "$1.err" ||
    { cat "$1.err" >&2; fail "$fast_peer failed to restore $name to /dev/null"; }
  grep -q " : decoded $size bytes" "$1.err" ||
    { cat "$1.err" >&2; fail "$fast_peer did not decode all $size bytes of $name to /dev/null"; }
}
# clocks PREFIX OUT: the number after PREFIX on a line of Tesserine's output.
clocks() {
  sed -n "s/^$1 \\([0-9][0-9]*\\)\\( clocks\\| MB\\/s\\|%\\)\$/\\1/p" "$2" | tail -n 1 | grep . || echo -
}

# row NAME=VALUE...: one line of the table, "-" in the columns not named.
row() {
  local -A v=()
  local arg c line=
  for arg in "$@"; do v[${arg%%=*}]=${arg#*=}; done
  for c in "${columns[@]}"; do line+=${line:+$'\t'}${v[$c]:--}; unset "v[$c]"; done
  [ ${#v[@]} -eq 0 ] || fail "row names no column ${!v[*]}"
  printf '%s\n' "$line"
}

# run_tesserine DIR: compresses and restores $in in DIR; sets the row's
# fields in `got`, or `refused` when Tesserine turns the text down.
run_tesserine() {
  local w=$1 st=0
  cp "$in" "$w/text"
  timed "$w/c.time" env -C "$w" "$tess" text > "$w/c.out" 2>&1 || st=$?
  if [ $st -eq 255 ] && grep -q 'Overflow!' "$w/c.out"; then
    refused='more than 16,777,216 distinct 7-byte blocks ("Overflow!")'; return 0
  fi
  [ $st -eq 0 ] || { tail -n 5 "$w/c.out" >&2; fail "tesserine failed on $name (status $st)"; }
  got=(comp_s="$secs" comp_rss_kib="$rss" packed_bytes="$(wc -c < "$w/text.QQ")"
       sort_ms="$(clocks 'Sort took:' "$w/c.out")"
       dump_ms="$(clocks 'Tesserine .QQ dumping time:' "$w/c.out")"
       total_ms="$(clocks 'Tesserine total time:' "$w/c.out")")
  rm -f "$w/text" "$w/BB007.txt"
  st=0; timed "$w/d.time" env -C "$w" "$tess" text.QQ > "$w/d.out" 2>&1 || st=$?
  [ $st -eq 255 ] || { tail -n 5 "$w/d.out" >&2; fail "tesserine failed to restore $name (status $st)"; }
  cmp -s "$in" "$w/text" || fail "tesserine: the text restored from $name DIFFERS from the original"
  got+=(decomp_s="$secs" decomp_rss_kib="$rss"
        own_decomp_ms="$(clocks 'Decompression to RAM without Dumping to DRIVE time:' "$w/d.out")"
        own_decomp_total_ms="$(clocks 'Total time:' "$w/d.out")"
        memcpy_MBps="$(clocks "Brindlecot says for 'memcpy' performance:" "$w/d.out")"
        decomp_ratio_pct="$(clocks 'Brindlecot says for Decompression Ratio:' "$w/d.out")")
}

# run_peer TOOL DIR: the same for a peer, with its restore to /dev/null
# when it is the fast peer.
run_peer() {
  local tool=$1 w=$2
  peer_compress "$w/c.time" "$tool" "$in" "$w/packed" || fail "$tool failed on $name"
  got=(comp_s="$secs" comp_rss_kib="$rss" packed_bytes="$(wc -c < "$w/packed")")
  peer_restore "$w/d.time" "$tool" "$w/packed" "$w/back" || fail "$tool failed to restore $name"
  cmp -s "$in" "$w/back" || fail "$tool: the text restored from $name DIFFERS from the original"
  got+=(decomp_s="$secs" decomp_rss_kib="$rss")
  if [ "$tool" = "$fast_peer" ]; then restore_null "$w/n.time" "$w/packed"; got+=(null_s="$secs"); fi
}

# floors: RUNS repetitions of BM_RebuildFloors on $in, one row each. The
# CSV's quoted fields (the label) hold commas, which are kept apart first.
floors() {
  local csv=$scratch/floors.csv
  env TESSERINE_BENCH_TEXT="$in" TESSERINE_BENCH_BYTES="$size" "$bench" \
      --benchmark_filter='^BM_RebuildFloors' --benchmark_repetitions="$runs" \
      --benchmark_format=csv > "$csv" 2> "$csv.err" ||
    { cat "$csv.err" >&2; fail "tesserine_bench failed on $name"; }
  awk -F, -v file="$name" -v bytes="$size" -v cols="${columns[*]}" '
    function unquoted(line,   parts, k, i, out) {
      k = split(line, parts, "\"")
      out = parts[1]
      for (i = 2; i <= k; i++) { if (i % 2 == 0) gsub(/,/, "\001", parts[i]); out = out parts[i] }
      return out
    }
    BEGIN { n = split(cols, col, " ") }
    { $0 = unquoted($0) }
    /^name,/ { for (i = 1; i <= NF; i++) at[$i] = i
               if (!("gather_floor_ms" in at && "copy_ms" in at && "rebuild_ms" in at && "label" in at)) exit 1
               next }
    !("name" in at) || $1 ~ /_(mean|median|stddev|cv)$/ { next }
    { v["kind"] = "floors"; v["file"] = file; v["bytes"] = bytes; v["tool"] = "tesserine_bench"
      v["round"] = ++round; v["floor_ms"] = $at["gather_floor_ms"]; v["copy_ms"] = $at["copy_ms"]
      v["rebuild_ms"] = $at["rebuild_ms"]; v["label"] = $at["label"]; gsub(/\001/, ",", v["label"])
      line = ""
      for (i = 1; i <= n; i++) line = line (i > 1 ? "\t" : "") (col[i] in v ? v[col[i]] : "-")
      print line }
    END { if (!round) exit 1 }' "$csv" || { cat "$csv" >&2; fail "tesserine_bench gave no floors for $name"; }
}

(IFS=$'\t'; printf '%s\n' "${columns[*]}")
for i in 1 2 3 4 5; do
  timed "$scratch/true.time" true
  row kind=launch tool=true round="$i" launch_s="$secs"
done
for f in "$@"; do
  name=$(basename "$f") in=$scratch/in
  cp "$f" "$in"; size=$(wc -c < "$in")
  refused=
  [ "$size" -le $limit ] || refused="over 384 MiB (402,653,184 bytes)"
  [ "$size" -ge 6 ] || refused="shorter than 6 bytes"
  for round in $(seq 1 "$runs"); do
    for tool in "${tools[@]}"; do
      [ "$tool" = tesserine ] && [ -n "$refused" ] && continue
      echo "measure.sh: $name, round $round of $runs: $tool" >&2
      w=$scratch/work && rm -rf "$w" && mkdir "$w"
      if [ "$tool" = tesserine ]; then run_tesserine "$w"; else run_peer "$tool" "$w"; fi
      [ "$tool" = tesserine ] && [ -n "$refused" ] && continue
      row kind=run file="$name" bytes="$size" tool="$tool" round="$round" "${got[@]}"
    done
  done
  rm -rf "$scratch/work"
  if [ -n "$refused" ]; then
    row kind=refused file="$name" bytes="$size" tool=tesserine note="$refused"
  elif [ -n "$bench" ]; then
    echo "measure.sh: $name: tesserine_bench floors" >&2
    floors
  fi
done
