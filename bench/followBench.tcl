# SPDX-License-Identifier: BSD-3-Clause
# followBench.tcl --
#
#	The cost of one look of the viewer at a followed folder of 20,000
#	frames in 50 series: the first one, which reads every name, one when
#	nothing changed, and one after the detector wrote a new frame. Needs
#	a display.
#
#	Usage: tclsh followBench.tcl BUILDDIR FRAMEDIR RUNS

lassign $argv buildDir frameDir runs
source [file join [file dirname [file normalize [info script]]] benchUtils.tcl]
loadViewer $buildDir

# pollMs --
#	Milliseconds of one poll, after before (a script) has run.
proc pollMs {{before {}}} {
    uplevel #0 $before
    set start [clock microseconds]
    ::frameview::pollFolder
    set ms [expr {([clock microseconds] - $start) / 1000.0}]
    ::frameview::stopPolling
    return $ms
}

set folder [file join $frameDir follow]
file mkdir $folder
set seriesCount 50
set perSeries 400
for {set s 1} {$s <= $seriesCount} {incr s} {
    for {set n 1} {$n <= $perSeries} {incr n} {
	close [open [file join $folder [format run%02d_%05d.img $s $n]] w]
    }
}

::frameview::buildWindow
update
::frameview::startFollowing $folder 3600000
::frameview::stopPolling
set firstMs [pollMs]
# The rest of the first look, over as many polls as it takes.
set restMs 0
set turns 1
while {[::frameview::followedFolderPending]} {
    set restMs [expr {$restMs + [pollMs]}]
    incr turns
}
# As between two frames: the folder unchanged for a few seconds.
file mtime $folder [expr {[clock seconds] - 3}]
set idleMs [median [lmap run [lrepeat $runs {}] {pollMs}]]
set next $perSeries
set newMs [median [lmap run [lrepeat $runs {}] {
    pollMs {close [open [file join $folder [format run%02d_%05d.img 7 [incr next]]] w]}
}]]

puts [format "%-44s %8s" "following 20,000 frames (medians of $runs)" ms]
puts [format "%-44s %8.1f" "first poll" $firstMs]
puts [format "%-44s %8.1f" "taking in all names, over $turns polls" [expr {$firstMs + $restMs}]]
puts [format "%-44s %8.1f" "a poll, nothing new" $idleMs]
puts [format "%-44s %8.1f" "a poll after a new frame" $newMs]
destroy $::frameview::top
file delete -force $folder
exit
