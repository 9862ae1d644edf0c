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
    # turn the rings on; size: the frame's {width height} as stored, ""
    # before one.
    variable overlays
    array set overlays {
	rings 0 iceRings 0 geometry {} geometryProblem {} resolutions {}
	toggles {} size {}
    }
    # Hexagonal ice's strongest rings, in angstrom.
    variable iceResolutions {3.897 3.669 3.441 2.671 2.249 2.072 1.948 1.918 1.883 1.721}
    # The round d-spacings the resolution rings are chosen from.
    variable roundResolutions {
	50 40 30 25 20 15 12 10 9 8 7 6 5 4.5 4 3.5 3 2.8 2.5 2.2 2 1.8 1.6
	1.5 1.4 1.3 1.2 1.1 1 0.9 0.8 0.7 0.6 0.5
    }
    variable overlayColours {ring #3465a4 ice #ce5c00 beam #cc0000}
    # The points of the rings of a swung-out detector (conicPoints).
    variable conicCache
    array set conicCache {}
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
    set overlays(size) [list $width $height]
    takeShownGeometry
    enableOverlayToggles [expr {$overlays(geometry) ne ""}]
}
::frameview::listen frameLoaded ::frameview::geometryChanged

# ::frameview::takeShownGeometry --
#	The geometry of the frame on screen and its rings, from its layout
#	and the 2-theta convention in use.
proc ::frameview::takeShownGeometry {} {
    variable overlays
    set overlays(geometry) [frameGeometry [shownLayout] problem]
    set overlays(geometryProblem) $problem
    set overlays(resolutions) [expr {$overlays(geometry) eq "" ? {}
	    : [ringResolutions $overlays(geometry) {*}$overlays(size)]}]
}

