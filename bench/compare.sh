#!/usr/bin/env bash
# Measures Tesserine against lz4, zstd, gzip, bzip2 and xz, end to end, on
# real texts.
#
# Usage: bench/compare.sh [-r RUNS] [-o OUTDIR] [-b BENCH] FILE...
#   -r RUNS    runs per tool and file (default 3); the medians are reported
#   -b BENCH   the benchmark program tesserine_bench (a build with
#              -DTESSERINE_BUILD_BENCHMARKS=ON): after the rounds on a file,
#              its BM_RebuildFloors times the rebuild of that file's text
#              beside its floors (the same pool loads alone, and a memcpy of
#              the text), and the report and floors.png put them beside the
#              program's own interval and lz4; without -b, no floors
#   -o OUTDIR  where compare.md, compare-runs.tsv, compare.dat and
#              compare.png go (default: compare-out in the current folder)
#   TESSERINE  environment variable: the program to measure
#              (default: build/tesserine in the repository)
#
# Tools: tesserine and the peers of the array `peers` below (lz4, zstd,
# gzip, bzip2 and xz at a few levels each), all single-threaded. Round r
# runs every tool once on a file (compress, restore, cmp against the
# original), then round r+1 begins; one process at a time. Every tool
# compresses to a file and restores to a file in a scratch folder under
# ${TMPDIR:-/tmp}, removed at the end; the tables and the chart show these
# times. In each round the fast peer (lz4 -1) then decompresses its file once
# more, to /dev/null (lz4 -d -v -c FILE > /dev/null, which decodes the whole
# stream and writes every byte to /dev/null; the count it reports is checked
# against the text's length): Tesserine's decompression target is measured
# against that time, its column fast_peer_null_s in the runs log.
# Times are wall-clock times of the whole command; MB/s is original bytes /
# time with MB = 10^6 bytes; peak memory is the maximum resident set size
# reported by /usr/bin/time -v, in MiB (2^20 bytes). Tesserine's own
# intervals are the clocks (milliseconds) it prints. The report gives two
# ratios: Tesserine's own decompression interval (reading the container and
# rebuilding the text in memory, not starting the process nor writing the
# text) over the wall time of the fast peer's decompression to /dev/null,
# target <= 0.5; and Tesserine's compression wall time over the strong
# peer's (xz -6), target <= 0.40. Progress goes to stderr, the tables to
# stdout and OUTDIR/compare.md; the charts are drawn by compare_chart.gp
# and floors_chart.gp beside this script.
set -eu
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
# The peers, as TOOL-LEVEL, in the order of the tables and the chart; TOOL
# is the command run (see peer_compress), LEVEL its compression level. The
# whole list of what runs is here; the rest of the script takes it from
# `peers` and `tools`. Tesserine's two targets are measured against two of
# the peers: its own decompression interval at most 0.5 of the wall time of
# fast_peer's decompression to /dev/null (see peer_restore_null), its
# compression time at most 0.40 of strong_peer's.
peers=(lz4-1 lz4-9 zstd-3 zstd-19 gzip-6 bzip2-9 xz-6)
fast_peer=lz4-1
strong_peer=xz-6
tools=(tesserine "${peers[@]}")
tess=${TESSERINE:-$here/../build/tesserine}
runs=3
outdir=compare-out
bench=
usage() { echo "usage: $0 [-r RUNS] [-o OUTDIR] [-b BENCH] FILE..." >&2; exit 2; }
while getopts r:o:b: opt; do
  case $opt in
    r) runs=$OPTARG ;;
    o) outdir=$OPTARG ;;
    b) bench=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || usage
case $runs in ''|*[!0-9]*|0) echo "compare.sh: -r needs a positive number" >&2; exit 2 ;; esac
[ "$runs" -ge 3 ] || echo "compare.sh: $runs run(s) per tool only; a median wants 3 or more" >&2

for t in "$fast_peer" "$strong_peer"; do
  case " ${peers[*]} " in *" $t "*) ;; *) echo "compare.sh: $t is not one of the peers" >&2; exit 2 ;; esac
done
case $fast_peer in lz4-*) ;; *) echo "compare.sh: no command known to restore $fast_peer to /dev/null" >&2; exit 2 ;; esac
missing=
for t in $(printf '%s\n' "${peers[@]%-*}" | sort -u) gnuplot cmp awk env; do
  command -v "$t" >/dev/null 2>&1 || missing="$missing $t"
