# SPDX-License-Identifier: BSD-3-Clause
# viewerBench.tcl --
#
#	The viewer's own costs on a 6144 x 6144 series: shrinking a whole
#	frame's photo to a 768 x 768 view by its strongest pixels (as the
#	batch modes still do), and stepping through the series at Fit (the
#	frame from the store, the next one read ahead, the view drawn,
#	histogram, header panel, title and status, until the viewer is idle)
#	beside frameRead of the same frames alone, and the same steps with
#	nothing read ahead; a change of window and of colour map at Fit (to
#	the view's photo updated); the parts of a step on their own,
#	makeframe writing such a frame, and how much of the view at Fit is
#	black. Needs a display.
#
#	The three figures that are compared (frameRead alone, the step, the
#	step with nothing read ahead) are measured in rounds, one of each a round
#	in an order that turns from round to round, each after the processor's
#	cache is filled with other data and with both frames in the system's
#	cache, so that none of them has a warmer start than the others or
#	runs while the machine is busier; their ratios are the medians of the
#	rounds' own ratios.
#
#	Usage: tclsh viewerBench.tcl BUILDDIR MAKEFRAME FRAMEDIR RUNS

lassign $argv buildDir makeframe frameDir runs
source [file join [file dirname [file normalize [info script]]] benchUtils.tcl]
loadViewer $buildDir

# once --
#	Milliseconds of one run of script, from a processor cache full of
#	other data (as a step finds it after the user looked at the frame).
proc once {script} {
    set ::scrub [string repeat . 50000000]
    unset ::scrub
    set start [clock microseconds]
    uplevel #0 $script
    expr {([clock microseconds] - $start) / 1000.0}
}

set stem [file join $frameDir view]
set makeMs [timeRuns [expr {min($runs, 3)}] {} \
	[list exec $makeframe --size 6144 --seed 3 $stem]]
exec $makeframe --size 6144 --seed 3 --frames 2 $stem
set frames [list ${stem}_001.img ${stem}_002.img]
# Written out and in the system's cache before anything is timed.
cacheFiles $frames

image create photo frame
image create photo view
frameRead ADSC [lindex $frames 0] frame 0 0
set shrinkMs [timeRuns $runs {} {::frameview::shrinkPhoto frame view 8}]
image delete view

# The viewer at Fit, sized so that the 6144 frame shows at 1:8 (768 x 768).
::frameview::buildWindow
wm geometry $::frameview::top 1240x900
update
::frameview::openFrame [lindex $frames 0]
update
set zoom [::frameview::zoomText]

# step --
#	A step to the other frame; with ahead 0, the frame read ahead is
#	dropped first, so that the step reads the file itself.
proc step {ahead} {
    if {!$ahead} {
	::frameview::store drop ahead
    }
    ::frameview::stepSeries [expr {[::frameview::frameNumber [::frameview::shownFile]] == 1 ? 1 : -1}]
    update
}
# frameRead alone reads, into a photo of the frame's size of its own, the
# frame the viewer steps to next, as a step would.
proc readAlone {} {
    set next [expr {[::frameview::frameNumber [::frameview::shownFile]] == 1 ? 1 : 0}]
    frameRead ADSC [lindex $::frames $next] frame 0 0
}
set variants {read {readAlone} step {step 1} plain {step 0}}
foreach {name script} $variants {
    uplevel #0 $script
    set times($name) {}
}
for {set r 0} {$r < $runs} {incr r} {
    set turned [concat [lrange $variants [expr {2 * ($r % 3)}] end] \
	    [lrange $variants 0 [expr {2 * ($r % 3) - 1}]]]
    foreach {name script} $turned {
	set ms($name) [once $script]
	lappend times($name) $ms($name)
    }
    lappend ratios(step) [expr {$ms(step) / $ms(read)}]
    lappend ratios(plain) [expr {$ms(plain) / $ms(read)}]
}
foreach name {read step plain} {
    set median($name) [median $times($name)]
}
image delete frame
step 1

set overloadCount $::frameview::overloads(count)
set findMs [timeRuns $runs {} {::frameview::store overloads shown}]
set histogramMs [timeRuns $runs {} [list ::frameview::drawHistogram \
	$::frameview::frame(histogram) $::frameview::histogram(axisMax)]]
# The view at Fit drawn from the store, in the inverted grey and a map.
set redrawGreyMs [timeRuns $runs {} ::frameview::redrawView]
::frameview::setColourMap heat
update
set redrawHeatMs [timeRuns $runs {} ::frameview::redrawView]
::frameview::setColourMap inverted
update
# A change of window, and of colour map, from the call to the view's
# photo updated (the viewer idle), as a slider or the C key makes it.
set windowMax 300
set windowMs [timeRuns $runs {} {
    ::frameview::setWindow 0 [incr ::windowMax 7]
    update idletasks
}]
set mapTurn 0
set mapMs [timeRuns $runs {} {
    ::frameview::setColourMap [lindex {heat viridis grey inverted} [expr {[incr ::mapTurn] % 4}]]
    update idletasks
}]
::frameview::setColourMap inverted
::frameview::autoWindow
update
# Black is the window's top: at Fit a black pixel is a block holding a spot.
set view $::frameview::viewPhoto
set blackShare [expr {100.0 * [regexp -all {#000000} [$view data]]
	/ ([image width $view] * [image height $view])}]

puts [format "%-44s %8s" "viewer, 6144 x 6144 (medians of $runs)" ms]
puts [format "%-44s %8.1f" "frameRead alone, existing photo" $median(read)]
puts [format "%-44s %8.1f" "step the series at Fit ($zoom)" $median(step)]
puts [format "%-44s %8.1f" "step at Fit, nothing read ahead" $median(plain)]
puts [format "%-44s %7.2fx" "step / frameRead, round by round" [median $ratios(step)]]
puts [format "%-44s %7.2fx" "step, nothing read ahead / frameRead" [median $ratios(plain)]]
puts [format "%-44s %8.1f" "change of window at Fit, to the view" $windowMs]
puts [format "%-44s %8.1f" "change of colour map at Fit, to the view" $mapMs]
puts [format "%-44s %8.1f" "count the $overloadCount overloads in memory" $findMs]
puts [format "%-44s %8.1f" "shrink a whole frame's photo to 768 x 768" $shrinkMs]
puts [format "%-44s %8.1f" "draw the histogram" $histogramMs]
puts [format "%-44s %8.1f" "redraw the view at Fit, inverted grey" $redrawGreyMs]
puts [format "%-44s %8.1f" "redraw the view at Fit, heat map" $redrawHeatMs]
puts [format "%-44s %8.1f" "makeframe, one frame" $makeMs]
puts [format "%-44s %7.2f%%" "black at Fit ($zoom)" $blackShare]
destroy $::frameview::top
exit
