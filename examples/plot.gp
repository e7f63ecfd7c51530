# Draws R against the angle of incidence from a tmstack results file.
#   gnuplot -e "in='RESULTS.txt'; out='PLOT.png'" examples/plot.gp
# Optional: title='...' (default: the input file's name).

if (!exists("in")) in = 'spr.txt'
if (!exists("out")) out = 'spr.png'
if (!exists("title")) title = in

set terminal pngcairo size 800,500 font ",11"
set output out
set title title noenhanced
set xlabel "Angle of incidence (degrees)"
set ylabel "Reflectance R (TM)"
set yrange [0:*]
set grid
set key off
plot in using 1:2 with lines linewidth 2
