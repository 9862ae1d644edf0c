# SPDX-License-Identifier: BSD-3-Clause
# stackBench.tcl --
#
#	Stacked frames on a 6144 x 6144 series in the page cache: the native
#	stackFrames alone on 10 frames (sum and maximum), the store folding
#	them in memory (store stack), and a stack of 10 on screen in the
#	viewer at Fit, stepped along the series (the stack folded in memory,
#	its histogram, overloads, redraw, title and status, until the viewer
#	is idle). Needs a display.
#
#	Usage: tclsh stackBench.tcl BUILDDIR MAKEFRAME FRAMEDIR RUNS

lassign $argv buildDir makeframe frameDir runs
source [file join [file dirname [file normalize [info script]]] benchUtils.tcl]
loadViewer $buildDir

set depth 10
set stem [file join $frameDir stack]
exec $makeframe --size 6144 --seed 4 --frames [expr {$depth + 1}] $stem
set frames [lsort [glob ${stem}_*.img]]
set arguments {}
foreach frame [lrange $frames 0 [expr {$depth - 1}]] {
    lappend arguments $frame 65535
}
set out [file join $frameDir stacked.img]
set sumMs [timeRuns $runs {} [list ::frameview::stackFrames sum $out {*}$arguments]]
set maxMs [timeRuns $runs {} [list ::frameview::stackFrames max $out {*}$arguments]]
file delete $out
set members [lrange $frames 0 [expr {$depth - 1}]]
set storeSumMs [timeRuns $runs {} [list ::frameview::store stack folded sum {*}$members]]
set storeMaxMs [timeRuns $runs {} [list ::frameview::store stack folded max {*}$members]]
::frameview::store drop folded

# The viewer at Fit, sized so that the 6144 frame shows at 1:8.
::frameview::buildWindow
wm geometry $::frameview::top 1240x900
update
::frameview::openFrame [lindex $frames 0]
::frameview::setStack $depth
update
# Between the first two frames, back and forth, until the viewer is idle.
set step {
    ::frameview::stepSeries [expr {[::frameview::frameNumber [::frameview::shownFile]] == 1 ? 1 : -1}]
    update
}
set stepMs [timeRuns $runs {} $step]
::frameview::setStack 1
update
set plainStepMs [timeRuns $runs {} $step]

puts [format "%-44s %8s" "stacks of $depth frames, 6144 x 6144 (medians of $runs)" ms]
puts [format "%-44s %8.1f" "stackFrames alone, sum" $sumMs]
puts [format "%-44s %8.1f" "stackFrames alone, maximum" $maxMs]
puts [format "%-44s %8.1f" "the store's stack in memory, sum" $storeSumMs]
puts [format "%-44s %8.1f" "the store's stack in memory, maximum" $storeMaxMs]
puts [format "%-44s %8.1f" "a stack of $depth on screen, stepping at Fit" $stepMs]
puts [format "%-44s %8.1f" "one frame on screen, stepping at Fit" $plainStepMs]
destroy $::frameview::top
exit
