# SPDX-License-Identifier: BSD-3-Clause
# view.tcl --
#
#	The view: zoom and pan, and drawing the visible part of the frame.
#	Zoomed in, a frame pixel takes M x M screen pixels (M:1); zoomed out,
#	a screen pixel shows the strongest pixel of its N x N block of the
#	frame (1:N), so that no Bragg spot vanishes from a whole-frame view.
#	Canvas coordinates are display-image coordinates times the scale.
#	The zoom and the transpose are this file's: other files ask
#	currentZoom, zoomFactor and isTransposed.

namespace eval ::frameview {
    # zoom: {magnify shrink}; fit: the zoom follows the view's size;
    # transposed: the frame is shown transposed; redrawPending: a redraw
    # waits for the viewer to be idle; redrawn: the commands that draw
    # and read what lies over the view, run after each redraw; drawn: the
    # display pixel at the view photo's corner, "" when it shows nothing;
    # reach: the part of the canvas {zoom left top right bottom} that
    # scrolling must reach beyond the frame at that zoom, where the wheel
    # put the view ("" for none); anchor: the wheel's last step, {windowX windowY displayX
    # displayY originX originY}, "" for none.
    variable display
    array set display {
	zoom {1 1} fit 1 transposed 0 redrawPending 0 redrawn {} drawn {}
	reach {} anchor {}
    }
    # The zoom steps, as magnify shrink pairs, from far out to far in.
    variable zoomSteps {
	{1 64} {1 48} {1 32} {1 24} {1 16} {1 12} {1 8} {1 6} {1 4} {1 3}
	{1 2} {1 1} {2 1} {4 1} {8 1} {16 1} {32 1}
    }
}

# ::frameview::currentZoom --
#	The zoom, {magnify shrink}.
proc ::frameview::currentZoom {} {
    variable display
    return $display(zoom)
}

# ::frameview::isTransposed --
#	Whether the frame is shown transposed.
proc ::frameview::isTransposed {} {
    variable display
    return $display(transposed)
}

# ::frameview::zoomFits --
#	Whether the zoom is Fit's: it follows the view's size.
proc ::frameview::zoomFits {} {
    variable display
    return $display(fit)
}

# ::frameview::setTransposed --
#	Shows the frame transposed (on 1) or as stored (0).
proc ::frameview::setTransposed {on} {
    variable display
    if {$on == $display(transposed)} {
	return
    }
    set display(transposed) $on
    transposeChanged
}

# ::frameview::toggleTranspose --
#	Shows the frame transposed, or back as stored.
proc ::frameview::toggleTranspose {} {
    variable display
    setTransposed [expr {!$display(transposed)}]
}

# ::frameview::transposeChanged --
#	display(transposed) was flipped (by the menu's check button, or by
#	setTransposed): the view is drawn transposed from the frame in memory.
proc ::frameview::transposeChanged {} {
    if {[shownFile] eq ""} {
	return
    }
    # The view keeps its centre on the same frame pixel.
    lassign [viewCentre] x y
    fitIfFitting
    forgetReach
    layoutView
    centreView $y $x
    announce viewChanged
}

# ::frameview::displaySize --
#	Width and height of the frame as shown (after any transpose); 0 0
#	before the first frame.
proc ::frameview::displaySize {} {
    variable display
    lassign [frameLayout] - width height
    if {$display(transposed)} {
	return [list $height $width]
    }
    return [list $width $height]
}

# ::frameview::fitZoom --
#	The zoom that shows the whole frame as large as the view allows: the
#	largest power-of-two magnification that fits, or, for a frame larger
#	than the view, the smallest whole shrink factor that fits.
proc ::frameview::fitZoom {} {
    variable w
    variable zoomSteps
    lassign [displaySize] width height
    set viewWidth [winfo width $w(canvas)]
    set viewHeight [winfo height $w(canvas)]
    if {$width < 1 || $height < 1 || $viewWidth <= 1 || $viewHeight <= 1} {
	return {1 1}
    }
    if {$width > $viewWidth || $height > $viewHeight} {
	return [list 1 [shrinkToFit $width $height $viewWidth $viewHeight]]
    }
    set magnify 1
    set largest [lindex $zoomSteps end 0]
    while {2 * $magnify <= $largest && 2 * $magnify * $width <= $viewWidth
	    && 2 * $magnify * $height <= $viewHeight} {
	set magnify [expr {2 * $magnify}]
    }
    return [list $magnify 1]
}