done
[ -x /usr/bin/time ] || missing="$missing /usr/bin/time"
[ -x "$tess" ] || missing="$missing $tess (set TESSERINE=path)"
[ -z "$bench" ] || [ -x "$bench" ] || missing="$missing $bench (-b)"
[ -z "$missing" ] || { echo "compare.sh: missing:$missing" >&2; exit 1; }
for f in "$@"; do [ -f "$f" ] && [ -r "$f" ] || { echo "compare.sh: cannot read $f" >&2; exit 1; }; done
# Runs are filed under the file's name, so two files may not share one.
dups=$(for f in "$@"; do basename "$f"; done | sort | uniq -d)
[ -z "$dups" ] || { echo "compare.sh: more than one file named" $dups >&2; exit 1; }
tess=$(cd "$(dirname "$tess")" && pwd)/$(basename "$tess")
[ -z "$bench" ] || bench=$(cd "$(dirname "$bench")" && pwd)/$(basename "$bench")
mkdir -p "$outdir" && outdir=$(cd "$outdir" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tesserine-compare.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM HUP PIPE

limit=402653184                      # Tesserine's longest text: 384 MiB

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
# peer_restore_null LOG TOOL PACKED SIZE: restores PACKED with TOOL to
# /dev/null, its report in LOG, its messages in LOG.err; fails unless the
# tool says it decoded SIZE bytes. lz4 -c writes all it decodes to its
# standard output, /dev/null here; -v makes it end with "PACKED : decoded
# SIZE bytes" on stderr, which it leaves out with -c otherwise.
peer_restore_null() {
  case $2 in
    lz4-*) timed "$1" lz4 -d -v -c "$3" > /dev/null 2> "$1.err" ;;
    *)     fail "no command known to restore $2 to /dev/null" ;;
  esac || { cat "$1.err" >&2; fail "$2 failed to restore $name to /dev/null"; }
  grep -q " : decoded $4 bytes" "$1.err" ||
    { cat "$1.err" >&2; fail "$2 did not report decoding all $4 bytes of $name to /dev/null"; }
}
# clocks PREFIX OUT: the number after PREFIX on a line of Tesserine's output.
clocks() {
  sed -n "s/^$1 \\([0-9][0-9]*\\)\\( clocks\\| MB\\/s\\|%\\)\$/\\1/p" "$2" | tail -n 1 | grep . || echo -
}
median() {
  printf '%s\n' "$@" | grep -v '^-\?$' | sort -g | awk '{ v[NR] = $1 }
    END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]
          else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
fail() { echo "compare.sh: $*" >&2; exit 1; }

# The columns of $runlog, in order; its first line names them. A run fills
# them by name (run_one) and the report reads them by name (m).
# fast_peer_null_s, the wall time of the fast peer's restore to /dev/null,
# is filled on the fast peer's lines only ("-" on the others).
columns=(file tool round compressed_bytes comp_s decomp_s comp_rss_kib decomp_rss_kib sort_ms
         dump_ms total_ms decomp_ms decomp_total_ms memcpy_MBps decomp_ratio_pct fast_peer_null_s)

