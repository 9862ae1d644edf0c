# SPDX-License-Identifier: BSD-3-Clause
# overlays.tcl --
#
#	What is drawn over the frame from the header's geometry: rings of
#	constant resolution at round d-spacings, the ice rings, and the beam
#	centre. They are canvas items in the view's coordinates, so they pan
#	with the frame; a zoom or transpose draws them anew. The geometry of
#	the frame on screen is this file's: other files ask shownGeometry
#	and geometryProblem.

namespace eval ::frameview {
    # rings, iceRings: the toggles; geometry: the frame's, "" when its
    # header has none usable, and then geometryProblem says why;
    # resolutions: the d-spacings of its resolution rings, chosen once a
    # frame; toggles: the menu entries ({menu index}) and buttons that
    # turn the rings on.
    variable overlays
    array set overlays {
	rings 0 iceRings 0 geometry {} geometryProblem {} resolutions {}
	toggles {}
    }
    # Hexagonal ice's strongest rings, in angstrom.
    variable iceResolutions {3.897 3.669 3.441 2.671 2.249 2.072 1.948 1.918 1.883 1.721}
    # The round d-spacings the resolution rings are chosen from.
    variable roundResolutions {
	50 40 30 25 20 15 12 10 9 8 7 6 5 4.5 4 3.5 3 2.8 2.5 2.2 2 1.8 1.6
	1.5 1.4 1.3 1.2 1.1 1 0.9 0.8 0.7 0.6 0.5
    }
    variable overlayColours {ring #3465a4 ice #ce5c00 beam #cc0000}
}

# ::frameview::shownGeometry --
#	The geometry of the frame on screen (frameGeometry's dict), or "".
proc ::frameview::shownGeometry {} {
    variable overlays
    return $overlays(geometry)
}

# ::frameview::geometryProblem --
#	Why the frame on screen has no geometry; "" when it has one.
proc ::frameview::geometryProblem {} {
    variable overlays
    return $overlays(geometryProblem)
}

# ::frameview::geometryChanged --
#	A new frame, width x height pixels as stored: the geometry of its
#	layout (shownLayout) and the resolution rings it has room for, and
#	the overlay toggles enabled only when it is usable. (The view's
#	redraw that follows draws the overlays.)
proc ::frameview::geometryChanged {header width height args} {
    variable overlays
    set overlays(geometry) [frameGeometry [shownLayout] problem]
    set overlays(geometryProblem) $problem
    set overlays(resolutions) [expr {$overlays(geometry) eq "" ? {}
	    : [ringResolutions $overlays(geometry) $width $height]}]
    enableOverlayToggles [expr {$overlays(geometry) ne ""}]
}
::frameview::listen frameLoaded ::frameview::geometryChanged

# ::frameview::addOverlayEntries --
#	The check buttons of the rings and the ice rings in menu, with the
#	keys that toggle them; disabled until a frame has a usable geometry.
proc ::frameview::addOverlayEntries {menu} {
    variable overlays
    # The menu is built before the tool bar: a window built again starts
    # its list afresh here.
    set overlays(toggles) {}
    foreach {key label accelerator} {
	rings "Resolution rings" R
	iceRings "Ice rings" I
    } {
	$menu add checkbutton -label $label -accelerator $accelerator \
		-variable ::frameview::overlays($key) -command ::frameview::drawOverlays \
		-state disabled
	lappend overlays(toggles) [list $menu [$menu index end]]
    }
}

# ::frameview::addOverlayButtons --
#	The same toggles in the tool bar toolbar.
proc ::frameview::addOverlayButtons {toolbar} {
    variable overlays
    foreach {key name text} {
	rings rings Rings
	iceRings ice Ice
    } {
	ttk::checkbutton $toolbar.$name -text $text -takefocus 0 \
		-variable ::frameview::overlays($key) \
		-command ::frameview::drawOverlays -state disabled
	pack $toolbar.$name -side left -padx 1
	lappend overlays(toggles) [list $toolbar.$name]
    }
}

# ::frameview::enableOverlayToggles --
#	Enables the overlay toggles (usable 1) or disables them (0).
proc ::frameview::enableOverlayToggles {usable} {
    variable overlays
    enableToggles $overlays(toggles) $usable
}

# ::frameview::enableToggles --
#	Enables (usable 1) or disables (0) toggles, each a menu's entry
#	{menu index} or a button {button}, those that still exist; the
#	spots' toggles go through here too.
proc ::frameview::enableToggles {toggles usable} {
    set toggleState [expr {$usable ? "normal" : "disabled"}]
    foreach toggle $toggles {
	lassign $toggle widget index
	if {![winfo exists $widget]} {
	    continue
	}
	if {$index eq ""} {
	    $widget configure -state $toggleState
	} else {
	    $widget entryconfigure $index -state $toggleState
	}
    }
}

# ::frameview::toggleOverlay --
#	Turns the rings (which is "rings") or the ice rings ("iceRings") on
#	or off, as their keys do; nothing without a usable geometry.
proc ::frameview::toggleOverlay {which} {
    variable overlays
    if {$overlays(geometry) eq ""} {
	return
    }
    set overlays($which) [expr {!$overlays($which)}]
    drawOverlays
}

# ::frameview::showOverlay --
#	Shows (on 1) or hides the overlay which (rings, iceRings), drawn again.
proc ::frameview::showOverlay {which on} {
    variable overlays
    set overlays($which) $on
    drawOverlays
}

# ::frameview::ringResolutions --
#	About five round d-spacings whose rings are spread from the beam into
#	the corners, from low resolution to high: out to the farthest corner,
#	so that the last ring is the round d-spacing nearest the corner's
#	resolution that the frame still holds.
proc ::frameview::ringResolutions {geometry width height} {
    variable roundResolutions
    dict with geometry {
	set across [expr {max($beamColumn, $width - $beamColumn)}]
	set down [expr {max($beamRow, $height - $beamRow)}]
    }
    set reach [expr {hypot($across, $down)}]
    set rings {}
    foreach d $roundResolutions {
	set radius [radiusAtResolution $geometry $d]
	if {$radius ne "" && $radius <= $reach} {
	    lappend rings [list $d $radius]
	}
    }
    set chosen {}
    for {set k 1} {$k <= 5 && [llength $rings]} {incr k} {
	set wanted [expr {$reach * $k / 5.0}]
	set best [lindex [lsort -real -index 1 [lmap ring $rings {
	    list [lindex $ring 0] [expr {abs([lindex $ring 1] - $wanted)}]
	}]] 0 0]
	if {$best ni $chosen} {
	    lappend chosen $best
	}
    }
    return [lsort -real -decreasing $chosen]
}

# ::frameview::resolutionText --
#	A d-spacing as a ring's label: "2.5 Å", "20 Å".
proc ::frameview::resolutionText {d} {
    return "[format [expr {$d >= 10 ? {%.0f} : {%.1f}}] $d] \u00c5"
}

# ::frameview::ringLabel --
#	A ring's label centred on it, on a pale patch that keeps it readable
#	over spots and dark background.
proc ::frameview::ringLabel {c x y text colour} {
    set label [$c create text $x $y -text $text -fill $colour -anchor center \
	    -font TkHeadingFont -tags {overlay ringLabel}]
    lassign [$c bbox $label] x0 y0 x1 y1
    $c create rectangle [expr {$x0 - 2}] $y0 [expr {$x1 + 2}] $y1 -fill #ffffff \
	    -outline $colour -tags {overlay ringLabelPatch}
    $c raise $label
}

# ::frameview::drawRing --
#	A ring of radius r canvas pixels about x, y, drawn with the line
#	options given. X draws in 16-bit coordinates, so a ring much larger
#	than the view (zoomed in) is drawn as the arc that crosses the view,
#	which also keeps a dashed ring from being dashed along its whole
#	length at every redraw.
proc ::frameview::drawRing {c x y r options tags} {
    if {!($r > 0 && $r < 1e9)} {
	return
    }
    set width [winfo width $c]
    set height [winfo height $c]
    set left [expr {[$c canvasx 0] - $width}]
    set top [expr {[$c canvasy 0] - $height}]
    set right [expr {$left + 3 * $width}]
    set bottom [expr {$top + 3 * $height}]
    if {$x - $r >= $left && $x + $r <= $right && $y - $r >= $top && $y + $r <= $bottom} {
	set points [ringPoints $x $y $r 0 [expr {2 * acos(-1)}]]
    } else {
	set span [arcSpan $x $y $r $left $top $right $bottom]
	if {$span eq ""} {
	    return
	}
	set points [ringPoints $x $y $r {*}$span]
    }
    $c create line {*}$points {*}$options -tags $tags
}

# ::frameview::arcSpan --
#	The angles from and to which a ring about x, y of radius r may cross
#	the rectangle left top right bottom, which does not hold the ring
#	whole; "" when it cannot cross it.
proc ::frameview::arcSpan {x y r left top right bottom} {
    set nearX [expr {max($left, min($right, $x))}]
    set nearY [expr {max($top, min($bottom, $y))}]
    set far 0
    set angles {}
    foreach {cornerX cornerY} [list $left $top $right $top $right $bottom $left $bottom] {
	set far [expr {max($far, hypot($cornerX - $x, $cornerY - $y))}]
	lappend angles [expr {atan2($cornerY - $y, $cornerX - $x)}]
    }
    if {$r < hypot($nearX - $x, $nearY - $y) || $r > $far} {
	return {}
    }
    if {$nearX == $x && $nearY == $y} {
	# The centre is inside: the whole ring, of which little is near.
	return [list 0 [expr {2 * acos(-1)}]]
    }
    # Seen from outside, the rectangle spans less than half a turn: its
    # corners' angles, turned so that none lies across the back.
    set facing [expr {atan2($nearY - $y, $nearX - $x)}]
    set from 0
    set to 0
    foreach angle $angles {
	set turn [expr {atan2(sin($angle - $facing), cos($angle - $facing))}]
	set from [expr {min($from, $turn)}]
	set to [expr {max($to, $turn)}]
    }
    return [list [expr {$facing + $from}] [expr {$facing + $to}]]
}

# ::frameview::ringPoints --
#	Points along a ring from angle from to angle to, a few pixels apart.
proc ::frameview::ringPoints {x y r from to} {
    set steps [expr {max(8, min(2000, int(ceil(($to - $from) * $r / 3.0))))}]
    set points {}
    for {set k 0} {$k <= $steps} {incr k} {
	set angle [expr {$from + ($to - $from) * $k / $steps}]
	lappend points [expr {$x + $r * cos($angle)}] [expr {$y + $r * sin($angle)}]
    }
    return $points
}

# ::frameview::drawOverlays --
#	Draws the rings and the beam centre that are switched on, at the
#	current zoom and transpose, over the frame.
proc ::frameview::drawOverlays {} {
    variable overlays
    variable w
    set c $w(canvas)
    $c delete overlay
    set geometry $overlays(geometry)
    if {$geometry eq "" || !($overlays(rings) || $overlays(iceRings))} {
	return
    }
    set s [zoomFactor]
    # In display coordinates, which the transpose swaps.
    set beam [list [dict get $geometry beamColumn] [dict get $geometry beamRow]]
    if {[isTransposed]} {
	set beam [lreverse $beam]
    }
    lassign $beam beamX beamY
    set x [expr {$beamX * $s}]
    set y [expr {$beamY * $s}]
    # A geometry that puts the beam absurdly far (a pixel size of 1e-300)
    # has nothing to draw.
    if {!(abs($x) < 1e9 && abs($y) < 1e9)} {
	return
    }
    if {$overlays(rings)} {
	set rings [drawResolutionRings $c $geometry $x $y $s]
	# Labels go towards the farthest corner, which the rings cross
	# inside the frame.
	lassign [displaySize] width height
	labelRings $c $rings $x $y [expr {$beamX < $width / 2.0 ? 1 : -1}] \
		[expr {$beamY < $height / 2.0 ? 1 : -1}]
    }
    if {$overlays(iceRings)} {
	drawIceRings $c $geometry $x $y $s
    }
    maskSurround $c
    drawBeamMark $c $x $y
    $c raise overlay
    $c raise ringMask
    $c raise beam
    $c raise ringLabelPatch
    $c raise ringLabel
}

# ::frameview::frameBox --
#	The frame's rectangle on the canvas, {left top right bottom}.
proc ::frameview::frameBox {} {
    set s [zoomFactor]
    lassign [displaySize] width height
    return [list 0 0 [expr {$width * $s}] [expr {$height * $s}]]
}

# ::frameview::maskSurround --
#	Covers the grey surround of the frame, as far as rings are drawn
#	beyond the view, in the view's own grey above the rings: a ring is
#	seen only over the frame.
proc ::frameview::maskSurround {c} {
    lassign [frameBox] left top right bottom
    set width [winfo width $c]
    set height [winfo height $c]
    set outLeft [expr {min($left, [$c canvasx 0] - 2 * $width)}]
    set outTop [expr {min($top, [$c canvasy 0] - 2 * $height)}]
    set outRight [expr {max($right, [$c canvasx 0] + 3 * $width)}]
    set outBottom [expr {max($bottom, [$c canvasy 0] + 3 * $height)}]
    set grey [$c cget -background]
    foreach box [list \
	    [list $outLeft $outTop $outRight $top] \
	    [list $outLeft $bottom $outRight $outBottom] \
	    [list $outLeft $top $left $bottom] \
	    [list $right $top $outRight $bottom]] {
	$c create rectangle {*}$box -fill $grey -outline {} -tags {overlay ringMask}
    }
}

# ::frameview::drawResolutionRings --
#	The resolution rings of the frame's geometry about canvas position
#	x, y at scale s; returns their {d radius} in canvas pixels.
proc ::frameview::drawResolutionRings {c geometry x y s} {
    variable overlays
    variable overlayColours
    set rings {}
    foreach d $overlays(resolutions) {
	set r [expr {[radiusAtResolution $geometry $d] * $s}]
	drawRing $c $x $y $r [list -fill [dict get $overlayColours ring] -width 1.5] \
		[list overlay ring d=$d]
	lappend rings [list $d $r]
    }
    return $rings
}

# ::frameview::labelRings --
#	Each ring's d-spacing on it, as near as can be to the diagonal from
#	the centre x, y that runs dx, dy (each 1 or -1), where the view shows
#	it (over the frame if it can be) and clear of the labels before it;
#	a ring with no such place goes without.
proc ::frameview::labelRings {c rings x y dx dy} {
    variable overlayColours
    set viewBox [list [$c canvasx 0] [$c canvasy 0] \
	    [$c canvasx [winfo width $c]] [$c canvasy [winfo height $c]]]
    lassign $viewBox vl vt vr vb
    lassign [frameBox] fl ft fr fb
    set boxes [list [list [expr {max($vl, $fl)}] [expr {max($vt, $ft)}] \
	    [expr {min($vr, $fr)}] [expr {min($vb, $fb)}]] $viewBox]
    set preferred [expr {atan2($dy, $dx)}]
    set placed {}
    # The outermost first: it has the least room, in the corner.
    foreach ring [lreverse $rings] {
	lassign $ring d r
	set text [resolutionText $d]
	set probe [$c create text 0 0 -text $text -font TkHeadingFont -anchor center]
	lassign [$c bbox $probe] x0 y0 x1 y1
	$c delete $probe
	set halfWidth [expr {($x1 - $x0) / 2.0 + 2}]
	set halfHeight [expr {($y1 - $y0) / 2.0}]
	set spot [ringLabelSpot $x $y $r $preferred $halfWidth $halfHeight $boxes $placed]
	if {$spot eq ""} {
	    continue
	}
	lassign $spot lx ly
	lappend placed [list [expr {$lx - $halfWidth}] [expr {$ly - $halfHeight}] \
		[expr {$lx + $halfWidth}] [expr {$ly + $halfHeight}]]
	ringLabel $c $lx $ly $text [dict get $overlayColours ring]
    }
}

# ::frameview::ringLabelSpot --
#	Where a ring's label goes (labelSpot's arguments): on the ring inside
#	the first box if it can be, else beside the ring, moved in until it
#	fits (the last ring crosses the frame's corner with no room on it),
#	else on the ring in a later box; "" when there is no such place.
proc ::frameview::ringLabelSpot {x y r preferred halfWidth halfHeight boxes placed} {
    set spot [labelSpot $x $y $r $preferred $halfWidth $halfHeight [lrange $boxes 0 0] $placed]
    if {$spot eq ""} {
	set spot [labelInside [expr {$x + $r * cos($preferred)}] \
		[expr {$y + $r * sin($preferred)}] $halfWidth $halfHeight \
		[lindex $boxes 0] $placed]
    }
    if {$spot eq "" && [llength $boxes] > 1} {
	set spot [labelSpot $x $y $r $preferred $halfWidth $halfHeight [lrange $boxes 1 end] $placed]
    }
    return $spot
}

# ::frameview::labelSpot --
#	The centre {x y} of a label of half sizes halfWidth, halfHeight on
#	the ring of radius r about x, y: the first of boxes (left top right
#	bottom) that holds it whole, at the angle nearest preferred, overlapping
#	none of placed; "" when there is none.
proc ::frameview::labelSpot {x y r preferred halfWidth halfHeight boxes placed} {
    set step [expr {acos(-1) / 72}]
    foreach box $boxes {
	lassign $box left top right bottom
	for {set k 0} {$k <= 72} {incr k} {
	    foreach sign [expr {$k ? {1 -1} : {1}}] {
		set angle [expr {$preferred + $sign * $k * $step}]
		set cx [expr {$x + $r * cos($angle)}]
		set cy [expr {$y + $r * sin($angle)}]
		if {$cx - $halfWidth < $left || $cx + $halfWidth > $right
			|| $cy - $halfHeight < $top || $cy + $halfHeight > $bottom} {
		    continue
		}
		set clear 1
		foreach other $placed {
		    lassign $other l t rt b
		    if {$cx - $halfWidth < $rt + 2 && $cx + $halfWidth > $l - 2
			    && $cy - $halfHeight < $b + 2 && $cy + $halfHeight > $t - 2} {
			set clear 0
			break
		    }
		}
		if {$clear} {
		    return [list $cx $cy]
		}
	    }
	}
    }
    return {}
}

# ::frameview::drawIceRings --
#	The ice rings that reach the detector, about x, y at scale s.
proc ::frameview::drawIceRings {c geometry x y s} {
    variable iceResolutions
    variable overlayColours
    foreach d $iceResolutions {
	set r [radiusAtResolution $geometry $d]
	if {$r eq ""} {
	    continue
	}
	set r [expr {$r * $s}]
	drawRing $c $x $y $r [list -fill [dict get $overlayColours ice] -dash {6 4}] \
		[list overlay ice d=$d]
    }
}

# ::frameview::drawBeamMark --
#	A cross over the beam centre at x, y.
proc ::frameview::drawBeamMark {c x y} {
    variable overlayColours
    set size 8
    foreach {x0 y0 x1 y1} [list [expr {$x - $size}] $y [expr {$x + $size}] $y \
	    $x [expr {$y - $size}] $x [expr {$y + $size}]] {
	$c create line $x0 $y0 $x1 $y1 -fill [dict get $overlayColours beam] \
		-width 2 -tags {overlay beam}
    }
}

# ::frameview::frameRingShapes --
#	paintShapes' shapes of the resolution rings, their labels and the
#	beam's cross over a whole frame of width x height pixels as stored,
#	drawn shrunk by shrink and transposed when asked, as the view shows
#	them at that zoom: for a PNG written without a display.
proc ::frameview::frameRingShapes {geometry width height shrink transposed} {
    variable overlayColours
    set beam [list [dict get $geometry beamColumn] [dict get $geometry beamRow]]
    set size [list $width $height]
    if {$transposed} {
	set beam [lreverse $beam]
	set size [lreverse $size]
    }
    lassign $beam beamX beamY
    lassign $size shownWidth shownHeight
    set x [expr {$beamX / double($shrink)}]
    set y [expr {$beamY / double($shrink)}]
    if {!(abs($x) < 1e9 && abs($y) < 1e9)} {
	return {}
    }
    set box [list 0 0 [expr {($shownWidth + $shrink - 1) / $shrink}] \
	    [expr {($shownHeight + $shrink - 1) / $shrink}]]
    set preferred [expr {atan2($beamY < $shownHeight / 2.0 ? 1 : -1,
	    $beamX < $shownWidth / 2.0 ? 1 : -1)}]
    set colour [dict get $overlayColours ring]
    set rings {}
    set labels {}
    set placed {}
    # The outermost label first, as on the screen.
    foreach d [lreverse [ringResolutions $geometry $width $height]] {
	set r [expr {[radiusAtResolution $geometry $d] / double($shrink)}]
	if {!($r > 0 && $r < 1e9)} {
	    continue
	}
	lappend rings [list line $colour 1.5 [ringPoints $x $y $r 0 [expr {2 * acos(-1)}]]]
	set text [resolutionText $d]
	lassign [labelSize $text] labelWidth labelHeight
	set halfWidth [expr {$labelWidth / 2.0}]
	set halfHeight [expr {$labelHeight / 2.0}]
	set spot [ringLabelSpot $x $y $r $preferred $halfWidth $halfHeight [list $box] $placed]
	if {$spot eq ""} {
	    continue
	}
	lassign $spot lx ly
	lappend placed [list [expr {$lx - $halfWidth}] [expr {$ly - $halfHeight}] \
		[expr {$lx + $halfWidth}] [expr {$ly + $halfHeight}]]
	lappend labels [list label $colour $lx $ly $text]
    }
    set beamColour [dict get $overlayColours beam]
    set cross [list \
	    [list line $beamColour 2 [list [expr {$x - 8}] $y [expr {$x + 8}] $y]] \
	    [list line $beamColour 2 [list $x [expr {$y - 8}] $x [expr {$y + 8}]]]]
    return [concat $rings $cross $labels]
}

# ::frameview::labelInside --
#	The centre {x y} nearest x, y of a label of half sizes halfWidth,
#	halfHeight whole inside box (left top right bottom) and clear of the
#	labels placed, no farther from x, y than the label's half diagonal,
#	so that it still touches the point; "" when there is none.
proc ::frameview::labelInside {x y halfWidth halfHeight box placed} {
    lassign $box left top right bottom
    if {$right - $left < 2 * $halfWidth || $bottom - $top < 2 * $halfHeight} {
	return {}
    }
    set cx [expr {max($left + $halfWidth, min($right - $halfWidth, $x))}]
    set cy [expr {max($top + $halfHeight, min($bottom - $halfHeight, $y))}]
    if {hypot($cx - $x, $cy - $y) > hypot($halfWidth, $halfHeight)} {
	return {}
    }
    foreach other $placed {
	lassign $other l t rt b
	if {$cx - $halfWidth < $rt + 2 && $cx + $halfWidth > $l - 2
		&& $cy - $halfHeight < $b + 2 && $cy + $halfHeight > $t - 2} {
	    return {}
	}
    }
    return [list $cx $cy]
}
