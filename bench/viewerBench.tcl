# SPDX-License-Identifier: BSD-3-Clause
# viewerBench.tcl --
#
#	The viewer's own costs on a 6144 x 6144 series: shrinking the whole
#	frame to a 768 x 768 view by its strongest pixels, and stepping
#	through the series at Fit (frameRead, the shrunk redraw, histogram,
#	header panel, title and status, until the viewer is idle) beside
#	frameRead of the same frames alone, and the same steps without the
#	overloaded pixels looked for and painted; the parts of a step on
#	their own, the view coloured by a colour map, makeframe writing such
#	a frame, and how much of the view at Fit is black. Needs a display.
#
#	The three figures that are compared (frameRead alone, the step, the
#	step without overloads) are measured in rounds, one of each a round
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

# The step without overloads: neither looked for nor painted.
rename ::frameview::overloadsChanged ::frameview::overloadsChangedKept
proc ::frameview::overloadsChanged {} {
    if {$::frameview::overloads(on)} {
	::frameview::overloadsChangedKept
    }
}
proc step {overloads} {
    set ::frameview::overloads(on) $overloads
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
    lappend ratios(overloads) [expr {$ms(step) - $ms(plain)}]
}
foreach name {read step plain} {
    set median($name) [median $times($name)]
}
image delete frame
set ::frameview::overloads(on) 1
rename ::frameview::overloadsChanged {}
rename ::frameview::overloadsChangedKept ::frameview::overloadsChanged
step 1

set overloadCount $::frameview::overloads(count)
set findMs [timeRuns $runs {} [list ::frameview::readOverloads [::frameview::shownFile] \
	[::frameview::frameLayout] [::frameview::shownSaturation]]]
set markMs [timeRuns $runs {} ::frameview::markOverloads]
set histogramMs [timeRuns $runs {} [list ::frameview::drawHistogram \
	$::frameview::frame(histogram) $::frameview::histogram(axisMax)]]
# The colour map over the view at Fit, as each redraw does it: from the
# photo drawn off screen into the view photo on screen, against the
# inverted grey's redraw, which draws into the view photo itself.
set redrawGreyMs [timeRuns $runs {} ::frameview::redrawView]
::frameview::setColourMap heat
update
set redrawHeatMs [timeRuns $runs {} ::frameview::redrawView]
set colourMs [timeRuns $runs {} [list ::frameview::colourPhoto -into $::frameview::viewPhoto \
	[::frameview::drawingPhoto] heat]]
::frameview::setColourMap inverted
update
# Black is the window's top: at Fit a black pixel is a block holding a spot.
set view $::frameview::viewPhoto
set blackShare [expr {100.0 * [regexp -all {#000000} [$view data]]
	/ ([image width $view] * [image height $view])}]

puts [format "%-44s %8s" "viewer, 6144 x 6144 (medians of $runs)" ms]
puts [format "%-44s %8.1f" "frameRead alone, existing photo" $median(read)]
puts [format "%-44s %8.1f" "step the series at Fit ($zoom)" $median(step)]
puts [format "%-44s %8.1f" "step at Fit without overloads" $median(plain)]
puts [format "%-44s %7.2fx" "step / frameRead, round by round" [median $ratios(step)]]
puts [format "%-44s %7.2fx" "step without overloads / frameRead" [median $ratios(plain)]]
puts [format "%-44s %8.1f" "overloads: step with - without" [median $ratios(overloads)]]
puts [format "%-44s %8.1f" "find the $overloadCount overloads in the file" $findMs]
puts [format "%-44s %8.1f" "paint them into the view at Fit" $markMs]
puts [format "%-44s %8.1f" "shrink the whole frame to 768 x 768" $shrinkMs]
puts [format "%-44s %8.1f" "draw the histogram" $histogramMs]
puts [format "%-44s %8.1f" "redraw the view at Fit, inverted grey" $redrawGreyMs]
puts [format "%-44s %8.1f" "redraw the view at Fit, heat map" $redrawHeatMs]
puts [format "%-44s %8.1f" "colour the view at Fit into the screen (heat)" $colourMs]
puts [format "%-44s %8.1f" "makeframe, one frame" $makeMs]
puts [format "%-44s %7.2f%%" "black at Fit ($zoom)" $blackShare]
destroy $::frameview::top
exit
