# SPDX-License-Identifier: BSD-3-Clause
# window.tcl --
#
#	The contrast window: bounds typed, slid or automatic, and the
#	histogram's intensity range they move in. The window is this file's:
#	other files ask windowBounds, windowChoice and windowText.

namespace eval ::frameview {
    # min, max: the window; auto: whether it is the automatic one;
    # shownWindow: {min max auto} of the frame on screen, put back when a
    # window asked for cannot be shown; axisMax: the end of the
    # histogram's intensity range; highest: about the frame's highest
    # intensity, where the sliders end. The texts of the entries and sliders
    # are minText, maxText, minScale and maxScale.
    variable contrast
    array set contrast {
	min 0 max 0 auto 1 shownWindow {0 0 1} axisMax 1024 highest 0
	minText 0 maxText 0 minScale 0 maxScale 0
    }
}

# ::frameview::windowBounds --
#	{min max} of the window.
proc ::frameview::windowBounds {} {
    variable contrast
    return [list $contrast(min) $contrast(max)]
}

# ::frameview::windowChoice --
#	"auto" while the window is the automatic one, else "chosen": the
#	window a frame read next keeps.
proc ::frameview::windowChoice {} {
    variable contrast
    return [expr {$contrast(auto) ? "auto" : "chosen"}]
}

# ::frameview::windowText --
#	The window as the status line says it.
proc ::frameview::windowText {} {
    variable contrast
    set text "window $contrast(min) to $contrast(max)"
    if {$contrast(auto)} {
	append text " (auto)"
    }
    return $text
}

# ::frameview::setShownWindow --
#	A frame was read through the window min..max, the automatic one when
#	choice is "auto": that is the window now, and the one put back later.
proc ::frameview::setShownWindow {min max choice} {
    variable contrast
    set contrast(auto) [expr {$choice eq "auto"}]
    set contrast(min) $min
    set contrast(max) $max
    set contrast(shownWindow) [list $min $max $contrast(auto)]
    showWindowValues
}

# ::frameview::setWindowAxis --
#	A new frame's histogram: the intensity range the sliders and the
#	histogram span, from the automatic window (or, for a window of the
#	user's, what it would be). Returns it.
proc ::frameview::setWindowAxis {histogram} {
    variable contrast
    set autoMax [expr {$contrast(auto) ? $contrast(max) : [automaticMaximum $histogram]}]
    set contrast(axisMax) [axisMaximum $autoMax]
    set contrast(highest) [highestIntensity $histogram]
    updateScales
    return $contrast(axisMax)
}

# ::frameview::restoreShownWindow --
#	Puts back the window of the frame on screen, after a window asked
#	for could not be shown.
proc ::frameview::restoreShownWindow {} {
    variable contrast
    lassign $contrast(shownWindow) contrast(min) contrast(max) contrast(auto)
    showWindowValues
    announce windowChanged
}

# ::frameview::axisMaximum --
#	The histogram's intensity range: three times the automatic window,
#	rounded up to 1, 2 or 5 times a power of ten. The strong spots' long
#	tail is cut off so that the window can be dragged precisely.
proc ::frameview::axisMaximum {autoMax} {
    return [expr {min(32768, [niceCeiling [expr {max(128, 3 * $autoMax)}]])}]
}

# ::frameview::niceCeiling --
#	The least of factors (by default 1, 2 or 5) times a power of ten
#	that is at least value (above 0), for the end of a plot's axis.
proc ::frameview::niceCeiling {value {factors {1 2 5 10}}} {
    # Below 1 the power is a fraction: an integer power would be 0.
    set power [expr {int(floor(log10($value)))}]
    set decade [expr {$power >= 0 ? 10 ** $power : 10.0 ** $power}]
    foreach factor $factors {
	if {$factor * $decade >= $value} {
	    return [expr {$factor * $decade}]
	}
    }
}

# ::frameview::automaticMaximum --
#	About the automatic window's maximum, four times the mean intensity,
#	from the histogram alone (each count taken at its bin's middle), for
#	a frame read through a window of the user's.
proc ::frameview::automaticMaximum {histogram} {
    set count 0
    set sum 0
    set k 0
    foreach bin $histogram {
	incr count $bin
	incr sum [expr {$bin * (64 * $k + 32)}]
	incr k
    }
    return [expr {$count ? 4 * $sum / $count : 0}]
}

# ::frameview::parseWindow --
#	Reads min and max as window bounds: decimal whole numbers (a leading
#	zero does not make them octal) that frameRead takes as they are, in
#	32 bits. Leaves {min max} in windowVar and returns "", or returns
#	what is wrong with them.
proc ::frameview::parseWindow {min max windowVar} {
    upvar 1 $windowVar window
    set given "not \"$min\" and \"$max\""
    set bounds {}
    foreach text [list $min $max] {
	if {![regexp {^([-+]?)0*([0-9]+)$} $text -> sign digits]} {
	    return "whole numbers, $given"
	}
	set value [expr {$sign eq "-" ? -$digits : $digits}]
	if {$value < -2147483648 || $value > 2147483647} {
	    return "whole numbers from -2147483648 to 2147483647, $given"
	}
	lappend bounds $value
    }
    set window $bounds
    return ""
}

# ::frameview::orderProblem --
#	What is wrong with the order of window bounds min..max (whole
#	numbers), for the same sentences as parseWindow's; "" unless min is
#	above max: one the other way round shows nothing a user can read.
#	Equal bounds are a threshold (0 0 the automatic window), as frameRead
#	takes them.
proc ::frameview::orderProblem {min max} {
    if {$min <= $max} {
	return ""
    }
    return "MIN not above MAX, not \"$min\" and \"$max\""
}

