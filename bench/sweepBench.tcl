# SPDX-License-Identifier: BSD-3-Clause
# sweepBench.tcl --
#
#	The sweep's figures worked out in the background: the frames a
#	second over 3072 x 3072 frames in the system's cache, with every
#	worker and with two; then, with the Sweep window open and a long
#	sweep at work, the delay of a key (one due every 20 ms, from its
#	press to the view drawn after it), a step through the series and
#	playing it beside the same with no sweep at work (the sweep gives
#	way to the frame on screen). Needs a display.
#
#	Usage: tclsh sweepBench.tcl BUILDDIR MAKEFRAME FRAMEDIR RUNS

lassign $argv buildDir makeframe frameDir runs
source [file join [file dirname [file normalize [info script]]] benchUtils.tcl]
loadViewer $buildDir

set stem [file join $frameDir sweep]
exec $makeframe --size 3072 --seed 9 --frames 16 $stem
set frames [lsort [glob ${stem}_*.img]]
cacheFiles $frames
# A long sweep: the sixteen frames over and over, all in the cache.
set rounds 16
set long {}
for {set r 0} {$r < $rounds} {incr r} {
    lappend long {*}$frames
}

proc frameIn {index} {
    incr ::framesIn
}
::frameview::listen sweepChanged frameIn

# sweepRate --
#	Frames a second of a sweep over files.
proc sweepRate {files} {
    set ::framesIn 0
    set started [clock microseconds]
    ::frameview::startSweep $files $files [::frameview::sweepNumbers $files] 100
    while {[::frameview::sweepPending] > 0} {
	vwait ::framesIn
    }
    set rate [expr {[llength $files] * 1e6 / ([clock microseconds] - $started)}]
    ::frameview::stopSweep
    return $rate
}

set allWorkers [::frameview::workers]
puts [format "%-60s %8s" "sweep of 3072 x 3072 frames from the cache" "frames/s"]
foreach workers [list $allWorkers 2] {
    ::frameview::workers $workers
    set rates {}
    for {set r 0} {$r < max(3, $runs / 3)} {incr r} {
	lappend rates [sweepRate $long]
    }
    puts [format "%-60s %8.1f" "  $workers workers ([expr {$workers - 1}] threads beside the window's)" \
	    [median $rates]]
}
::frameview::workers $allWorkers

::frameview::buildWindow
wm geometry $::frameview::top 1240x900
update
::frameview::openFrame [lindex $frames 0]
update

# step --
#	A step to the next frame of the series or back, the view drawn.
proc step {} {
    set number [::frameview::frameNumber [::frameview::shownFile]]
    ::frameview::stepSeries [expr {$number < 16 && $::direction > 0 ? 1 : -1}]
    if {[::frameview::frameNumber [::frameview::shownFile]] == $number} {
	set ::direction [expr {-$::direction}]
    }
    update
}
set direction 1

# keepSweeping --
#	A long sweep at work, in the Sweep window, again when it ends.
proc keepSweeping {} {
    if {[::frameview::sweepPending] == 0} {
	::frameview::startSweep $::long $::long [::frameview::sweepNumbers $::long] 100
    }
}
::frameview::listen sweepChanged [list apply {{index} keepSweeping}]

# stepTimes --
#	The median of runs steps, in ms, each after a pause of 50 ms.
proc stepTimes {count} {
    set times {}
    for {set k 0} {$k < $count} {incr k} {
	after 50 {set ::paused 1}
	vwait ::paused
	set started [clock microseconds]
	step
	lappend times [expr {([clock microseconds] - $started) / 1000.0}]
    }
    median $times
}

# playRate --
#	Frames a second playing the series at --fps 60, to the end and back.
proc playRate {} {
    ::frameview::openFrame [lindex $::frames 0]
    update
    set started [clock microseconds]
    set steps 0
    foreach direction {1 -1} {
	set before [::frameview::frameNumber [::frameview::shownFile]]
	::frameview::togglePlaying $direction
	while {[::frameview::playing]} {
	    vwait ::frameview::play(on)
	}
	incr steps [expr {abs([::frameview::frameNumber [::frameview::shownFile]] - $before)}]
    }
    expr {$steps * 1e6 / ([clock microseconds] - $started)}
}
::frameview::setPlayRate 60

set alone [stepTimes [expr {max(20, 3 * $runs)}]]
set playAlone [playRate]
::frameview::openSweepWindow {}
keepSweeping
set sweeping [stepTimes [expr {max(20, 3 * $runs)}]]
set playSweeping [playRate]

# A key due every 20 ms, over two seconds of sweeping.
proc probe {} {
    set ::probeDue [expr {[clock microseconds] + 20000}]
    after 20 {
	event generate $::frameview::w(canvas) <<Probe>> -when tail
    }
}
bind $::frameview::w(canvas) <<Probe>> {
    after idle {
	lappend ::keyDelays [expr {([clock microseconds] - $::probeDue) / 1000.0}]
	if {[llength $::keyDelays] < 100} probe else {set ::probed 1}
    }
}
set keyDelays {}
probe
vwait ::probed
set inDuring $framesIn
::frameview::closeSweepWindow

puts [format "%-60s %8s %8s" "the viewer with a sweep at work (3072 series)" "median" "longest"]
puts [format "%-60s %8.1f %8.1f" "  a key's delay, ms (100 keys)" [median $keyDelays] \
	[tcl::mathfunc::max {*}$keyDelays]]
puts [format "%-60s %8.1f" "  a step, ms, no sweep" $alone]
puts [format "%-60s %8.1f" "  a step, ms, a sweep at work" $sweeping]
puts [format "%-60s %8.2fx" "  the step with / without the sweep" [expr {$sweeping / $alone}]]
puts [format "%-60s %8.1f" "  playing at --fps 60, frames/s, no sweep" $playAlone]
puts [format "%-60s %8.1f" "  playing at --fps 60, frames/s, a sweep at work" $playSweeping]
exit
