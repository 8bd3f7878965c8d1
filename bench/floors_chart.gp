# Draws the floors' chart of bench/report.sh, from a table that
# bench/measure.sh -b made: per text, the time per byte of text of the
# rebuild's pool loads alone (the random-access floor), a memcpy of the
# text (the bandwidth floor), RebuildText on warm buffers, the program's own
# decompression interval and the fast peer's restore to /dev/null. Called as:
#   gnuplot -e "datafile='floors.dat'; outfile='floors.png'; peer='lz4 -1'" floors_chart.gp
# datafile (report.sh writes it) rows: "text" and the five times in ns per
# byte, in that order.
# Five boxes a cluster with a gap of 1.5 boxes: the boxes are 1/6.5 wide,
# which places the labels at 0, +-0.1538 and +-0.3077 of a cluster.
set terminal pngcairo size 1000, 480 font ",10"
set output outfile
set datafile missing "-"
set style data histograms
set style histogram clustered gap 1.5
set style fill solid 0.85 border -1
set boxwidth 0.9
set ylabel "ns per byte of text (lower is faster)"
set yrange [0:*]
set grid ytics
set key outside top center horizontal
set title "The rebuild beside its floors, the program's own interval and ".peer." to /dev/null (medians)"
plot datafile using 2:xtic(1) title "pool loads alone" lc rgb "#bbbbbb", \
     '' using 3 title "memcpy of the text" lc rgb "#777777", \
     '' using 4 title "RebuildText" lc rgb "#4477aa", \
     '' using 5 title "program's own interval" lc rgb "#66ccee", \
     '' using 6 title peer." to /dev/null" lc rgb "#ee8833", \
     '' using ($0 - 0.3077):2:(sprintf("%.2f", $2)) with labels offset 0, 0.6 font ",7" notitle, \
     '' using ($0 - 0.1538):3:(sprintf("%.2f", $3)) with labels offset 0, 0.6 font ",7" notitle, \
     '' using ($0):4:(sprintf("%.2f", $4)) with labels offset 0, 0.6 font ",7" notitle, \
     '' using ($0 + 0.1538):5:(sprintf("%.2f", $5)) with labels offset 0, 0.6 font ",7" notitle, \
     '' using ($0 + 0.3077):6:(sprintf("%.2f", $6)) with labels offset 0, 0.6 font ",7" notitle