# ::frameview::setWindow --
#	The user's window min..max, unless parseWindow refuses it.
proc ::frameview::setWindow {min max} {
    variable contrast
    set problem [parseWindow [string trim $min] [string trim $max] window]
    if {$problem eq ""} {
	set problem [orderProblem {*}$window]
    }
    if {$problem ne ""} {
	alert "the window bounds must be $problem"
	showWindowValues
	return
    }
    lassign $window min max
    if {$min == $contrast(min) && $max == $contrast(max) && !$contrast(auto)} {
	return
    }
    set contrast(auto) 0
    set contrast(min) $min
    set contrast(max) $max
    showWindowValues
    announce windowChanged
    reloadFrame
}

# ::frameview::autoWindow --
#	Back to the automatic window.
proc ::frameview::autoWindow {} {
    variable contrast
    set contrast(auto) 1
    reloadFrame
}

# ::frameview::chooseAutoWindow --
#	The automatic window for the frames shown next, as the viewer starts
#	(the frame on screen, if any, keeps the one it was read through).
proc ::frameview::chooseAutoWindow {} {
    variable contrast
    set contrast(auto) 1
}

# ::frameview::applyEntries --
#	Return in Min or Max: the window typed, and the keys go back to the
#	view, so that + zooms instead of going into the entry.
proc ::frameview::applyEntries {} {
    variable contrast
    variable w
    setWindow $contrast(minText) $contrast(maxText)
    if {[winfo exists $w(canvas)]} {
	focus $w(canvas)
    }
}

# ::frameview::scaleMoved --
#	A slider moved: which is "min" or "max".
proc ::frameview::scaleMoved {which value} {
    variable contrast
    # The sliders cannot cross: each stops a step short of the other.
    set value [expr {round($value)}]
    if {$which eq "min"} {
	set value [expr {min($value, $contrast(max) - 1)}]
	setWindow $value $contrast(max)
    } else {
	set value [expr {max($value, $contrast(min) + 1)}]
	setWindow $contrast(min) $value
    }
    set contrast(${which}Scale) $value
}

proc ::frameview::showWindowValues {} {
    variable contrast
    foreach which {min max} {
	set contrast(${which}Text) $contrast($which)
	set contrast(${which}Scale) $contrast($which)
    }
}

# ::frameview::highestIntensity --
#	The top of the highest bin of histogram that counts a pixel: about
#	the frame's highest intensity, as frameRead reads it (at most 32767).
proc ::frameview::highestIntensity {histogram} {
    for {set k [expr {[llength $histogram] - 1}]} {$k >= 0} {incr k -1} {
	if {[lindex $histogram $k] > 0} {
	    return [expr {min(32767, 64 * $k + 63)}]
	}
    }
    return 0
}

# ::frameview::updateScales --
#	Sliders span the histogram's intensity range, and beyond it up to the
#	frame's highest intensity, so that a window can take in the strongest
#	spots.
proc ::frameview::updateScales {} {
    variable contrast
    variable w
    set top [expr {max($contrast(axisMax), $contrast(highest))}]
    $w(minScale) configure -to $top
    $w(maxScale) configure -to $top
}

# ::frameview::buildWindowControls --
#	The window's entries, sliders and Auto button in the side panel.
proc ::frameview::buildWindowControls {side} {
    variable w
    set controls [ttk::labelframe $side.window -text "Window" -padding 4]
    foreach which {min max} label {Min Max} {
	ttk::label $controls.${which}Label -text $label
	set w(${which}Entry) [ttk::entry $controls.${which}Entry -width 8 \
		-textvariable ::frameview::contrast(${which}Text)]
	set w(${which}Scale) [ttk::scale $controls.${which}Scale -from 0 -to 1024 \
		-variable ::frameview::contrast(${which}Scale) \
		-command [list ::frameview::scaleMoved $which]]
	bind $w(${which}Entry) <Return> ::frameview::applyEntries
	bind $w(${which}Entry) <KP_Enter> ::frameview::applyEntries
	grid $controls.${which}Label $w(${which}Entry) $w(${which}Scale) -sticky ew -pady 1
    }
    set w(auto) [ttk::button $controls.auto -text Auto -command ::frameview::autoWindow]
    grid $w(auto) - - -sticky w -pady {3 0}
    grid columnconfigure $controls 2 -weight 1
    return $controls
}

# ::frameview::reloadFrame --
#	Shows the current frame through the window asked for, once for any
#	number of requests made before the viewer is idle again: the frame is
#	in memory, so this is a redraw, never a read of the file.
proc ::frameview::reloadFrame {} {
    variable frame
    if {$frame(file) eq "" || $frame(reloadPending)} {
	return
    }
    set frame(reloadPending) 1
    after idle ::frameview::reloadNow
}

# ::frameview::reloadPending --
#	Whether a window asked for still waits for the viewer to be idle.
proc ::frameview::reloadPending {} {
    variable frame
    return $frame(reloadPending)
}

proc ::frameview::reloadNow {} {
    variable frame
    set frame(reloadPending) 0
    if {$frame(file) eq ""} {
	return
    }
    if {[windowChoice] eq "auto"} {
	set values [::frameview::store info shown]
	setShownWindow {*}[lrange [dict get $values histogram] 512 513] auto
    } else {
	setShownWindow {*}[windowBounds] chosen
    }
    announce windowShown
}
