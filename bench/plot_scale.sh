#!/usr/bin/env bash
# Draws docs/performance_scale.svg from bench/scale.py's CSV: CPU, memory per
# door and echo latency against the number of doors. Installs Debian's
# gnuplot (gnuplot-nox) with apt-get when it is missing.
#   bench/plot_scale.sh [build-bench/scale.csv] [docs/performance_scale.svg]
set -euo pipefail
cd "$(dirname "$0")/.."
csv=${1:-build-bench/scale.csv}
out=${2:-docs/performance_scale.svg}
if ! command -v gnuplot >/dev/null; then
  apt-get install -y gnuplot-nox >/dev/null
fi
# Columns: doors served not_served cpu_ms_total cpu_percent_of_2_cores
# cpu_ms_per_door_minute pss_kb_per_door echo_p50_us echo_p99_us ref_p50_us ref_p99_us keys
gnuplot <<GNUPLOT
set datafile separator ","
set terminal svg size 1100,360 dynamic font "sans,11"
set output "$out"
set multiplot layout 1,3 title "Doors at once on 2 cores (bench/scale.py)"
set logscale x
set xlabel "doors"
set key top left
set grid
set title "CPU"
set ylabel "% of 2 cores"
plot "$csv" every ::1 using 1:5 with linespoints title "all doors"
set title "Memory"
set ylabel "PSS per door, kB"
set yrange [0:*]
plot "$csv" every ::1 using 1:7 with linespoints title "door"
set title "Key echo"
set ylabel "us"
set logscale y
set yrange [*:*]
plot "$csv" every ::1 using 1:8 with linespoints title "door p50", \
     "$csv" every ::1 using 1:9 with linespoints title "door p99", \
     "$csv" every ::1 using 1:10 with linespoints dt 2 title "C echo p50", \
     "$csv" every ::1 using 1:11 with linespoints dt 2 title "C echo p99"
unset multiplot
GNUPLOT
echo "wrote $out"
