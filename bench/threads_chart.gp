# Draws tesserine_peers' restore against the threads of its context, with
# the one-thread restore and its references as horizontal lines: the gather
# floor, a memcpy of the text, LZ4_decompress_safe and ZSTD_decompress.
# The data file is what tesserine_peers writes with TESSERINE_PEERS_CHART=FILE:
#   gnuplot -e "datafile='threads.dat'; outfile='threads.png'; label='gcide.txt, 15 CPUs'" \
#     bench/threads_chart.gp
# (label is optional). datafile: index 0 "threads ms", index 1 "name ms" for
# the floor, memcpy, lz4, zstd and the one-call restore, in that order.
if (!exists("label")) label = ""
set terminal pngcairo size 900, 600 font ",10" noenhanced
set output outfile

stats datafile index 1 every ::0::0 using 2 nooutput
floor_ms = STATS_min
stats datafile index 1 every ::1::1 using 2 nooutput
memcpy_ms = STATS_min
stats datafile index 1 every ::2::2 using 2 nooutput
lz4_ms = STATS_min
stats datafile index 1 every ::3::3 using 2 nooutput
zstd_ms = STATS_min
stats datafile index 1 every ::4::4 using 2 nooutput
one_call_ms = STATS_min
stats datafile index 0 using 1 nooutput
most_threads = STATS_max

set title "Restore time against threads, medians".(label eq "" ? "" : ": ".label)
set xlabel "threads of the tesserine_decompress_using context"
set ylabel "ms (lower is faster)"
set logscale x 2
set xrange [0.85 : most_threads * 1.2]
set yrange [0 : *]
set grid ytics
set key below maxrows 3
plot datafile index 0 using 1:2:xtic(1) with linespoints lw 2 pt 7 ps 1.2 lc rgb "#4477aa" \
       title "tesserine_decompress_using", \
     '' index 0 using 1:2:(sprintf("%.3g", $2)) with labels offset 0, 1.1 font ",8" notitle, \
     one_call_ms with lines dt 3 lw 1.5 lc rgb "#4477aa" \
       title sprintf("tesserine_decompress, one thread (%.3g ms)", one_call_ms), \
     floor_ms with lines dt 2 lw 1.5 lc rgb "#999999" \
       title sprintf("gather floor, one thread (%.3g ms)", floor_ms), \
     memcpy_ms with lines dt 1 lw 1.5 lc rgb "#555555" \
       title sprintf("memcpy of the text (%.3g ms)", memcpy_ms), \
     lz4_ms with lines dt 1 lw 2 lc rgb "#ee8833" \
       title sprintf("LZ4_decompress_safe (%.3g ms)", lz4_ms), \
     zstd_ms with lines dt 1 lw 2 lc rgb "#cc3311" \
       title sprintf("ZSTD_decompress, level 3 (%.3g ms)", zstd_ms)