# run_one TOOL: one run on the text $in (named $name, round $round); appends
# a line to $runlog, or sets $refused when Tesserine turns the text down.
run_one() {
  local tool=$1 w=$scratch/$1 csize cs cr ds dr back st=0
  local sort=- dump=- total=- dec=- dtotal=- memcpy=- dratio=- nulls=-
  rm -rf "$w" && mkdir "$w"
  if [ "$tool" = tesserine ]; then
    cp "$in" "$w/text"
    timed "$w/c.time" env -C "$w" "$tess" text > "$w/c.out" 2>&1 || st=$?
    if [ $st -eq 255 ] && grep -q 'Overflow!' "$w/c.out"; then
      refused='more than 16,777,216 distinct 7-byte blocks ("Overflow!")'; rm -rf "$w"; return 0
    fi
    [ $st -eq 0 ] || { tail -n 5 "$w/c.out" >&2; fail "tesserine failed on $name (status $st)"; }
    cs=$secs cr=$rss csize=$(wc -c < "$w/text.QQ")
    sort=$(clocks 'Sort took:' "$w/c.out")
    dump=$(clocks 'Tesserine .QQ dumping time:' "$w/c.out")
    total=$(clocks 'Tesserine total time:' "$w/c.out")
    rm -f "$w/text" "$w/BB007.txt"
    st=0; timed "$w/d.time" env -C "$w" "$tess" text.QQ > "$w/d.out" 2>&1 || st=$?
    [ $st -eq 255 ] || { tail -n 5 "$w/d.out" >&2; fail "tesserine failed to restore $name (status $st)"; }
    ds=$secs dr=$rss back=$w/text
    dec=$(clocks 'Decompression to RAM without Dumping to DRIVE time:' "$w/d.out")
    dtotal=$(clocks 'Total time:' "$w/d.out")
    memcpy=$(clocks "Brindlecot says for 'memcpy' performance:" "$w/d.out")
    dratio=$(clocks 'Brindlecot says for Decompression Ratio:' "$w/d.out")
  else
    peer_compress "$w/c.time" "$tool" "$in" "$w/packed" || fail "$tool failed on $name"
    cs=$secs cr=$rss csize=$(wc -c < "$w/packed")
    peer_restore "$w/d.time" "$tool" "$w/packed" "$w/back" || fail "$tool failed to restore $name"
    ds=$secs dr=$rss back=$w/back
  fi
  cmp -s "$in" "$back" || fail "$tool: the text restored from $name DIFFERS from the original"
  if [ "$tool" = "$fast_peer" ]; then
    peer_restore_null "$w/n.time" "$tool" "$w/packed" "$size"
    nulls=$secs
  fi
  local -A row=([file]=$name [tool]=$tool [round]=$round [compressed_bytes]=$csize
    [comp_s]=$cs [decomp_s]=$ds [comp_rss_kib]=$cr [decomp_rss_kib]=$dr [sort_ms]=$sort
    [dump_ms]=$dump [total_ms]=$total [decomp_ms]=$dec [decomp_total_ms]=$dtotal
    [memcpy_MBps]=$memcpy [decomp_ratio_pct]=$dratio [fast_peer_null_s]=$nulls)
  local c line=
  for c in "${columns[@]}"; do
    [ -n "${row[$c]+set}" ] || fail "run_one fills no column $c"
    line+=${line:+$'\t'}${row[$c]}
  done
  printf '%s\n' "$line" >> "$runlog"
  rm -rf "$w"
}