# ::frameview::shrinkToFit --
#	The smallest whole factor (1 or more) that shrinks width x height to
#	at most boxWidth x boxHeight, as the strongest-pixel rule shrinks:
#	ceil(width / N) by ceil(height / N).
proc ::frameview::shrinkToFit {width height boxWidth boxHeight} {
    expr {max(1, ($width + $boxWidth - 1) / $boxWidth, ($height + $boxHeight - 1) / $boxHeight)}
}

# ::frameview::fitIfFitting --
#	The zoom that fits the frame, unless the user chose one.
proc ::frameview::fitIfFitting {} {
    variable display
    if {$display(fit)} {
	set display(zoom) [fitZoom]
    }
}

# ::frameview::fitNewFrame --
#	A frame of another size is on screen: back to Fit, centred.
proc ::frameview::fitNewFrame {} {
    variable display
    set display(fit) 1
    set display(zoom) [fitZoom]
    forgetReach
    layoutView
    lassign [displaySize] width height
    centreView [expr {$width / 2.0}] [expr {$height / 2.0}]
}

proc ::frameview::zoomFit {} {
    variable display
    set display(fit) 1
    forgetReach
    setZoom [fitZoom]
}

# ::frameview::zoomBy --
#	Zooms step places in (positive) or out (negative) along the zoom
#	steps, from wherever the zoom is (Fit may stand between two steps).
#	With a window position x y, the frame pixel under it stays there
#	(the mouse wheel); otherwise the one in the middle of the view.
proc ::frameview::zoomBy {step {x {}} {y {}}} {
    variable display
    set display(fit) 0
    setZoom [steppedZoom $display(zoom) $step] $x $y
}

proc ::frameview::zoomOne {} {
    variable display
    set display(fit) 0
    setZoom {1 1}
}

# ::frameview::zoomTo --
#	A zoom chosen as the user chooses one ({magnify shrink}): kept for
#	the frames of the same size that follow.
proc ::frameview::zoomTo {zoom} {
    variable display
    set display(fit) 0
    setZoom $zoom
}

# ::frameview::resetView --
#	The view as the viewer starts: not transposed, fitting the frame.
proc ::frameview::resetView {} {
    variable display
    set display(transposed) 0
    set display(fit) 1
    forgetReach
}

# ::frameview::steppedZoom --
#	The zoom step places beyond zoom, held to the ends of the steps; a
#	zoom already beyond an end stays.
proc ::frameview::steppedZoom {zoom step} {
    variable zoomSteps
    set scale [scaleOf $zoom]
    set scales [lmap z $zoomSteps {scaleOf $z}]
    if {$step > 0} {
	set next [lsearch -exact -all [lmap s $scales {expr {$s > $scale}}] 1]
	if {![llength $next]} {
	    return $zoom
	}
	set index [expr {[lindex $next 0] + $step - 1}]
    } else {
	set next [lsearch -exact -all [lmap s $scales {expr {$s < $scale}}] 1]
	if {![llength $next]} {
	    return $zoom
	}
	set index [expr {[lindex $next end] + $step + 1}]
    }
    return [lindex $zoomSteps [expr {max(0, min([llength $zoomSteps] - 1, $index))}]]
}

# ::frameview::scaleOf --
#	Screen pixels per frame pixel at a zoom {magnify shrink}.
proc ::frameview::scaleOf {zoom} {
    lassign $zoom magnify shrink
    return [expr {double($magnify) / $shrink}]
}

# ::frameview::setZoom --
#	Changes the zoom, keeping a frame pixel where it is on screen: the
#	one under window position x y when given (the wheel: the view may
#	then leave the frame's centred place, so that the pixel stays under
#	the pointer even where the frame's edge is near), else the middle one.
proc ::frameview::setZoom {zoom {x {}} {y {}}} {
    variable display
    variable w
    set c $w(canvas)
    if {$x eq ""} {
	set x [expr {[winfo width $c] / 2.0}]
	set y [expr {[winfo height $c] / 2.0}]
	lassign [displayAt $x $y] displayX displayY
	set anchored 0
	forgetReach
    } else {
	lassign [wheelAnchor $x $y] displayX displayY
	set anchored 1
    }
    set display(zoom) $zoom
    layoutView
    placeView $displayX $displayY $x $y $anchored
    if {$anchored} {
	set display(anchor) [list $x $y $displayX $displayY [$c canvasx 0] [$c canvasy 0]]
    }
    announce viewChanged
}

