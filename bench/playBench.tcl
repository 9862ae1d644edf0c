# SPDX-License-Identifier: BSD-3-Clause
# playBench.tcl --
#
#	Playing a series in the viewer: the frames a 6144 x 6144 series shows
#	a second at Fit, played at --fps 60 forward and back over 20 steps,
#	beside the frames a second frameRead alone reads of the same series;
#	and a step through a gzip series beside the same step through the
#	plain one (from the step to the frame on screen), each after half a
#	second in which the next frame was read ahead, in rounds of each in
#	turn. Needs a display.
#
#	Usage: tclsh playBench.tcl BUILDDIR MAKEFRAME FRAMEDIR RUNS

lassign $argv buildDir makeframe frameDir runs
source [file join [file dirname [file normalize [info script]]] benchUtils.tcl]
loadViewer $buildDir

# pause --
#	Lets the event loop run for ms milliseconds (the read ahead runs).
proc pause {ms} {
    after $ms {set ::paused 1}
    vwait ::paused
}

# playUntilStopped --
#	Plays in direction until the end of the series; returns the steps.
proc playUntilStopped {direction} {
    set before [::frameview::frameNumber [::frameview::shownFile]]
    ::frameview::togglePlaying $direction
    while {[::frameview::playing]} {
	vwait ::frameview::play(on)
    }
    expr {abs([::frameview::frameNumber [::frameview::shownFile]] - $before)}
}

::frameview::buildWindow
wm geometry $::frameview::top 1240x900
update

# A 6144 series of 6 frames, played to the end and back twice (20 steps).
set stem [file join $frameDir play]
exec $makeframe --size 6144 --seed 4 --frames 6 $stem
# Written out and in the system's cache before playing.
cacheFiles [glob ${stem}_*.img]
::frameview::setPlayRate 60
::frameview::openFrame ${stem}_001.img
update
set zoom [::frameview::zoomText]
set started [clock microseconds]
set steps 0
foreach direction {1 -1 1 -1} {
    incr steps [playUntilStopped $direction]
}
set playedRate [expr {$steps * 1e6 / ([clock microseconds] - $started)}]
image create photo alone
set aloneMs [timeRuns $runs {} [list apply {{stem} {
    foreach n {1 2 3 4 5 6} {
	frameRead ADSC ${stem}_00$n.img alone 0 0
    }
}} $stem]]
image delete alone
set aloneRate [expr {6000.0 / $aloneMs}]
file delete {*}[glob ${stem}_*.img]

# stepRound --
#	Adds to the list in timesVar the times of the four steps through the
#	five frames from first, each after a pause of half a second.
proc stepRound {first timesVar} {
    upvar 1 $timesVar times
    ::frameview::openFrame $first
    update
    for {set s 0} {$s < 4} {incr s} {
	pause 500
	set start [clock microseconds]
	::frameview::stepSeries 1
	update
	lappend times [expr {([clock microseconds] - $start) / 1000.0}]
    }
}

# A 4096 series of 5 frames, plain and gzipped, written out before any
# step is timed, stepped through in rounds of the plain series and the
# gzip one in turn (which first turning from round to round), so that
# both meet the machine in the same state.
set stem [file join $frameDir step]
exec $makeframe --size 4096 --seed 5 --frames 5 $stem
set gzStem [file join $frameDir gzstep]
foreach n {1 2 3 4 5} {
    exec gzip -c ${stem}_00$n.img > ${gzStem}_00$n.img.gz
}
exec sync
set rounds [expr {min($runs, 5)}]
set plainTimes {}
set gzTimes {}
set ratios {}
for {set r 0} {$r < $rounds} {incr r} {
    set plainBefore [llength $plainTimes]
    set gzBefore [llength $gzTimes]
    if {$r % 2 == 0} {
	stepRound ${stem}_001.img plainTimes
	stepRound ${gzStem}_001.img.gz gzTimes
    } else {
	stepRound ${gzStem}_001.img.gz gzTimes
	stepRound ${stem}_001.img plainTimes
    }
    lappend ratios [expr {[median [lrange $gzTimes $gzBefore end]]
	    / [median [lrange $plainTimes $plainBefore end]]}]
}
set plainMs [median $plainTimes]
set gzMs [median $gzTimes]
# The same gzip steps with nothing read ahead, for comparison.
rename ::frameview::readNextAhead ::frameview::readNextAheadKept
proc ::frameview::readNextAhead {} {}
set coldTimes {}
stepRound ${gzStem}_001.img.gz coldTimes
set coldMs [median $coldTimes]
rename ::frameview::readNextAhead {}
rename ::frameview::readNextAheadKept ::frameview::readNextAhead
file delete {*}[glob ${stem}_*.img ${gzStem}_*.img.gz]

puts [format "%-52s %8s" "playing a series" figure]
puts [format "%-52s %8.1f" "6144 x 6144 at Fit ($zoom), --fps 60: frames/s" $playedRate]
puts [format "%-52s %8.1f" "frameRead alone, the same frames: frames/s" $aloneRate]
puts [format "%-52s %8.1f" "4096 x 4096, step after 0.5 s, plain: ms" $plainMs]
puts [format "%-52s %8.1f" "the same, gzip, read ahead: ms" $gzMs]
puts [format "%-52s %7.2fx" "gzip / plain" [expr {$gzMs / $plainMs}]]
puts [format "%-52s %s" "gzip / plain, round by round" [lmap ratio $ratios {format %.2f $ratio}]]
puts [format "%-52s %8.1f" "gzip with nothing read ahead: ms" $coldMs]
destroy $::frameview::top
exit
