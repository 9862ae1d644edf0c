# SPDX-License-Identifier: BSD-3-Clause
# pointer.tcl --
#
#	The read-out under the pointer: the frame's column and row, the raw
#	intensity from the frame in memory, the resolution there and the spot near it.

namespace eval ::frameview {
    # at: the pointer's window position over the view, while it is there;
    # column, row, intensity, resolution and spot: the read-out's texts.
    variable pointer
    array set pointer {column {} row {} intensity {} resolution {} spot {}}
}

# ::frameview::pointerMoved --
#	The pointer moved to x, y in the view.
proc ::frameview::pointerMoved {x y} {
    variable pointer
    set pointer(at) [list $x $y]
    showPointer
}

proc ::frameview::pointerLeft {} {
    variable pointer
    unset -nocomplain pointer(at)
    showPointer
}

# ::frameview::showPointer --
#	Shows column, row, raw intensity and resolution under the pointer;
#	again whenever the view changes under a pointer that stays. Zoomed
#	out, that is the strongest pixel of the block under the pointer, the
#	one whose grey the screen pixel shows.
proc ::frameview::showPointer {} {
    variable pointer
    variable w
    if {![info exists pointer(at)]} {
	clearPointer
	return
    }
    lassign $pointer(at) x y
    set c $w(canvas)
    set s [zoomFactor]
    set displayX [expr {int(floor([$c canvasx $x] / $s))}]
    set displayY [expr {int(floor([$c canvasy $y] / $s))}]
    lassign [displaySize] width height
    set file [shownFile]
    if {$file eq "" || $displayX < 0 || $displayY < 0
	    || $displayX >= $width || $displayY >= $height} {
	clearPointer
	return
    }
    if {[isTransposed]} {
	lassign [list $displayY $displayX] column row
    } else {
	lassign [list $displayX $displayY] column row
    }
    set block [lindex [currentZoom] 1]
    lassign [frameLayout] - width height
    if {[catch {strongestPixel $width $height $column $row $block} pixel]} {
	set pixel [list $column $row "unreadable"]
    }
    lassign $pixel column row value
    set pointer(column) $column
    set pointer(row) $row
    set pointer(intensity) [pixelValueText $value]
    if {[string is wideinteger -strict $value] && $value >= [shownSaturation]} {
	append pointer(intensity) " (overloaded)"
    }
    set pointer(resolution) [pixelResolutionText $column $row]
    set pointer(spot) [spotNear $x $y]
    announce pointerRead $column $row
}

# ::frameview::pixelResolutionText --
#	The resolution at the middle of the frame's pixel column, row, as
#	the read-out writes it ("1.65 \u00c5"); "" without the geometry.
proc ::frameview::pixelResolutionText {column row} {
    set d [resolutionAtPixel [shownGeometry] $column $row]
    return [expr {$d eq "" ? "" : [format "%.2f \u00c5" $d]}]
}

# ::frameview::readOut --
#	What the read-out shows: {column row intensity resolution}, each ""
#	off the frame.
proc ::frameview::readOut {} {
    variable pointer
    return [list $pointer(column) $pointer(row) $pointer(intensity) $pointer(resolution)]
}

# ::frameview::readOutSpot --
#	What the read-out says of the spot near the pointer: its h k l,
#	"unindexed", or "" when none is near.
proc ::frameview::readOutSpot {} {
    variable pointer
    return $pointer(spot)
}
::frameview::listen spotsChanged ::frameview::showPointer
::frameview::listen geometryChosen ::frameview::showPointer

# ::frameview::strongestPixel --
#	{column row intensity} of the pixel of highest stored intensity (the
#	first of equals) in the size x size block of the frame on screen
#	(width x height, as stored) from column, row, cut by the frame's
#	edges; read from the store in one go. Masked pixels count for none;
#	a block of nothing else gives its first, masked.
proc ::frameview::strongestPixel {width height column row size} {
    set count [expr {min($size, $width - $column)}]
    set rows [expr {min($size, $height - $row)}]
    set values [::frameview::store intensities shown $column $row $count $rows]
    set best [list $column $row -1]
    set k 0
    foreach value $values {
	if {[isMaskedValue $value]} {
	    if {[lindex $best 2] == -1} {
		set best [list [expr {$column + $k % $count}] [expr {$row + $k / $count}] $value]
	    }
	} elseif {[isMaskedValue [lindex $best 2]] || $value > [lindex $best 2]} {
	    set best [list [expr {$column + $k % $count}] [expr {$row + $k / $count}] $value]
	}
	incr k
    }
    return $best
}

proc ::frameview::clearPointer {} {
    variable pointer
    foreach key {column row intensity resolution spot} {
	set pointer($key) {}
    }
    announce pointerRead {} {}
}

# ::frameview::buildPointerPanel --
#	The read-out's labels in the side panel.
proc ::frameview::buildPointerPanel {side} {
    variable w
    set panel [ttk::labelframe $side.pointer -text "Under the pointer" -padding 4]
    foreach {key label} {column Column row Row intensity Intensity resolution Resolution
	    spot Spot} {
	ttk::label $panel.${key}Label -text $label
	# Wide enough for "65535 (overloaded)" and the ten digits of a
	# 32-bit count with a word after it.
	set w($key) [ttk::label $panel.$key -textvariable ::frameview::pointer($key) -width 24]
	grid $panel.${key}Label $w($key) -sticky w -padx {0 8}
    }
    return $panel
}
