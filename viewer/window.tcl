# window.tcl --
#
#	The contrast window: bounds typed, slid or automatic, and the
#	histogram's intensity range they move in.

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
    set decade [expr {10 ** int(floor(log10($value)))}]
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

# ::frameview::setWindow --
#	The user's window min..max, unless parseWindow refuses it.
proc ::frameview::setWindow {min max} {
    variable state
    set problem [parseWindow [string trim $min] [string trim $max] window]
    if {$problem ne ""} {
	alert "the window bounds must be $problem"
	showWindowValues
	return
    }
    lassign $window min max
    if {$min == $state(min) && $max == $state(max) && !$state(auto)} {
	return
    }
    set state(auto) 0
    set state(min) $min
    set state(max) $max
    showWindowValues
    markWindow
    reloadFrame
}

# ::frameview::autoWindow --
#	Back to the automatic window.
proc ::frameview::autoWindow {} {
    variable state
    set state(auto) 1
    reloadFrame
}

proc ::frameview::applyEntries {} {
    variable ui
    setWindow $ui(minText) $ui(maxText)
}

# ::frameview::scaleMoved --
#	A slider moved: which is "min" or "max".
proc ::frameview::scaleMoved {which value} {
    variable state
    set value [expr {round($value)}]
    if {$which eq "min"} {
	setWindow $value $state(max)
    } else {
	setWindow $state(min) $value
    }
}

proc ::frameview::showWindowValues {} {
    variable state
    variable ui
    set ui(minText) $state(min)
    set ui(maxText) $state(max)
    set ui(minScale) $state(min)
    set ui(maxScale) $state(max)
}

# ::frameview::updateScales --
#	Sliders span the histogram's intensity range.
proc ::frameview::updateScales {} {
    variable state
    variable w
    $w(minScale) configure -to $state(axisMax)
    $w(maxScale) configure -to $state(axisMax)
}

# ::frameview::buildWindowControls --
#	The window's entries, sliders and Auto button in the side panel.
proc ::frameview::buildWindowControls {side} {
    variable w
    set controls [ttk::labelframe $side.window -text "Window" -padding 4]
    foreach which {min max} label {Min Max} {
	ttk::label $controls.${which}Label -text $label
	set w(${which}Entry) [ttk::entry $controls.${which}Entry -width 8 \
		-textvariable ::frameview::ui(${which}Text)]
	set w(${which}Scale) [ttk::scale $controls.${which}Scale -from 0 -to 1024 \
		-variable ::frameview::ui(${which}Scale) \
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
