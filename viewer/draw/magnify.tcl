# SPDX-License-Identifier: BSD-3-Clause
# magnify.tcl --
#
#	The Magnify window: the raw values of the pixels around the one the
#	read-out names, as a grid of numbers laid out as the view shows them
#	(transposed with it), from the frame in memory; overloaded pixels in
#	red, masked ones as a dash; the centre pixel's column, row and
#	resolution above. It follows the pointer and the frame as it steps.
#	The pointer moves far more often than the grid can be drawn: each
#	move only notes the pixel, and one redraw, when the viewer is idle,
#	shows the last one.

namespace eval ::frameview {
    # on: the window is open (the menu's check button); at: {column row}
    # of the centre pixel, as stored, "" before the pointer was over a
    # frame; pending: a redraw waits for the viewer to be idle; redraws:
    # how many were drawn (for the tests); title: the line above the grid;
    # cells: the grid's size its items were made for; cellWidth: their
    # width in screen pixels.
    variable magnify
    array set magnify {
	on 0 at {} pending 0 redraws 0 title {} cells 0 cellWidth 0
    }
    # The grid's side, in pixels of the frame (odd: the centre is one).
    variable magnifySize 9
    variable magnifyColours {value #000000 overloaded #cc0000 masked #888a85 centre #3465a4}
}

# ::frameview::magnifyWindow --
#	The Magnify window's path.
proc ::frameview::magnifyWindow {} {
    variable top
    return $top.magnify
}

# ::frameview::toggleMagnify --
#	Key V: opens the Magnify window, or closes it.
proc ::frameview::toggleMagnify {} {
    variable magnify
    set magnify(on) [expr {![winfo exists [magnifyWindow]]}]
    magnifyToggled
}

# ::frameview::magnifyToggled --
#	magnify(on) was set (by the menu's check button, or toggleMagnify):
#	the window opens or closes to match.
proc ::frameview::magnifyToggled {} {
    variable magnify
    if {$magnify(on)} {
	openMagnify
    } else {
	closeMagnify
    }
}

# ::frameview::openMagnify --
#	Opens the Magnify window (raises it when open), beside the viewer's
#	window when the screen has room there, else over the view's top
#	right corner.
proc ::frameview::openMagnify {} {
    variable magnify
    variable magnifyColours
    set m [magnifyWindow]
    set magnify(on) 1
    if {[winfo exists $m]} {
	raise $m
	return
    }
    toplevel $m
    wm title $m "Magnify - frameview"
    ttk::label $m.title -textvariable ::frameview::magnify(title) -anchor w -padding {6 4}
    canvas $m.grid -background white -highlightthickness 0
    pack $m.title -side top -fill x
    pack $m.grid -side top -padx 6 -pady {0 6}
    bind $m <Key-Escape> ::frameview::closeMagnify
    bind $m.grid <Destroy> {
	set ::frameview::magnify(on) 0
	set ::frameview::magnify(cells) 0
    }
    set magnify(cells) 0
    redrawMagnify
    placeMagnify $m
}

# ::frameview::placeMagnify --
#	Puts the Magnify window to the right of the viewer's window when it
#	fits on the screen there; else over the bottom of the side panel
#	(the header's rows), or with the panel folded away, over the top
#	right of the view.
proc ::frameview::placeMagnify {m} {
    variable top
    variable w
    update idletasks
    set width [winfo reqwidth $m]
    set height [winfo reqheight $m]
    set right [expr {[winfo rootx $top] + [winfo width $top]}]
    if {$right + $width <= [winfo screenwidth $m]} {
	set x $right
	set y [winfo rooty $top]
    } elseif {[winfo ismapped $w(header)]} {
	set x [expr {max(0, $right - $width - 8)}]
	set y [expr {max(0, [winfo rooty $w(header)] + [winfo height $w(header)] - $height)}]
    } else {
	set c $w(canvas)
	set x [expr {max(0, [winfo rootx $c] + [winfo width $c] - $width - 8)}]
	set y [expr {[winfo rooty $c] + 8}]
    }
    wm geometry $m +$x+$y
}

proc ::frameview::closeMagnify {} {
    variable magnify
    set magnify(on) 0
    destroy [magnifyWindow]
}

# ::frameview::magnifyPointerRead --
#	The read-out names the pixel column, row (both "" off the frame):
#	noted, and one redraw asked for. Off the frame the grid keeps the
#	last pixel, so that it can still be read with the pointer over the
#	Magnify window itself.
proc ::frameview::magnifyPointerRead {column row} {
    variable magnify
    if {$column eq ""} {
	return
    }
    set magnify(at) [list $column $row]
    scheduleMagnify
}
::frameview::listen pointerRead ::frameview::magnifyPointerRead

# ::frameview::scheduleMagnify --
#	One redraw of the grid when the viewer is next idle, however many
#	moves and frames come before it.
proc ::frameview::scheduleMagnify {args} {
    variable magnify
    if {$magnify(pending) || ![winfo exists [magnifyWindow]]} {
	return
    }
    set magnify(pending) 1
    after idle ::frameview::redrawMagnify
}
::frameview::listen frameShown ::frameview::scheduleMagnify

# ::frameview::magnifyValues --
#	The grid's values, row by row as the view shows them: each pixel's
#	raw value from the store ("" off the frame), around stored column,
#	row of the frame on screen, size pixels a side.
proc ::frameview::magnifyValues {column row size} {
    lassign [frameLayout] - width height
    set half [expr {$size / 2}]
    # The stored block around the pixel, cut by the frame's edges.
    set left [expr {max(0, $column - $half)}]
    set top [expr {max(0, $row - $half)}]
    set right [expr {min($width, $column + $half + 1)}]
    set bottom [expr {min($height, $row + $half + 1)}]
    set values {}
    if {$right > $left && $bottom > $top} {
	set values [::frameview::store intensities shown $left $top \
		[expr {$right - $left}] [expr {$bottom - $top}]]
    }
    set transposed [isTransposed]
    set grid {}
    for {set j -$half} {$j <= $half} {incr j} {
	for {set i -$half} {$i <= $half} {incr i} {
	    lassign [expr {$transposed ? [list $j $i] : [list $i $j]}] dx dy
	    set x [expr {$column + $dx}]
	    set y [expr {$row + $dy}]
	    if {$x < $left || $x >= $right || $y < $top || $y >= $bottom} {
		lappend grid {}
	    } else {
		lappend grid [lindex $values [expr {($y - $top) * ($right - $left) + $x - $left}]]
	    }
	}
    }
    return $grid
}

# ::frameview::magnifyCell --
#	How a value shows in the grid: {text kind}, kind value, overloaded
#	or masked. A masked pixel (the store gives {masked REASON}) is a
#	dash; anything else that is not a count is shown as it is.
proc ::frameview::magnifyCell {value saturation} {
    if {$value eq ""} {
	return {{} value}
    }
    if {[string is wide -strict $value]} {
	return [list $value [expr {$value >= $saturation ? "overloaded" : "value"}]]
    }
    if {[lindex $value 0] eq "masked"} {
	return [list \u2014 masked]
    }
    return [list $value value]
}

# ::frameview::magnifyCells --
#	The grid shown: {text kind} of each cell, row by row as the view
#	shows them; "" when the window is closed.
proc ::frameview::magnifyCells {} {
    variable magnify
    if {![winfo exists [magnifyWindow]]} {
	return {}
    }
    set g [magnifyWindow].grid
    return [lmap item [$g find withtag cell] {
	list [$g itemcget $item -text] [lindex [$g gettags $item] 1]
    }]
}

# ::frameview::magnifyRedraws --
#	How many times the grid was drawn since the viewer started.
proc ::frameview::magnifyRedraws {} {
    variable magnify
    return $magnify(redraws)
}

# ::frameview::redrawMagnify --
#	Draws the grid around the last pixel noted, from the frame on screen.
proc ::frameview::redrawMagnify {} {
    variable magnify
    variable magnifySize
    variable magnifyColours
    set magnify(pending) 0
    set m [magnifyWindow]
    if {![winfo exists $m]} {
	return
    }
    incr magnify(redraws)
    set cells [lrepeat [expr {$magnifySize * $magnifySize}] {{} value}]
    set magnify(title) "Move the pointer over the frame"
    if {$magnify(at) ne "" && [shownFile] ne "" && [::frameview::store exists shown]} {
	lassign $magnify(at) column row
	if {[catch {magnifyValues $column $row $magnifySize} values]} {
	    set values {}
	    set magnify(title) "Column $column, row $row: unreadable"
	} else {
	    set saturation [shownSaturation]
	    set cells [lmap value $values {magnifyCell $value $saturation}]
	    set magnify(title) "Column $column, row $row"
	    set d [pixelResolutionText $column $row]
	    if {$d ne ""} {
		append magnify(title) ", $d"
	    }
	}
    }
    drawMagnifyCells $m.grid $cells
}

# ::frameview::drawMagnifyCells --
#	The grid's texts on canvas g, each in its kind's colour; its items
#	are made once and kept, the cells widened when a value needs it (the
#	counts of 32-bit frames run to ten digits).
proc ::frameview::drawMagnifyCells {g cells} {
    variable magnify
    variable magnifySize
    variable magnifyColours
    set font TkFixedFont
    # As wide as the frame's saturation level, so that the grid keeps its
    # size over the frame's pixels.
    set widest [tcl::mathfunc::max [string length [shownSaturation]] \
	    {*}[lmap cell $cells {string length [lindex $cell 0]}]]
    set cellWidth [expr {[font measure $font [string repeat 0 $widest]] + 8}]
    set cellHeight [expr {[font metrics $font -linespace] + 4}]
    if {$magnify(cells) != $magnifySize || $magnify(cellWidth) != $cellWidth} {
	$g delete all
	$g configure -width [expr {$magnifySize * $cellWidth}] \
		-height [expr {$magnifySize * $cellHeight}]
	for {set j 0} {$j < $magnifySize} {incr j} {
	    for {set i 0} {$i < $magnifySize} {incr i} {
		$g create text [expr {($i + 1) * $cellWidth - 4}] \
			[expr {($j + 0.5) * $cellHeight}] -anchor e -font $font \
			-tags {cell value}
	    }
	}
	set half [expr {$magnifySize / 2}]
	$g create rectangle [expr {$half * $cellWidth + 1}] [expr {$half * $cellHeight + 1}] \
		[expr {($half + 1) * $cellWidth - 1}] [expr {($half + 1) * $cellHeight - 1}] \
		-outline [dict get $magnifyColours centre] -width 2 -tags centre
	set magnify(cells) $magnifySize
	set magnify(cellWidth) $cellWidth
    }
    foreach item [$g find withtag cell] cell $cells {
	lassign $cell text kind
	if {[$g itemcget $item -text] ne $text} {
	    $g itemconfigure $item -text $text
	}
	if {[lindex [$g gettags $item] 1] ne $kind} {
	    $g itemconfigure $item -fill [dict get $magnifyColours $kind] -tags [list cell $kind]
	}
    }
}