# ::frameview::wheelAnchor --
#	The display-image position under window position x y for a wheel
#	step. The view's origin is a whole screen pixel, so the position read
#	back after a step is off by up to half a pixel; steps that follow one
#	another at the same place keep the position the first one took,
#	instead of adding up those errors.
proc ::frameview::wheelAnchor {x y} {
    variable display
    variable w
    set c $w(canvas)
    if {[llength $display(anchor)] == 6} {
	lassign $display(anchor) anchorX anchorY displayX displayY originX originY
	if {$anchorX == $x && $anchorY == $y
		&& $originX == [$c canvasx 0] && $originY == [$c canvasy 0]} {
	    return [list $displayX $displayY]
	}
    }
    return [displayAt $x $y]
}

# ::frameview::forgetReach --
#	The view goes back to the frame's own scroll region (a new frame, Fit,
#	the transpose).
proc ::frameview::forgetReach {} {
    variable display
    set display(reach) {}
    set display(anchor) {}
}

# ::frameview::zoomFactor --
#	Screen pixels per frame pixel.
proc ::frameview::zoomFactor {} {
    variable display
    return [scaleOf $display(zoom)]
}

proc ::frameview::zoomText {} {
    variable display
    return [join $display(zoom) :]
}

# ::frameview::displayAt --
#	The display-image position under window position x y of the view.
proc ::frameview::displayAt {x y} {
    variable w
    set c $w(canvas)
    set s [zoomFactor]
    return [list [expr {[$c canvasx $x] / $s}] [expr {[$c canvasy $y] / $s}]]
}

# ::frameview::viewCentre --
#	The display-image position at the middle of the view.
proc ::frameview::viewCentre {} {
    variable w
    set c $w(canvas)
    return [displayAt [expr {[winfo width $c] / 2.0}] [expr {[winfo height $c] / 2.0}]]
}

# ::frameview::centreView --
#	Scrolls so that display-image position x, y is in the middle.
proc ::frameview::centreView {x y} {
    variable w
    set c $w(canvas)
    placeView $x $y [expr {[winfo width $c] / 2.0}] [expr {[winfo height $c] / 2.0}]
}

# ::frameview::placeView --
#	Scrolls so that display-image position x, y is at window position
#	windowX, windowY: as far as the scroll region allows, or, with reach
#	1, exactly (to a screen pixel), the scroll region widened to reach it.
proc ::frameview::placeView {x y windowX windowY {reach 0}} {
    variable display
    variable w
    set c $w(canvas)
    set s [zoomFactor]
    set originX [expr {$x * $s - $windowX}]
    set originY [expr {$y * $s - $windowY}]
    if {$reach} {
	# Where the canvas puts its origin: the nearest whole pixel.
	set left [expr {round($originX)}]
	set top [expr {round($originY)}]
	set display(reach) [list $display(zoom) $left $top \
		[expr {$left + [winfo width $c]}] [expr {$top + [winfo height $c]}]]
	layoutView
    }
    lassign [$c cget -scrollregion] left top right bottom
    $c xview moveto [expr {($originX - $left) / ($right - $left)}]
    $c yview moveto [expr {($originY - $top) / ($bottom - $top)}]
    scheduleRedraw
}

# ::frameview::pan --
#	Scrolls by a fraction of the view (the arrow keys).
proc ::frameview::pan {dx dy} {
    variable w
    set c $w(canvas)
    $c xview scroll [expr {int(round($dx * [winfo width $c]))}] units
    $c yview scroll [expr {int(round($dy * [winfo height $c]))}] units
}

# ::frameview::layoutView --
#	Sets the scroll region to the zoomed frame, widened to centre a frame
#	smaller than the view and to take in the part the wheel put the view
#	on, and redraws.
proc ::frameview::layoutView {} {
    variable display
    variable w
    set c $w(canvas)
    lassign [displaySize] width height
    set s [zoomFactor]
    set region {}
    foreach size [list $width $height] view [list [winfo width $c] [winfo height $c]] {
	set zoomed [expr {max(1, int(ceil($size * $s)))}]
	if {$zoomed < $view} {
	    set start [expr {-(($view - $zoomed) / 2)}]
	    lappend region $start [expr {$start + $view}]
	} else {
	    lappend region 0 $zoomed
	}
    }
    lassign $region left right top bottom
    if {[lindex $display(reach) 0] eq $display(zoom)} {
	lassign $display(reach) - reachLeft reachTop reachRight reachBottom
	set left [expr {min($left, $reachLeft)}]
	set top [expr {min($top, $reachTop)}]
	set right [expr {max($right, $reachRight)}]
	set bottom [expr {max($bottom, $reachBottom)}]
    }
    $c configure -scrollregion [list $left $top $right $bottom]
    scheduleRedraw
}

