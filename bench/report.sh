#!/usr/bin/env bash
# Reports the table bench/measure.sh writes: per file, the medians of every
# tool's runs, Tesserine's own clocks and its ratios to each peer; then the
# rebuild beside its floors. The markdown goes to stdout and OUTDIR/compare.md;
# the charts to OUTDIR/compare.png (compare_chart.gp) and, when the table
# holds floors, OUTDIR/floors.png (floors_chart.gp), from the data files
# compare.dat and floors.dat written beside them.
#
#   bench/report.sh [-o OUTDIR] runs.tsv        (OUTDIR default: report-out)
#
# MB/s is original bytes / 10^6 / wall seconds; peak memory is the maximum
# resident set size in MiB (2^20 bytes).
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
outdir=report-out
usage() { echo "usage: $0 [-o OUTDIR] runs.tsv" >&2; exit 2; }
while getopts o: opt; do
  case $opt in
    o) outdir=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || usage
runs=$1
[ -r "$runs" ] || { echo "report.sh: cannot read $runs" >&2; exit 1; }
command -v gnuplot >/dev/null 2>&1 || { echo "report.sh: gnuplot is missing" >&2; exit 1; }
mkdir -p "$outdir"
rm -f "$outdir/floors.dat" "$outdir/floors.png"