# m TOOL COLUMN: the median of the column named COLUMN in the header of
# $runlog, over the runs of TOOL on file $name. The header maps each name to
# its place. A name it lacks is a slip in this script, and m is called
# inside $(...): it stops the whole run, not just that subshell.
m() {
  local values
  values=$(awk -F'\t' -v f="$name" -v t="$1" -v want="$2" '
    NR == 1 { for (i = 1; i <= NF; i++) at[$i] = i
              if (!("file" in at && "tool" in at && want in at)) exit 1
              fc = at["file"]; tc = at["tool"]; c = at[want]; next }
    $fc == f && $tc == t { print $c }' "$runlog") ||
    { echo "compare.sh: $runlog has no column $2" >&2; kill -s TERM $$; exit 1; }
  median $values
}

# floors: BM_RebuildFloors of $bench on the text $in, three repetitions;
# sets floor_gather, floor_copy, floor_rebuild and floor_partitioned to the
# medians of their mean times (ms), and floor_label to the pool's size
# against the cache. The CSV's quoted fields hold commas, which go first.
# Runs in the main shell (not in report's pipeline), so that a failure
# stops the whole script.
floors() {
  local csv=$scratch/floors.csv
  env TESSERINE_BENCH_TEXT="$in" TESSERINE_BENCH_BYTES="$size" "$bench" \
      --benchmark_filter='^BM_RebuildFloors' --benchmark_repetitions=3 \
      --benchmark_report_aggregates_only=true --benchmark_format=csv > "$csv" 2> "$csv.err" ||
    { cat "$csv.err" >&2; fail "tesserine_bench failed on $name"; }
  local values
  values=$(awk -F, '
    # Joins the line again with the commas inside quoted fields dropped.
    function unquoted(line,   parts, k, i, out) {
      k = split(line, parts, "\"")
      out = parts[1]
      for (i = 2; i <= k; i++) { if (i % 2 == 0) gsub(/,/, "", parts[i]); out = out parts[i] }
      return out
    }
    { $0 = unquoted($0) }
    /^name,/ { for (i = 1; i <= NF; i++) at[$i] = i
               if (!("gather_floor_ms" in at && "copy_ms" in at && "rebuild_ms" in at &&
                     "partitioned_ms" in at && "label" in at)) exit 1
               next }
    $1 ~ /_median$/ { print $at["gather_floor_ms"], $at["copy_ms"], $at["rebuild_ms"],
                            $at["partitioned_ms"], $at["label"]; found = 1 }
    END { if (!found) exit 1 }' "$csv") || { cat "$csv" >&2; fail "tesserine_bench gave no floors for $name"; }
  read -r floor_gather floor_copy floor_rebuild floor_partitioned floor_label <<< "$values"
}

# report_floors DEC LZ: the floors' line of file $name beside the program's
# own interval DEC (ms) and the fast peer's restore to /dev/null LZ (s), and
# their row of $floordat in nanoseconds per byte of text.
report_floors() {
  awk -v n="$size" -v g="$floor_gather" -v c="$floor_copy" -v r="$floor_rebuild" \
      -v p="$floor_partitioned" -v dec="$1" -v lz="$2" -v lzname="${fast_peer/-/ -}" \
      -v label="$floor_label" 'BEGIN {
    printf "The rebuild beside its floors (tesserine_bench BM_RebuildFloors, warm buffers, medians of 3, %s):", label
    printf " the pool loads alone %.1f ms, a memcpy of the text %.1f ms, RebuildText %.1f ms", g, c, r
    printf " (%.2f of the loads alone, %.2f of the memcpy), the partitioned rebuild %.1f ms;", r / g, r / c, p
    printf " the program'"'"'s own interval %s ms, %s to /dev/null %.1f ms.\n", dec, lzname, lz * 1000 }'
  awk -v t="$name" -v n="$size" -v g="$floor_gather" -v c="$floor_copy" -v r="$floor_rebuild" \
      -v dec="$1" -v lz="$2" 'BEGIN { k = 1e6 / n
    printf "\"%s\" %.4g %.4g %.4g %.4g %.4g\n", t, g * k, c * k, r * k, dec * k, lz * 1000 * k }' >> "$floordat"
}

# report: the Markdown table of file $name, and its block of $dat.
report() {
  local tool cs ds
  echo "### $name ($size bytes, $runs run(s), medians)"
  echo
  echo "| tool | compressed bytes | ratio | comp. s | comp. MB/s | decomp. s | decomp. MB/s | comp. peak MiB | decomp. peak MiB |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
  printf '# %s\n' "$name" >> "$dat"
  for tool in "${tools[@]}"; do
    if [ "$tool" = tesserine ] && [ -n "$refused" ]; then
      echo "| tesserine | refused: $refused | | | | | | | |"
      echo '"tesserine" - -' >> "$dat"
      continue
    fi
    cs=$(m "$tool" comp_s) ds=$(m "$tool" decomp_s)
    awk -v t="${tool/-/ -}" -v n="$size" -v z="$(m "$tool" compressed_bytes)" -v cs="$cs" -v ds="$ds" \
        -v cr="$(m "$tool" comp_rss_kib)" -v dr="$(m "$tool" decomp_rss_kib)" 'BEGIN {
      printf "| %s | %d | %.4g | %.3f | %.1f | %.3f | %.1f | %.1f | %.1f |\n",
             t, z, z / n, cs, n / 1e6 / cs, ds, n / 1e6 / ds, cr / 1024, dr / 1024 }'
    awk -v t="$tool" -v n="$size" -v cs="$cs" -v ds="$ds" \
      'BEGIN { printf "\"%s\" %.6g %.6g\n", t, n / 1e6 / cs, n / 1e6 / ds }' >> "$dat"
  done
  echo
  echo "MB/s is original bytes / 10^6 / wall seconds; peak memory is in MiB. Every time includes about" \
       "$launch ms of starting the tool under /usr/bin/time. Tesserine's decompression wall time and" \
       "peak memory include its own benchmark of ten 197 MB memory copies."
  echo
  if [ -n "$refused" ]; then
    echo "Tesserine refused this text: $refused."
    echo '"tesserine\n(own clocks)" - -' >> "$dat"
  else
    local total dec
    total=$(m tesserine total_ms) dec=$(m tesserine decomp_ms)
    echo "Tesserine's own clocks (ms, medians): sort $(m tesserine sort_ms), .QQ dumping $(m tesserine dump_ms)," \
         "total $total; decompression to RAM without dumping $dec, decompression total $(m tesserine decomp_total_ms);" \
         "'memcpy' $(m tesserine memcpy_MBps) MB/s, Decompression Ratio $(m tesserine decomp_ratio_pct)%."
    awk -v n="$size" -v tot="$total" -v dec="$dec" -v cs="$(m tesserine comp_s)" \
        -v xz="$(m "$strong_peer" comp_s)" -v lz="$(m "$fast_peer" fast_peer_null_s)" \
        -v xzname="${strong_peer/-/ -}" -v lzname="${fast_peer/-/ -}" 'BEGIN {
      ok = "met"; no = "not met"
      printf "%s decompression to /dev/null: %.3f s wall, %.1f MB/s", lzname, lz, n / 1e6 / lz
      if (dec == "-" || dec == 0) printf ".\n"
      else printf "; own decompression interval: %.3f s, %.1f MB/s.\n", dec / 1000, n / 1e6 / (dec / 1000)
      if (dec == "-" || dec == 0) printf "Own decompression interval / %s decompression to /dev/null wall time: no interval printed (target <= 0.5).\n", lzname
      else { r = dec / 1000 / lz; printf "Own decompression interval / %s decompression to /dev/null wall time: %.3f (target <= 0.5: %s).\n", lzname, r, (r <= 0.5 ? ok : no) }
      r = cs / xz; printf "Compression wall time / %s compression wall time: %.3f (target <= 0.40: %s).\n", xzname, r, (r <= 0.40 ? ok : no) }'
    awk -v n="$size" -v tot="$total" -v dec="$dec" 'BEGIN {
      printf "\"tesserine\\n(own clocks)\" %s %s\n", (tot > 0 ? sprintf("%.6g", n / 1e6 / (tot / 1000)) : "-"),
             (dec > 0 ? sprintf("%.6g", n / 1e6 / (dec / 1000)) : "-") }' >> "$dat"
    [ -z "$bench" ] || report_floors "$dec" "$(m "$fast_peer" fast_peer_null_s)"
  fi
  echo
  printf '\n\n' >> "$dat"
}

