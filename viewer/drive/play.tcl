# SPDX-License-Identifier: BSD-3-Clause
# play.tcl --
#
#	Playing a series: Space shows frame after frame at up to play(fps)
#	frames a second, Shift+Space backward, on after timers so that the
#	viewer answers the user between steps; the frame it goes to next is
#	read ahead (readAhead.tcl) in its direction.

namespace eval ::frameview {
    # on, direction (1 or -1), fps (the rate asked for), timer (the next
    # step), shownAt (when the last few steps put their frame on screen,
    # for the rate achieved).
    variable play
    array set play {on 0 direction 1 fps 10 timer {} shownAt {}}
    # The rates the View menu offers.
    variable playRates {2 5 10 20 30}
}

# ::frameview::togglePlaying --
#	Space (direction 1) and Shift+Space (-1): plays the series from the
#	frame on screen, or stops playing.
proc ::frameview::togglePlaying {direction} {
    variable play
    if {$play(on)} {
	stopPlaying
	return
    }
    if {[shownFile] eq ""} {
	bell
	return
    }
    set play(on) 1
    set play(direction) $direction
    setReadAheadDirection $direction
    announce playStarted $direction
    set play(shownAt) {}
    set play(timer) [after 0 ::frameview::playStep]
    setStatus "playing"
}

# ::frameview::playing --
#	Whether a series is playing.
proc ::frameview::playing {} {
    variable play
    return $play(on)
}

# ::frameview::playTimer --
#	The timer of the next step while playing; "" when none is due.
proc ::frameview::playTimer {} {
    variable play
    return $play(timer)
}

# ::frameview::playRate --
#	The rate asked for, in frames a second.
proc ::frameview::playRate {} {
    variable play
    return $play(fps)
}

# ::frameview::stopPlaying --
#	Stops playing, if it is on; the frame on screen stays. A frame the
#	user moves to or opens stops it too (open.tcl calls this).
proc ::frameview::stopPlaying {} {
    variable play
    if {!$play(on)} {
	return
    }
    set play(on) 0
    setReadAheadDirection 1
    after cancel $play(timer)
    set play(timer) {}
    setStatus ""
}

# ::frameview::setPlayRate --
#	The rate asked for, in frames a second (from --fps or the View menu).
proc ::frameview::setPlayRate {fps} {
    variable play
    if {![isPlayRate $fps]} {
	return -code error "the rate of playing must be above 0 and at most\
		1000 frames a second, not \"$fps\""
    }
    set play(fps) $fps
}

# ::frameview::isPlayRate --
#	Whether fps is a rate of playing: above 0, at most 1000 frames a
#	second (written so that NaN is none).
proc ::frameview::isPlayRate {fps} {
    expr {[string is double -strict $fps] && $fps > 0 && $fps <= 1000}
}

# ::frameview::playStep --
#	Shows the next frame while playing and schedules the one after for
#	1000/fps ms after this step began, less the time the step took. At
#	the end of the series playing stops, unless following waits for new
#	frames; a frame that cannot be read stops it with the error.
proc ::frameview::playStep {} {
    variable play
    variable follow
    set play(timer) {}
    if {!$play(on)} {
	return
    }
    set started [clock microseconds]
    set period [expr {1000.0 / $play(fps)}]
    set file [shownFile]
    set next [frameNeighbour $file [shownFrameIndex] [shownFrameCount] $play(direction)]
    if {$next eq ""} {
	if {$play(direction) > 0 && $follow(on)} {
	    setStatus "playing: waiting for the frame after [fileName $file]"
	    set play(timer) [after [expr {int($period)}] ::frameview::playStep]
	    return
	}
	stopPlaying
	setStatus "played to the [expr {$play(direction) > 0 ? {end} : {start}}]\
		of the series"
	return
    }
    # This step reads the frame itself: a read ahead not begun is moot.
    cancelReadAhead
    if {[catch {loadFrame {*}[linsert $next 1 [windowChoice]]} message]} {
	stopPlaying
	alert $message
	return
    }
    # The frame is on screen, and the read ahead of the next one begun,
    # before the time to the next one is counted.
    update idletasks
    if {!$play(on)} {
	return
    }
    set now [clock microseconds]
    set play(shownAt) [lrange [linsert $play(shownAt) end $now] end-10 end]
    showPlayStatus
    set spent [expr {($now - $started) / 1000.0}]
    set play(timer) [after [expr {max(0, int($period - $spent))}] \
	    ::frameview::playStep]
}

# ::frameview::showPlayStatus --
#	"playing" and the rate achieved over the last steps, in the status
#	line's message.
proc ::frameview::showPlayStatus {} {
    variable play
    set text "playing"
    set rate [playRateAchieved]
    if {$rate > 0} {
	append text [format " at %.1f frames/s" $rate]
    }
    append text " (of [format %g $play(fps)])"
    setStatus $text
}

# ::frameview::playRateAchieved --
#	Frames a second shown over the last steps, 0 before two steps.
proc ::frameview::playRateAchieved {} {
    variable play
    set count [llength $play(shownAt)]
    if {$count < 2} {
	return 0
    }
    set span [expr {[lindex $play(shownAt) end] - [lindex $play(shownAt) 0]}]
    expr {$span > 0 ? ($count - 1) * 1e6 / $span : 0}
}

