# Draws the chart of bench/report.sh: compression and decompression speed
# (MB/s, MB = 10^6 bytes, log scale) per tool, one panel per text.
# Called as: gnuplot -e "datafile='compare.dat'; outfile='compare.png'; titles='a.txt b.txt'" compare_chart.gp
# datafile (report.sh writes it) holds one block per text (in the order of
# titles), blocks apart by two blank lines, rows: "tool" compression-MB/s
# decompression-MB/s.
nfiles = words(titles)
set terminal pngcairo size 1100, 430 * nfiles font ",10"
set output outfile
set datafile missing "-"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set logscale y
# the axis runs between powers of ten, with room above the fastest bar
stats datafile using 2:3 nooutput
lo = STATS_min_x < STATS_min_y ? STATS_min_x : STATS_min_y
hi = STATS_max_x > STATS_max_y ? STATS_max_x : STATS_max_y
set yrange [10 ** floor(log10(lo)):10 ** ceil(log10(hi * 2))]
set bmargin 4
fmt(v) = v < 10 ? sprintf("%.2g", v) : sprintf("%.0f", v)
set ylabel "MB/s (10^6 bytes/s)"
set grid ytics mytics
set key outside top center horizontal
set xtics nomirror
set multiplot layout nfiles, 1 title "Tesserine against its peers, medians of the runs, one process at a time"
do for [i = 0:nfiles - 1] {
  set title word(titles, i + 1)
  plot datafile index i using 2:xtic(1) title "compression" lc rgb "#4477aa", \
       '' index i using 3 title "decompression" lc rgb "#ee8833", \
       '' index i using ($0 - 1.0 / 6):2:(fmt($2)) with labels offset 0, 0.7 font ",8" notitle, \
       '' index i using ($0 + 1.0 / 6):3:(fmt($3)) with labels offset 0, 0.7 font ",8" notitle
}
unset multiplot
