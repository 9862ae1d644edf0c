# SPDX-License-Identifier: BSD-3-Clause
# overloads.tcl --
#
#	Overloaded pixels, those at or above the frame's saturation level,
#	painted in a signal colour over the view at every zoom (zoomed out,
#	the block that holds one), each marked by a small square about it so
#	that it is seen at every zoom, and counted in the status line. The
#	colour is the colour map's own (overloadColour: red, or cyan over
#	heat). The frame store counts and places them and drawView paints
#	them; the overloads of the frame on screen, and its saturation level,
#	are this file's: other files ask overloadText, overloadMarking and
#	shownSaturation.

namespace eval ::frameview {
    # on: the toggle; saturation: the frame's saturation level; count:
    # the frame's overloaded pixels ("" when they could not be counted);
    # places: where the first of them are, as the store gives them;
    # problem: why they could not be.
    variable overloads
    array set overloads {on 1 saturation 65535 count {} places {} problem {}}
}

# ::frameview::shownSaturation --
#	The saturation level of the frame on screen (the store's: a stack's
#	is 65535).
proc ::frameview::shownSaturation {} {
    variable overloads
    return $overloads(saturation)
}

# ::frameview::shownOverloadCount --
#	The overloaded pixels of the frame on screen; "" when they could not
#	be counted.
proc ::frameview::shownOverloadCount {} {
    variable overloads
    return $overloads(count)
}

# ::frameview::overloadsChanged --
#	A new frame is on screen: its saturation level, and its overloads at
#	that level, counted in the store's frame.
proc ::frameview::overloadsChanged {args} {
    variable overloads
    set overloads(saturation) [dict get [::frameview::store info shown] saturation]
    if {[catch {::frameview::store overloads shown} result]} {
	set overloads(count) {}
	set overloads(places) {}
	set overloads(problem) $result
	return
    }
    lassign $result overloads(count) overloads(places)
    set overloads(problem) {}
}
::frameview::listen frameLoaded ::frameview::overloadsChanged

# ::frameview::overloadText --
#	The status line's word on the overloads of the frame on screen.
proc ::frameview::overloadText {} {
    variable overloads
    if {$overloads(count) eq ""} {
	return [expr {$overloads(problem) eq "" ? "" : "overloads unknown: $overloads(problem)"}]
    }
    set text "$overloads(count) overloaded"
    if {!$overloads(on)} {
	append text " (not marked)"
    }
    return $text
}

# ::frameview::overloadMarking --
#	drawView's options that mark the overloads in the view shown through
#	the colour map map, when they are on.
proc ::frameview::overloadMarking {map} {
    variable overloads
    if {!$overloads(on) || $overloads(count) eq ""} {
	return {}
    }
    return [overloadOptions $map $overloads(places)]
}

# ::frameview::overloadOptions --
#	drawView's and framePng's options that paint the overloads over the
#	map, and mark those at places (the store's overloads' places).
proc ::frameview::overloadOptions {map places} {
    set colour [overloadColour $map]
    return [list -overloads $colour -marks [list $colour $places]]
}