# ::frameview::viewResized --
#	The view changed size: a fitted frame is fitted again.
proc ::frameview::viewResized {} {
    variable display
    if {$display(fit) && [shownFile] ne ""} {
	setZoom [fitZoom]
    } else {
	layoutView
    }
}

# ::frameview::scrolled --
#	The canvas moved: the scrollbar follows, shown only while there is
#	something to scroll to, and the visible part is drawn again.
proc ::frameview::scrolled {scrollbar first last} {
    $scrollbar set $first $last
    set wanted [expr {$first > 0 || $last < 1}]
    if {$wanted != ([grid info $scrollbar] ne "")} {
	if {$wanted} {
	    grid $scrollbar
	} else {
	    grid remove $scrollbar
	}
    }
    scheduleRedraw
}

# ::frameview::drawnRegion --
#	The display pixel {x y} at the view photo's top left corner as last
#	drawn; "" when it shows nothing.
proc ::frameview::drawnRegion {} {
    variable display
    return $display(drawn)
}

# ::frameview::whenRedrawn --
#	Commands to run, in this order, after each redraw of the view: what
#	lies over the frame or reads under the pointer follows the view.
proc ::frameview::whenRedrawn {args} {
    variable display
    set display(redrawn) $args
}

proc ::frameview::scheduleRedraw {} {
    variable display
    if {!$display(redrawPending)} {
        set display(redrawPending) 1
        after idle ::frameview::redrawNow
    }
}
::frameview::listen coloursChanged ::frameview::scheduleRedraw
::frameview::listen windowShown ::frameview::scheduleRedraw
::frameview::listen overloadsToggled ::frameview::scheduleRedraw

# ::frameview::redrawNow --
#	The redraw asked for: the frame, then what follows the view.
proc ::frameview::redrawNow {} {
    variable display
    variable w
    set display(redrawPending) 0
    if {![winfo exists $w(canvas)]} {
	return
    }
    redrawView
    foreach command $display(redrawn) {
	{*}$command
    }
}

# ::frameview::redrawView --
#	Draws only the visible part of the frame into the view photo, from
#	the frame in memory: zoomed in, or shrunk by its strongest pixels,
#	through the window and the colour map, with the overloads marked. A
#	whole 6144 x 6144 frame zoomed in would not fit in memory, and drawing
#	what cannot be seen would only cost time.
proc ::frameview::redrawView {} {
    variable display
    variable w
    variable viewPhoto
    set c $w(canvas)
    lassign [displaySize] width height
    lassign $display(zoom) magnify shrink
    set x0 [expr {max(0, int(floor([$c canvasx 0])))}]
    set y0 [expr {max(0, int(floor([$c canvasy 0])))}]
    set x1 [expr {int(ceil([$c canvasx [winfo width $c]]))}]
    set y1 [expr {int(ceil([$c canvasy [winfo height $c]]))}]
    # The frame pixels from fx0, fy0 up to fx1, fy1 are visible.
    set fx0 [expr {$x0 * $shrink / $magnify}]
    set fy0 [expr {$y0 * $shrink / $magnify}]
    set fx1 [expr {min($width, ($x1 * $shrink + $magnify - 1) / $magnify)}]
    set fy1 [expr {min($height, ($y1 * $shrink + $magnify - 1) / $magnify)}]
    if {$fx1 <= $fx0 || $fy1 <= $fy0 || ![::frameview::store exists shown]} {
	trimPhoto $viewPhoto 0 0
	set display(drawn) {}
	return
    }
    set display(drawn) [list $fx0 $fy0]
    ::frameview::drawView shown $viewPhoto $fx0 $fy0 \
	    [expr {$fx1 - $fx0}] [expr {$fy1 - $fy0}] \
	    -shrink $shrink -magnify $magnify -transpose $display(transposed) \
	    -window [windowBounds] -colours [colourMapName] {*}[overloadMarking [colourMapName]]
    $c coords view [expr {$fx0 * $magnify / $shrink}] [expr {$fy0 * $magnify / $shrink}]
}

# ::frameview::trimPhoto --
#	Cuts a photo down to width x height (to nothing when either is 0)
#	without fixing its size, so that later frames can still grow it.
proc ::frameview::trimPhoto {photo width height} {
    if {$width <= 0 || $height <= 0} {
	$photo blank
	$photo configure -width 1 -height 1
    } elseif {[image width $photo] != $width || [image height $photo] != $height} {
	$photo configure -width $width -height $height
    } else {
	return
    }
    $photo configure -width 0 -height 0
}