# ::frameview::chooseTwoThetaConvention --
#	Reads the header's 2-theta in convention from now on (the View
#	menu's choice, --two-theta-axis): the frame on screen's geometry
#	taken again, its rings drawn again, and the parts that show a
#	resolution told.
proc ::frameview::chooseTwoThetaConvention {convention} {
    variable overlays
    setTwoThetaConvention $convention
    set overlays(convention) $convention
    if {$overlays(size) eq ""} {
	return
    }
    takeShownGeometry
    drawOverlays
    announce geometryChosen
}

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
    set overlays(convention) [twoThetaConvention]
    $menu add cascade -label "2\u03b8 convention" -menu [menu $menu.twoTheta -tearoff 0]
    foreach convention [twoThetaConventions] {
	$menu.twoTheta add radiobutton -value $convention \
		-label [string totitle [twoThetaWords $convention]] \
		-variable ::frameview::overlays(convention) \
		-command [list ::frameview::chooseTwoThetaConvention $convention]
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
#	About five round d-spacings, from low resolution to high, whose
#	rings are spread from the beam out to the frame's highest
#	resolution, the corner at the greatest scattering angle, so that the
#	last ring is the round d-spacing nearest the corner's resolution that
#	the frame still holds. The rings fall evenly along the line from the
#	beam to that corner; on a detector at 2-theta 0 that is evenly in
#	radius.
proc ::frameview::ringResolutions {geometry width height} {
    lassign [ringPlaces $geometry $width $height] reach rings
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

# ::frameview::ringPlaces --
#	{reach rings} for ringResolutions: each round d-spacing the frame
#	holds as {d place}, its place how far its ring lies from the beam
#	along the line to the farthest corner, which lies at reach. Where
#	the beam misses the detector (swung out by 90 degrees or more), or a
#	swung-out detector's frame (rings near the beam would miss it too),
#	places are scattering angles from the least the frame holds.
proc ::frameview::ringPlaces {geometry width height} {
    variable roundResolutions
    set corner [farthestCorner $geometry $width $height]
    set rings {}
    set beam [beamPoint $geometry]
    if {$beam ne "" && [dict get $geometry twoTheta] != 0} {
	lassign $beam column row
	if {$column < 0 || $column > $width || $row < 0 || $row > $height} {
	    set beam {}
	}
    }
    if {$beam ne ""} {
	set reach [expr {hypot([lindex $corner 0] - [lindex $beam 0],
		[lindex $corner 1] - [lindex $beam 1])}]
	foreach d $roundResolutions {
	    set twoTheta [twoThetaAtResolution $geometry $d]
	    if {$twoTheta eq ""} {
		continue
	    }
	    set place [distanceAtAngle $geometry $corner $twoTheta]
	    if {$place ne "" && $place <= $reach} {
		lappend rings [list $d $place]
	    }
	}
	return [list $reach $rings]
    }
    set least [nearestFrameAngle $geometry $width $height]
    set reach [expr {[scatteringAngle $geometry {*}$corner] - $least}]
    foreach d $roundResolutions {
	set twoTheta [twoThetaAtResolution $geometry $d]
	if {$twoTheta ne "" && $twoTheta >= $least && $twoTheta - $least <= $reach} {
	    lappend rings [list $d [expr {$twoTheta - $least}]]
	}
    }
    return [list $reach $rings]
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
    # In display coordinates, which the transpose swaps. A swung-out
    # detector may not meet the beam: its rings are drawn without a mark.
    set beam [beamPoint $geometry]
    set marked [expr {$beam ne ""}]
    if {!$marked} {
	set beam [list [dict get $geometry beamColumn] [dict get $geometry beamRow]]
    }
    lassign [displayPoint {*}$beam] beamX beamY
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
	labelRings $c $rings [expr {$beamX < $width / 2.0 ? 1 : -1}] \
		[expr {$beamY < $height / 2.0 ? 1 : -1}]
    }
    if {$overlays(iceRings)} {
	drawIceRings $c $geometry $x $y $s
    }
    maskSurround $c
    if {$marked} {
	drawBeamMark $c $x $y
    }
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
#	x, y (the beam) at scale s; returns for each its d and a command
#	prefix that gives its point in canvas pixels towards a display angle.
proc ::frameview::drawResolutionRings {c geometry x y s} {
    variable overlays
    variable overlayColours
    set rings {}
    foreach d $overlays(resolutions) {
	set options [list -fill [dict get $overlayColours ring] -width 1.5]
	set tags [list overlay ring d=$d]
	if {[dict get $geometry twoTheta] == 0} {
	    set r [expr {[radiusAtResolution $geometry $d] * $s}]
	    drawRing $c $x $y $r $options $tags
	    lappend rings [list $d [list ::frameview::circleSpot $x $y $r]]
	} else {
	    drawConic $c $geometry $d $s $options $tags
	    lappend rings [list $d [list ::frameview::conicSpot $geometry $d $s]]
	}
    }
    return $rings
}

# ::frameview::circleSpot, conicSpot --
#	The point {x y} in canvas pixels of a ring towards display angle
#	angle from the beam: of the circle of radius r about x, y, or of the
#	conic of d-spacing d on a swung-out detector at scale s ("" where
#	that direction misses the detector).
proc ::frameview::circleSpot {x y r angle} {
    return [list [expr {$x + $r * cos($angle)}] [expr {$y + $r * sin($angle)}]]
}

proc ::frameview::conicSpot {geometry d s angle} {
    # The transpose mirrors angles about the diagonal. Labels are placed
    # at whole half degrees, where the ring's points are known.
    set phi [expr {[isTransposed] ? acos(-1) / 2 - $angle : $angle}]
    set points [conicPoints $geometry $d]
    set steps [expr {[llength $points] - 1}]
    if {$steps < 1} {
	return {}
    }
    set k [expr {round($phi / (2 * acos(-1)) * $steps) % $steps}]
    set point [lindex $points $k]
    if {$point eq ""} {
	return {}
    }
    lassign [displayPoint {*}$point] column row
    return [list [expr {$column * $s}] [expr {$row * $s}]]
}

# ::frameview::displayPoint --
#	A frame point {column row} in display coordinates, which the
#	transpose swaps.
proc ::frameview::displayPoint {column row} {
    if {[isTransposed]} {
	return [list $row $column]
    }
    return [list $column $row]
}

# ::frameview::drawConic --
#	The ring of d-spacing d on a swung-out detector, at scale s, drawn
#	with the line options given: a polyline through the points where the
#	directions at its scattering angle meet the detector, every half
#	degree of azimuth. Directions that miss the detector leave a gap, so
#	a parabola or hyperbola is drawn only where it crosses the detector;
#	as drawRing does, only what lies near the view is drawn.
proc ::frameview::drawConic {c geometry d s options tags} {
    set width [winfo width $c]
    set height [winfo height $c]
    set left [expr {[$c canvasx 0] - $width}]
    set top [expr {[$c canvasy 0] - $height}]
    set box [list $left $top [expr {$left + 3 * $width}] [expr {$top + 3 * $height}]]
    foreach run [pointRuns [conicDisplayPoints $geometry $d $s] $box] {
	$c create line {*}$run {*}$options -tags $tags
    }
}

# ::frameview::conicDisplayPoints --
#	conicPoints in canvas pixels at scale s and the transpose on screen,
#	kept as they are, as a pan keeps both.
proc ::frameview::conicDisplayPoints {geometry d s} {
    variable conicCache
    set points [conicPoints $geometry $d]
    set transposed [isTransposed]
    set key [list d=$d $s $transposed]
    if {![info exists conicCache($key)]} {
	set conicCache($key) [lmap point $points {
	    if {$point ne ""} {
		lassign [expr {$transposed ? [lreverse $point] : $point}] x y
		set point [list [expr {$x * $s}] [expr {$y * $s}]]
	    }
	    set point
	}]
    }
    return $conicCache($key)
}

# ::frameview::conicPoints --
#	The frame points {column row} (each "" where it misses the detector)
#	of the ring of d-spacing d, every half degree of azimuth, kept for
#	the geometry they were found for: a pan draws the rings again.
proc ::frameview::conicPoints {geometry d} {
    variable conicCache
    if {![info exists conicCache(geometry)] || $conicCache(geometry) ne $geometry} {
	array unset conicCache
	set conicCache(geometry) $geometry
    }
    if {![info exists conicCache(d=$d)]} {
	set twoTheta [twoThetaAtResolution $geometry $d]
	set steps 720
	set phis {}
	for {set k 0} {$k <= $steps} {incr k} {
	    lappend phis [expr {2 * acos(-1) * $k / $steps}]
	}
	set conicCache(d=$d) [expr {$twoTheta eq "" ? {}
		: [pointsOfRing $geometry $twoTheta $phis]}]
    }
    return $conicCache(d=$d)
}

# ::frameview::pointRuns --
#	The polylines ({x y x y ...}) of a list of points {x y}, each "" for
#	a gap, that lie in box {left top right bottom}: a line that leaves
#	the box ends where it crosses the box's edge.
proc ::frameview::pointRuns {points box} {
    lassign $box left top right bottom
    set runs {}
    set run {}
    set previous {}
    set wasInside 0
    foreach point $points {
	if {$point eq ""} {
	    if {[llength $run] >= 4} {
		lappend runs $run
	    }
	    set run {}
	    set previous {}
	    set wasInside 0
	    continue
	}
	lassign $point x y
	set inside [expr {$x >= $left && $x <= $right && $y >= $top && $y <= $bottom}]
	if {$previous eq ""} {
	    if {$inside} {
		lappend run $x $y
	    }
	} elseif {$inside && $wasInside} {
	    lappend run $x $y
	} elseif {[besideBox {*}$previous $x $y $box]} {
	    # Wholly outside the box.
	} else {
	    # Across the box's edge, or past it.
	    set piece [clipSegment {*}$previous $x $y $box]
	    if {$piece ne ""} {
		if {![llength $run]} {
		    set run [lrange $piece 0 1]
		}
		lappend run {*}[lrange $piece 2 3]
	    }
	}
	set wasInside $inside
	if {!$inside} {
	    if {[llength $run] >= 4} {
		lappend runs $run
	    }
	    set run {}
	}
	set previous $point
    }
    if {[llength $run] >= 4} {
	lappend runs $run
    }
    return $runs
}

# ::frameview::besideBox --
#	Whether the segment from x0, y0 to x1, y1 lies wholly beyond one edge
#	of box {left top right bottom}, so that it cannot cross it.
proc ::frameview::besideBox {x0 y0 x1 y1 box} {
    lassign $box left top right bottom
    return [expr {($x0 < $left && $x1 < $left) || ($x0 > $right && $x1 > $right)
	    || ($y0 < $top && $y1 < $top) || ($y0 > $bottom && $y1 > $bottom)}]
}

# ::frameview::clipSegment --
#	The part {x0 y0 x1 y1} of the segment from x0, y0 to x1, y1 that
#	lies in box {left top right bottom}, or "" for none.
proc ::frameview::clipSegment {x0 y0 x1 y1 box} {
    lassign $box left top right bottom
    set from 0.0
    set to 1.0
    set dx [expr {$x1 - $x0}]
    set dy [expr {$y1 - $y0}]
    foreach {p q} [list [expr {-$dx}] [expr {$x0 - $left}] $dx [expr {$right - $x0}] \
	    [expr {-$dy}] [expr {$y0 - $top}] $dy [expr {$bottom - $y0}]] {
	if {$p == 0} {
	    if {$q < 0} {
		return {}
	    }
	    continue
	}
	set t [expr {double($q) / $p}]
	if {$p < 0} {
	    set from [expr {max($from, $t)}]
	} else {
	    set to [expr {min($to, $t)}]
	}
	if {$from > $to} {
	    return {}
	}
    }
    return [list [expr {$x0 + $from * $dx}] [expr {$y0 + $from * $dy}] \
	    [expr {$x0 + $to * $dx}] [expr {$y0 + $to * $dy}]]
}

# ::frameview::labelRings --
#	Each ring's d-spacing on it ({d spotAt}: drawResolutionRings's), as
#	near as can be to the diagonal from the beam that runs dx, dy (each 1
#	or -1), where the view shows it (over the frame if it can be) and
#	clear of the labels before it; a ring with no such place goes without.
proc ::frameview::labelRings {c rings dx dy} {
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
	lassign $ring d spotAt
	set text [resolutionText $d]
	set probe [$c create text 0 0 -text $text -font TkHeadingFont -anchor center]
	lassign [$c bbox $probe] x0 y0 x1 y1
	$c delete $probe
	set halfWidth [expr {($x1 - $x0) / 2.0 + 2}]
	set halfHeight [expr {($y1 - $y0) / 2.0}]
	set spot [ringLabelSpot $spotAt $preferred $halfWidth $halfHeight $boxes $placed]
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
proc ::frameview::ringLabelSpot {spotAt preferred halfWidth halfHeight boxes placed} {
    set spot [labelSpot $spotAt $preferred $halfWidth $halfHeight [lrange $boxes 0 0] $placed]
    if {$spot eq ""} {
	set point [{*}$spotAt $preferred]
	if {$point ne ""} {
	    set spot [labelInside {*}$point $halfWidth $halfHeight \
		    [lindex $boxes 0] $placed]
	}
    }
    if {$spot eq "" && [llength $boxes] > 1} {
	set spot [labelSpot $spotAt $preferred $halfWidth $halfHeight [lrange $boxes 1 end] $placed]
    }
    return $spot
}

# ::frameview::labelSpot --
#	The centre {x y} of a label of half sizes halfWidth, halfHeight on
#	the ring whose point towards an angle spotAt gives: the first of boxes
#	(left top right bottom) that holds it whole, at the angle nearest
#	preferred, overlapping none of placed; "" when there is none.
proc ::frameview::labelSpot {spotAt preferred halfWidth halfHeight boxes placed} {
    set step [expr {acos(-1) / 72}]
    foreach box $boxes {
	lassign $box left top right bottom
	for {set k 0} {$k <= 72} {incr k} {
	    foreach sign [expr {$k ? {1 -1} : {1}}] {
		set angle [expr {$preferred + $sign * $k * $step}]
		set spot [{*}$spotAt $angle]
		if {$spot eq ""} {
		    continue
		}
		lassign $spot cx cy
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
	set options [list -fill [dict get $overlayColours ice] -dash {6 4}]
	set tags [list overlay ice d=$d]
	if {[dict get $geometry twoTheta] != 0} {
	    drawConic $c $geometry $d $s $options $tags
	    continue
	}
	set r [radiusAtResolution $geometry $d]
	if {$r eq ""} {
	    continue
	}
	drawRing $c $x $y [expr {$r * $s}] $options $tags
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
    set tilted [expr {[dict get $geometry twoTheta] != 0}]
    set foot [list [dict get $geometry beamColumn] [dict get $geometry beamRow]]
    set beam [expr {$tilted ? [beamPoint $geometry] : $foot}]
    # A detector that the beam misses has no cross, and its labels go
    # about the normal's foot, as on the screen.
    set marked [expr {$beam ne ""}]
    if {!$marked} {
	set beam $foot
    }
    set size [list $width $height]
    if {$transposed} {
	set beam [lreverse $beam]
	set size [lreverse $size]
    }
    lassign $beam beamX beamY
    lassign $size shownWidth shownHeight
    set x [expr {$beamX / double($shrink)}]
    set y [expr {$beamY / double($shrink)}]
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
	if {$tilted} {
	    set points [shownRingPoints $geometry $d $shrink $transposed]
	    foreach run [pointRuns $points $box] {
		lappend rings [list line $colour 1.5 $run]
	    }
	    set spotAt [list ::frameview::nearestPointSpot $points $x $y]
	} else {
	    set r [expr {[radiusAtResolution $geometry $d] / double($shrink)}]
	    if {!($r > 0 && $r < 1e9 && abs($x) < 1e9 && abs($y) < 1e9)} {
		continue
	    }
	    lappend rings [list line $colour 1.5 [ringPoints $x $y $r 0 [expr {2 * acos(-1)}]]]
	    set spotAt [list ::frameview::circleSpot $x $y $r]
	}
	set text [resolutionText $d]
	lassign [labelSize $text] labelWidth labelHeight
	set halfWidth [expr {$labelWidth / 2.0}]
	set halfHeight [expr {$labelHeight / 2.0}]
	set spot [ringLabelSpot $spotAt $preferred $halfWidth $halfHeight [list $box] $placed]
	if {$spot eq ""} {
	    continue
	}
	lassign $spot lx ly
	lappend placed [list [expr {$lx - $halfWidth}] [expr {$ly - $halfHeight}] \
		[expr {$lx + $halfWidth}] [expr {$ly + $halfHeight}]]
	lappend labels [list label $colour $lx $ly $text]
    }
    if {!$marked || !(abs($x) < 1e9 && abs($y) < 1e9)} {
	return [concat $rings $labels]
    }
    set beamColour [dict get $overlayColours beam]
    set cross [list \
	    [list line $beamColour 2 [list [expr {$x - 8}] $y [expr {$x + 8}] $y]] \
	    [list line $beamColour 2 [list $x [expr {$y - 8}] $x [expr {$y + 8}]]]]
    return [concat $rings $cross $labels]
}

# ::frameview::shownRingPoints --
#	conicPoints of the ring of d-spacing d as a frame shrunk by shrink
#	(and transposed if so) shows them, each "" where it misses.
proc ::frameview::shownRingPoints {geometry d shrink transposed} {
    lmap point [conicPoints $geometry $d] {
	if {$point ne ""} {
	    lassign [expr {$transposed ? [lreverse $point] : $point}] x y
	    set point [list [expr {$x / double($shrink)}] [expr {$y / double($shrink)}]]
	}
	set point
    }
}

# ::frameview::nearestPointSpot --
#	Of points (each {x y} or ""), the one whose direction from x, y is
#	nearest angle: a conic's point towards it, for its label.
proc ::frameview::nearestPointSpot {points x y angle} {
    set best {}
    set bestGap 10
    foreach point $points {
	if {$point eq ""} {
	    continue
	}
	lassign $point px py
	set gap [expr {abs(atan2(sin(atan2($py - $y, $px - $x) - $angle),
		cos(atan2($py - $y, $px - $x) - $angle)))}]
	if {$gap < $bestGap} {
	    set bestGap $gap
	    set best $point
	}
    }
    return $best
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
