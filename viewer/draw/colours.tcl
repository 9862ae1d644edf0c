# SPDX-License-Identifier: BSD-3-Clause
# colours.tcl --
#
#	Colour maps: the view (drawView's -colours), and headless PNGs,
#	shown through a map of frameRead's grey levels instead of its
#	inverted grey. The map in use is this file's: other files ask
#	colourMapName.

namespace eval ::frameview {
    # The maps, in the order the C key cycles through them, with their
    # labels in the View menu. inverted is frameRead's own image.
    variable colourMaps {
	inverted {Inverted grey}
	grey {Grey}
	heat {Heat}
	viridis {Viridis}
    }
    variable colours
    array set colours {map inverted}
}

# ::frameview::colourMapName --
#	The map the view is shown through.
proc ::frameview::colourMapName {} {
    variable colours
    return $colours(map)
}

# ::frameview::colourMapLabel --
#	The View menu's label of the map name.
proc ::frameview::colourMapLabel {name} {
    variable colourMaps
    return [dict get $colourMaps [checkColourMap $name]]
}

# ::frameview::checkColourMap --
#	name when it is a map, else an error that lists them.
proc ::frameview::checkColourMap {name} {
    variable colourMaps
    if {![dict exists $colourMaps $name]} {
	set names [dict keys $colourMaps]
	error "unknown colour map \"$name\": must be [join [lrange $names 0 end-1] {, }] or [lindex $names end]"
    }
    return $name
}

# ::frameview::setColourMap --
#	Shows the view through the map name: drawn again, and the
#	histogram's window band in the map's colours.
proc ::frameview::setColourMap {name} {
    variable colours
    set colours(map) [checkColourMap $name]
    colourMapChanged
}

proc ::frameview::colourMapChanged {} {
    announce coloursChanged
}

# ::frameview::cycleColourMap --
#	The next map (the C key), after the last the first.
proc ::frameview::cycleColourMap {} {
    variable colourMaps
    variable colours
    set names [dict keys $colourMaps]
    set next [expr {([lsearch -exact $names $colours(map)] + 1) % [llength $names]}]
    setColourMap [lindex $names $next]
}

# ::frameview::mapColours --
#	count colours of the map in use from the weakest to the strongest
#	grey level, for the histogram's window band.
proc ::frameview::mapColours {count} {
    variable colours
    set table [colourMap $colours(map)]
    set result {}
    for {set k 0} {$k < $count} {incr k} {
	# The middle of each step of the window: grey 255 is its bottom.
	set grey [expr {255 - int((($k + 0.5) * 256) / $count)}]
	lappend result [lindex $table $grey]
    }
    return $result
}

# ::frameview::addColourEntries --
#	The maps as radio entries in the View menu.
proc ::frameview::addColourEntries {menu} {
    variable colourMaps
    set first 1
    foreach {name label} $colourMaps {
	$menu add radiobutton -label $label -value $name \
		-accelerator [expr {$first ? "C" : ""}] \
		-variable ::frameview::colours(map) -command ::frameview::colourMapChanged
	set first 0
    }
}
