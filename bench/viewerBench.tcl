# SPDX-License-Identifier: BSD-3-Clause
# viewerBench.tcl --
#
#	The viewer's own costs on a 6144 x 6144 series: shrinking the whole
#	frame to a 768 x 768 view by its strongest pixels, and stepping
#	through the series at Fit (frameRead, the shrunk redraw, histogram,
#	header panel, title and status, until the viewer is idle) beside
#	frameRead of the same frames alone, and the same steps without the
#	overloaded pixels looked for and painted, and the view coloured by a
#	colour map; makeframe writing such a frame,
#	and how much of the view at Fit is black. Needs a display.
#
#	Usage: tclsh viewerBench.tcl BUILDDIR MAKEFRAME FRAMEDIR RUNS

lassign $argv buildDir makeframe frameDir runs
source [file join [file dirname [file normalize [info script]]] benchUtils.tcl]
loadViewer $buildDir

# milliseconds --
#	Median milliseconds of script over runs runs, after one warm-up.
proc milliseconds {runs script} {
    uplevel #0 $script
    set times {}
    for {set r 0} {$r < $runs} {incr r} {
	set start [clock microseconds]
	uplevel #0 $script
	lappend times [expr {([clock microseconds] - $start) / 1000.0}]
    }
    median $times
}

set stem [file join $frameDir view]
set makeMs [milliseconds $runs [list exec $makeframe --size 6144 --seed 3 $stem]]
exec $makeframe --size 6144 --seed 3 --frames 2 $stem
set frames [list ${stem}_001.img ${stem}_002.img]

image create photo frame
image create photo view
frameRead ADSC [lindex $frames 0] frame 0 0
set shrinkMs [milliseconds $runs {::frameview::shrinkPhoto frame view 8}]

# frameRead alone, into a photo that has the frame's size, alternating
# the frames as the viewer's steps do.
set next 0
set readMs [milliseconds $runs {
    frameRead ADSC [lindex $frames [set next [expr {1 - $next}]]] frame 0 0
}]
image delete frame view

# The viewer at Fit, sized so that the 6144 frame shows at 1:8 (768 x 768).
::frameview::buildWindow
wm geometry $::frameview::top 1240x900
update
::frameview::openFrame [lindex $frames 0]
update
set stepMs [milliseconds $runs {
    ::frameview::stepSeries [expr {[::frameview::frameNumber [::frameview::shownFile]] == 1 ? 1 : -1}]
    update
}]
set zoom [::frameview::zoomText]
# The same steps without the overloads: neither looked for nor painted.
set withoutOverloads [list apply {{} {
    rename ::frameview::overloadsChanged ::frameview::overloadsChangedKept
    proc ::frameview::overloadsChanged {} {}
}}]
set ::frameview::overloads(on) 0
eval $withoutOverloads
set plainStepMs [milliseconds $runs {
    ::frameview::stepSeries [expr {[::frameview::frameNumber [::frameview::shownFile]] == 1 ? 1 : -1}]
    update
}]
rename ::frameview::overloadsChanged {}
rename ::frameview::overloadsChangedKept ::frameview::overloadsChanged
set ::frameview::overloads(on) 1
::frameview::stepSeries [expr {[::frameview::frameNumber [::frameview::shownFile]] == 1 ? 1 : -1}]
update
set overloadCount $::frameview::overloads(count)
set findMs [milliseconds $runs [list ::frameview::readOverloads [::frameview::shownFile] \
	[::frameview::frameLayout] [::frameview::shownSaturation]]]
set markMs [milliseconds $runs ::frameview::markOverloads]
# The colour map over the view at Fit, as each redraw does it: from the
# photo drawn off screen into the view photo on screen, against the
# inverted grey's redraw, which draws into the view photo itself.
set redrawGreyMs [milliseconds $runs ::frameview::redrawView]
::frameview::setColourMap heat
update
set redrawHeatMs [milliseconds $runs ::frameview::redrawView]
set colourMs [milliseconds $runs [list ::frameview::colourPhoto -into $::frameview::viewPhoto \
	[::frameview::drawingPhoto] heat]]
::frameview::setColourMap inverted
update
# Black is the window's top: at Fit a black pixel is a block holding a spot.
set view $::frameview::viewPhoto
set blackShare [expr {100.0 * [regexp -all {#000000} [$view data]]
	/ ([image width $view] * [image height $view])}]

puts [format "%-44s %8s" "viewer, 6144 x 6144 (medians of $runs)" ms]
puts [format "%-44s %8.1f" "shrink the whole frame to 768 x 768" $shrinkMs]
puts [format "%-44s %8.1f" "frameRead alone, existing photo" $readMs]
puts [format "%-44s %8.1f" "step the series at Fit ($zoom)" $stepMs]
puts [format "%-44s %7.2fx" "step / frameRead" [expr {$stepMs / $readMs}]]
puts [format "%-44s %8.1f" "step at Fit without overloads" $plainStepMs]
puts [format "%-44s %8.1f" "overloads: step with - without" [expr {$stepMs - $plainStepMs}]]
puts [format "%-44s %8.1f" "find the $overloadCount overloads in the file" $findMs]
puts [format "%-44s %8.1f" "paint them into the view at Fit" $markMs]
puts [format "%-44s %8.1f" "redraw the view at Fit, inverted grey" $redrawGreyMs]
puts [format "%-44s %8.1f" "redraw the view at Fit, heat map" $redrawHeatMs]
puts [format "%-44s %8.1f" "colour the view at Fit into the screen (heat)" $colourMs]
puts [format "%-44s %8.1f" "makeframe, one frame" $makeMs]
puts [format "%-44s %7.2f%%" "black at Fit ($zoom)" $blackShare]
destroy $::frameview::top
exit