awk -F'\t' -v dat="$outdir/compare.dat" -v floordat="$outdir/floors.dat" '
  # The median of the numbers in list[1..n] (strings "-" left out), "-" for none.
  function median(list, n,   v, k, i, j, t) {
    k = 0
    for (i = 1; i <= n; i++) if (list[i] != "-") v[++k] = list[i] + 0
    if (k == 0) return "-"
    for (i = 2; i <= k; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
  }
  # m(KEY, COLUMN): the median of COLUMN over the rows filed under KEY.
  function m(key, c,   list, i) {
    for (i = 1; i <= count[key]; i++) list[i] = cell[key, i, c]
    return median(list, count[key])
  }
  function shown(tool) { sub(/-/, " -", tool); return tool }
  function file_table(f,   n, t, i, tool, z, cs, ds) {
    n = size[f]
    printf "### %s (%d bytes, %d run(s), medians)\n\n", f, n, rounds[f]
    print "| tool | compressed bytes | ratio | comp. s | comp. MB/s | decomp. s | decomp. MB/s | comp. peak MiB | decomp. peak MiB |"
    print "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
    printf "# %s\n", f > dat
    if (f in refused) {
      printf "| tesserine | refused: %s | | | | | | | |\n", refused[f]
      print "\"tesserine\" - -" > dat
    }
    for (i = 1; i <= ntools; i++) {
      tool = tools[i]
      if (!count[f SUBSEP tool]) continue
      t = f SUBSEP tool; z = m(t, "packed_bytes"); cs = m(t, "comp_s"); ds = m(t, "decomp_s")
      printf "| %s | %d | %.4g | %.3f | %.1f | %.3f | %.1f | %.1f | %.1f |\n", shown(tool), z, z / n,
             cs, n / 1e6 / cs, ds, n / 1e6 / ds, m(t, "comp_rss_kib") / 1024, m(t, "decomp_rss_kib") / 1024
      printf "\"%s\" %.6g %.6g\n", tool, n / 1e6 / cs, n / 1e6 / ds > dat
    }
    print ""
    printf "MB/s is original bytes / 10^6 / wall seconds; peak memory is in MiB. Every time includes about %.1f ms of starting a tool under /usr/bin/time.", 1000 * m("launch", "launch_s")
    print " Tesserine'"'"'s decompression wall time and peak memory include its own benchmark of ten 197 MB memory copies."
    print ""
    if (f in refused) { printf "\"tesserine\\n(own clocks)\" - -\n\n\n" > dat; return }
    own_clocks(f)
    printf "\n\n" > dat
  }
  function own_clocks(f,   t, n, tot, dec, i, tool, p, peer, null) {
    t = f SUBSEP "tesserine"; n = size[f]
    tot = m(t, "total_ms"); dec = m(t, "own_decomp_ms")
    printf "Tesserine'"'"'s own clocks (ms, medians): sort %s, .QQ dumping %s, total %s;", m(t, "sort_ms"), m(t, "dump_ms"), tot
    printf " decompression to RAM without dumping %s, decompression total %s;", dec, m(t, "own_decomp_total_ms")
    printf " '"'"'memcpy'"'"' %s MB/s, Decompression Ratio %s%%.\n\n", m(t, "memcpy_MBps"), m(t, "decomp_ratio_pct")
    printf "\"tesserine\\n(own clocks)\" %s %s\n", (tot > 0 ? sprintf("%.6g", n / 1e6 / (tot / 1000)) : "-"),
           (dec > 0 ? sprintf("%.6g", n / 1e6 / (dec / 1000)) : "-") > dat
    print "Tesserine'"'"'s medians over each peer'"'"'s (above 1: Tesserine'"'"'s is larger or slower):"
    print ""
    print "| Tesserine / peer | compressed bytes | comp. wall time | decomp. wall time |"
    print "|---|---:|---:|---:|"
    for (i = 1; i <= ntools; i++) {
      tool = tools[i]; p = f SUBSEP tool
      if (tool == "tesserine" || !count[p]) continue
      printf "| %s | %.3f | %.3f | %.3f |\n", shown(tool), m(t, "packed_bytes") / m(p, "packed_bytes"),
             m(t, "comp_s") / m(p, "comp_s"), m(t, "decomp_s") / m(p, "decomp_s")
      if (m(p, "null_s") != "-") { peer = fast = tool; null = m(p, "null_s") }
    }
    print ""
    if (peer != "" && dec != "-" && dec > 0)
      printf "Own decompression interval %.3f s (%.1f MB/s) / %s decompression to /dev/null %.3f s wall (%.1f MB/s): %.3f.\n\n",
             dec / 1000, n / 1e6 / (dec / 1000), shown(peer), null, n / 1e6 / null, dec / 1000 / null
    own_ms[f] = dec; null_s[f] = null
  }
  function floors_table(   i, f, t, g, c, r, k, dec, lz) {
    printf "### The rebuild beside its floors (tesserine_bench BM_RebuildFloors, warm buffers, medians)\n\n"
    print "| text | repetitions | pool | pool loads alone ms | memcpy of the text ms | RebuildText ms | RebuildText / loads alone | RebuildText / memcpy | own interval ms | " shown(fast) " to /dev/null ms |"
    print "|---|---:|---|---:|---:|---:|---:|---:|---:|---:|"
    printf "# file, then ns per byte of text: pool loads alone, memcpy, RebuildText, own interval, %s to /dev/null\n", shown(fast) > floordat
    for (i = 1; i <= nfiles; i++) {
      f = files[i]; t = f SUBSEP "floors"
      if (!count[t]) continue
      g = m(t, "floor_ms"); c = m(t, "copy_ms"); r = m(t, "rebuild_ms")
      dec = own_ms[f]; lz = null_s[f] == "" ? "-" : 1000 * null_s[f]
      printf "| %s | %d | %s | %.1f | %.1f | %.1f | %.2f | %.2f | %s | %s |\n", f, count[t], label[f], g, c, r,
             r / g, r / c, dec, (lz == "-" ? lz : sprintf("%.1f", lz))
      k = 1e6 / size[f]
      printf "\"%s\" %.4g %.4g %.4g %s %s\n", f, g * k, c * k, r * k, (dec == "-" ? "-" : sprintf("%.4g", dec * k)),
             (lz == "-" ? "-" : sprintf("%.4g", lz * k)) > floordat
    }
    print ""
  }
  NR == 1 { for (i = 1; i <= NF; i++) { name[i] = $i; at[$i] = i }
            split("kind file bytes tool round packed_bytes comp_s decomp_s comp_rss_kib decomp_rss_kib null_s launch_s sort_ms dump_ms total_ms own_decomp_ms own_decomp_total_ms memcpy_MBps decomp_ratio_pct floor_ms copy_ms rebuild_ms label note", need, " ")
            for (i in need) if (!(need[i] in at)) { printf "report.sh: the table has no column %s\n", need[i] > "/dev/stderr"; bad = 1; exit 1 }
            next }
  $1 == "launch" { key = "launch" }
  $1 == "run" || $1 == "floors" || $1 == "refused" {
    f = $at["file"]
    if (!(f in size)) { files[++nfiles] = f; size[f] = $at["bytes"] }
  }
  $1 == "run" { key = f SUBSEP $at["tool"]
                if (!($at["tool"] in known)) { known[$at["tool"]]; tools[++ntools] = $at["tool"] }
                if ($at["round"] > rounds[f]) rounds[f] = $at["round"] }
  $1 == "floors" { key = f SUBSEP "floors"; label[f] = $at["label"]; floored = 1 }
  $1 == "refused" { refused[f] = $at["note"]; next }
  $1 == "launch" || $1 == "run" || $1 == "floors" {
    n = ++count[key]
    for (i = 1; i <= NF; i++) cell[key, n, name[i]] = $i
  }
  END {
    if (bad) exit 1
    if (!nfiles) { print "report.sh: the table holds no runs" > "/dev/stderr"; exit 1 }
    print "# file, then: tool, compression MB/s, decompression MB/s (MB = 10^6 bytes)" > dat
    for (i = 1; i <= nfiles; i++) file_table(files[i])
    if (floored) floors_table()
  }' "$runs" | tee "$outdir/compare.md"

# The chart titles: the file names, one word each.
titles=$(awk -F'\t' 'NR == 1 { for (i = 1; i <= NF; i++) at[$i] = i; next }
  ($1 == "run" || $1 == "refused") && !seen[$at["file"]]++ {
    t = $at["file"]; gsub(/[^A-Za-z0-9._-]/, "_", t); printf "%s%s", sep, t; sep = " " }' "$runs")
gnuplot -e "datafile='$outdir/compare.dat'; outfile='$outdir/compare.png'; titles='$titles'" "$here/compare_chart.gp" ||
  { echo "report.sh: gnuplot could not draw $outdir/compare.png" >&2; exit 1; }
echo "report.sh: wrote $outdir/compare.md and $outdir/compare.png" >&2
[ -f "$outdir/floors.dat" ] || exit 0
peer=$(sed -n '1s/.*, \(.*\) to \/dev\/null$/\1/p' "$outdir/floors.dat")
gnuplot -e "datafile='$outdir/floors.dat'; outfile='$outdir/floors.png'; peer='$peer'" "$here/floors_chart.gp" ||
  { echo "report.sh: gnuplot could not draw $outdir/floors.png" >&2; exit 1; }
echo "report.sh: wrote $outdir/floors.png" >&2
