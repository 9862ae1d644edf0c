# SPDX-License-Identifier: BSD-3-Clause
# events.tcl --
#
#	What happened in the viewer, told to the parts that asked, as Tk's
#	virtual events and variable traces work: a part registers a command
#	for an event with listen, and the part where it happens announces
#	it, knowing nothing of who listens. So a part depends on the one it
#	listens to, never the other way round. Listeners are called in the
#	order they registered (the order the parts are sourced in), each
#	with the event's arguments appended. The events:
#	    frameLoaded HEADER WIDTH HEIGHT HISTOGRAM
#		a frame of another file, or the same file rewritten, was read
#		for the screen: its header's pairs, its size as stored, and
#		frameRead's 512 histogram bins
#	    frameReading
#		a frame is about to be read for the screen (work in the
#		background gives way)
#	    frameShown PATH NEW INDEX FRAMES
#		the frame of PATH is on screen and laid out (NEW: 1 when it
#		came with a frameLoaded), frame INDEX (from 0) of the FRAMES
#		its file holds
#	    windowChanged
#		the contrast window changed (or its marks must be drawn)
#	    windowShown
#		the frame on screen is to be shown through the window now
#		chosen
#	    coloursChanged
#		the colour map changed
#	    viewChanged
#		the zoom, pan or transpose changed
#	    geometryChosen
#		the 2-theta convention changed: the frame's resolutions are
#		other than they were
#	    overloadsToggled
#		the overloads' marking was turned on or off
#	    spotsChanged
#		the spots drawn changed
#	    pointerRead COLUMN ROW
#		the read-out under the pointer names the frame's pixel COLUMN,
#		ROW as stored (both "" off the frame)
#	    playStarted DIRECTION
#		a series began to play, forward (1) or backward (-1)
#	    sweepChanged INDEX
#		frame INDEX of the sweep was measured, or could not be read

namespace eval ::frameview {
    # Each event's commands, in the order they registered.
    variable listeners
    array set listeners {}
}

# ::frameview::listen --
#	Registers command (a command prefix) for event; once, however often
#	it is registered.
proc ::frameview::listen {event command} {
    variable listeners
    if {![info exists listeners($event)]} {
	set listeners($event) {}
    }
    if {$command ni $listeners($event)} {
	lappend listeners($event) $command
    }
}

# ::frameview::announce --
#	Tells event's listeners, each called at the global level with args
#	appended; an error in one is raised (the parts are the viewer's own).
proc ::frameview::announce {event args} {
    variable listeners
    if {![info exists listeners($event)]} {
	return
    }
    foreach command $listeners($event) {
	uplevel #0 [list {*}$command {*}$args]
    }
}
