# SPDX-License-Identifier: MIT
# The benchmark as a picture (./dev bench --plot FILE.svg), from what ovds_bench_plot_data wrote
# into DIR. Left, the process exchange: round trips per second against the object's size, both
# axes logarithmic, for the library and its peers (dashed: the run with huge pages for shared
# memory, where there was one). Right, the thread exchange: the speed of the library, the
# textbook queue and TBB's queue in each scenario, relative to the model of the library's design.
#
# usage: gnuplot -c bench/BenchPlot.gp DIR FILE.svg
data = ARG1
load data."/settings.gp"
process = data."/process.dat"
thread = data."/thread.dat"

set terminal svg size 1400,600 dynamic enhanced font "sans,12" background rgb "white"
set output ARG2
set encoding utf8
set datafile missing "NaN"
set multiplot layout 1,2 title run_title font ",13"

# The process exchange.
if (huge_pages) {
    pages = sprintf("huge pages for shared memory ON (shmem\\_enabled %s)", shmem_enabled)
} else {
    pages = sprintf("no huge pages for shared memory (shmem\\_enabled %s)", shmem_enabled)
}
set title "Process exchange: a writer's Write, a new reader's Read, in turn\n{/*0.9 ".pages."}"
set logscale xy
set xrange [40:110000000]
set xtics ("64 B" 64, "4 KiB" 4096, "1 MiB" 1048576, "64 MiB" 67108864)
set format y "10^{%L}"
set xlabel "object size (one blob field)"
set ylabel "round trips per second"
set grid xtics ytics mytics
set key bottom left box opaque font ",11"
set style line 1 lc rgb "#0b5fa5" lw 3 pt 7 ps 1.2
set style line 2 lc rgb "#555555" lw 2 pt 5
set style line 3 lc rgb "#d1495b" lw 2 pt 9
set style line 4 lc rgb "#2a9d8f" lw 2 pt 11
set style line 5 lc rgb "#e9a23b" lw 2 pt 13
set style line 6 lc rgb "#8e6bbf" lw 2 pt 15

library = huge_pages ? "library (huge pages)" : "library"
drawing = sprintf("plot process using 1:2 with linespoints ls 1 title '%s'", library)
drawing = drawing.", '' using 1:3 with linespoints ls 2 title \"design's floor\""
drawing = drawing.", '' using 1:4 with linespoints ls 3 title 'plain QSharedMemory pattern'"
drawing = drawing.", '' using 1:5 with linespoints ls 4 title 'raw POSIX shared memory'"
if (has_nats) {
    drawing = drawing.", '' using 1:6 with linespoints ls 5 title 'NATS (NdbObjectNatsKeyValue)'"
    drawing = drawing.", '' using 1:7 with linespoints ls 6 title 'raw libnats (kvStore\\_Put, kvStore\\_Get)'"
}
if (has_huge_run) {
    drawing = drawing.", '' using 1:8 with linespoints ls 1 dt 2 title 'library, huge pages ON'"
    drawing = drawing.", '' using 1:9 with linespoints ls 2 dt 2 title \"floor, huge pages ON\""
    drawing = drawing.", '' using 1:10 with linespoints ls 3 dt 2 title 'Qt pattern, huge pages ON'"
    drawing = drawing.", '' using 1:11 with linespoints ls 4 dt 2 title 'POSIX, huge pages ON'"
}
eval drawing

# The thread exchange.
unset logscale
unset xrange
set title "Thread exchange: speed relative to the model of the design (model = 1)\n{/*0.9 capacity 10 (hand-off: capacity 1, latency inverted); below each scenario, the model's own figure}"
set logscale y 2
set yrange [*:*]
set format y "%g"
set xtics () nomirror font ",10"
set xtics scale 0
set xlabel ""
set ylabel "speed / model's speed"
set grid noxtics ytics nomytics
set key below horizontal box font ",11"
set bmargin 6
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border rgb "#333333"
set boxwidth 0.9
plot thread using 2:xtic(1) lc rgb "#0b5fa5" title "library", \
     '' using 3 lc rgb "#d1495b" title "textbook queue", \
     '' using 4 lc rgb "#2a9d8f" title "tbb::concurrent\\_bounded\\_queue", \
     1 with lines lc rgb "#000000" lw 1.5 dt 2 title "model"

unset multiplot