runlog=$outdir/compare-runs.tsv md=$outdir/compare.md dat=$outdir/compare.dat
floordat=$outdir/floors.dat
(IFS=$'\t'; printf '%s\n' "${columns[*]}") > "$runlog"
echo "# file, then: tool, compression MB/s, decompression MB/s (MB = 10^6 bytes)" > "$dat"
[ -z "$bench" ] || echo "# file, then ns per byte of text: pool loads alone, memcpy, RebuildText, own interval, ${fast_peer/-/ -} to /dev/null" > "$floordat"
: > "$md"
for i in 1 2 3 4 5; do timed "$scratch/true.time" true; l="${l:-} $secs"; done
launch=$(awk -v s="$(median $l)" 'BEGIN { printf "%.1f", s * 1000 }')
titles=
for f in "$@"; do
  name=$(basename "$f") in=$scratch/in
  cp "$f" "$in"; size=$(wc -c < "$in")
  refused=
  [ "$size" -le $limit ] || refused="over 384 MiB (402,653,184 bytes)"
  [ "$size" -ge 6 ] || refused="shorter than 6 bytes"
  for round in $(seq 1 "$runs"); do
    for tool in "${tools[@]}"; do
      [ "$tool" = tesserine ] && [ -n "$refused" ] && continue
      echo "compare.sh: $name, round $round of $runs: $tool" >&2
      run_one "$tool"
    done
  done
  [ -z "$bench" ] || [ -n "$refused" ] || { echo "compare.sh: $name: tesserine_bench floors" >&2; floors; }
  report | tee -a "$md"
  titles="$titles $(printf '%s' "$name" | tr -c 'A-Za-z0-9._-' '_')"
done

echo "compare.sh: wrote $md, $runlog and $dat" >&2
if gnuplot -e "datafile='$dat'; outfile='$outdir/compare.png'; titles='${titles# }'" "$here/compare_chart.gp"; then
  echo "compare.sh: chart in $outdir/compare.png" >&2
else
  echo "compare.sh: gnuplot could not draw $outdir/compare.png (the tables stand)" >&2; exit 1
fi
[ -n "$bench" ] && [ "$(grep -vc '^#' "$floordat")" -gt 0 ] || exit 0
if gnuplot -e "datafile='$floordat'; outfile='$outdir/floors.png'; peer='${fast_peer/-/ -}'" "$here/floors_chart.gp"; then
  echo "compare.sh: the floors' chart in $outdir/floors.png" >&2
else
  echo "compare.sh: gnuplot could not draw $outdir/floors.png (the tables stand)" >&2; exit 1
fi
