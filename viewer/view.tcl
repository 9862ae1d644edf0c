# view.tcl --
#
#	The view: zoom, pan, drawing the visible part of the frame, and the
#	pixel under the pointer.

# ::frameview::displaySize --
#	Width and height of the photo as shown (after any transpose).
proc ::frameview::displaySize {} {
    variable photo
    return [list [image width $photo] [image height $photo]]
}

# ::frameview::fitZoom --
#	The largest power-of-two zoom at which the whole frame fits the view.
proc ::frameview::fitZoom {} {
    variable w
    variable zoomLimits
    lassign [displaySize] width height
    set viewWidth [winfo width $w(canvas)]
    set viewHeight [winfo height $w(canvas)]
    if {$width <= 1 || $height <= 1 || $viewWidth <= 1 || $viewHeight <= 1} {
	return 0
    }
    set ratio [expr {min(double($viewWidth) / $width, double($viewHeight) / $height)}]
    set zoom [expr {int(floor(log($ratio) / log(2) + 1e-9))}]
    lassign $zoomLimits low high
    return [expr {max($low, min($high, $zoom))}]
}

proc ::frameview::zoomFit {} {
    variable state
    set state(fit) 1
    setZoom [fitZoom]
}

proc ::frameview::zoomBy {step} {
    variable state
    set state(fit) 0
    setZoom [expr {$state(zoom) + $step}]
}

proc ::frameview::zoomOne {} {
    variable state
    set state(fit) 0
    setZoom 0
}

# ::frameview::setZoom --
#	Changes the zoom, keeping the frame pixel in the middle of the view.
proc ::frameview::setZoom {zoom} {
    variable state
    variable zoomLimits
    lassign $zoomLimits low high
    set zoom [expr {max($low, min($high, $zoom))}]
    lassign [viewCentre] x y
    set state(zoom) $zoom
    layoutView
    centreView $x $y
    updateStatus
}

# ::frameview::zoomFactor --
#	Screen pixels per frame pixel.
proc ::frameview::zoomFactor {} {
    variable state
    return [expr {2.0 ** $state(zoom)}]
}

# ::frameview::viewCentre --
#	The display-image position at the middle of the view.
proc ::frameview::viewCentre {} {
    variable w
    set c $w(canvas)
    set s [zoomFactor]
    return [list [expr {[$c canvasx [expr {[winfo width $c] / 2.0}]] / $s}] \
	    [expr {[$c canvasy [expr {[winfo height $c] / 2.0}]] / $s}]]
}

# ::frameview::centreView --
#	Scrolls so that display-image position x, y is in the middle.
proc ::frameview::centreView {x y} {
    variable w
    set c $w(canvas)
    set s [zoomFactor]
    lassign [$c cget -scrollregion] left top right bottom
    $c xview moveto [expr {($x * $s - [winfo width $c] / 2.0 - $left) / ($right - $left)}]
    $c yview moveto [expr {($y * $s - [winfo height $c] / 2.0 - $top) / ($bottom - $top)}]
    scheduleRedraw
}

# ::frameview::layoutView --
#	Sets the scroll region to the zoomed frame, widened to centre a frame
#	smaller than the view, and redraws.
proc ::frameview::layoutView {} {
    variable w
    set c $w(canvas)
    lassign [displaySize] width height
    set s [zoomFactor]
    set region {}
    foreach size [list $width $height] view [list [winfo width $c] [winfo height $c]] {
	set zoomed [expr {max(1, int(ceil($size * $s)))}]
	if {$zoomed < $view} {
	    set start [expr {-(($view - $zoomed) / 2)}]
	    lappend region [list $start [expr {$start + $view}]]
	} else {
	    lappend region [list 0 $zoomed]
	}
    }
    lassign $region x y
    $c configure -scrollregion [list [lindex $x 0] [lindex $y 0] [lindex $x 1] [lindex $y 1]]
    scheduleRedraw
}

# ::frameview::scrolled --
#	The canvas moved: the scrollbar follows and the visible part is
#	drawn again.
proc ::frameview::scrolled {scrollbar args} {
    $scrollbar set {*}$args
    scheduleRedraw
}

proc ::frameview::scheduleRedraw {} {
    variable state
    if {!$state(redrawPending)} {
        set state(redrawPending) 1
        after idle ::frameview::redrawView
    }
}

# ::frameview::redrawView --
#	Copies only the visible part of the frame, zoomed or subsampled, into
#	the view photo: a whole 6144 x 6144 frame zoomed in would not fit in
#	memory, and copying what cannot be seen would only cost time.
proc ::frameview::redrawView {} {
    variable state
    variable w
    variable photo
    variable viewPhoto
    set state(redrawPending) 0
    if {![winfo exists $w(canvas)]} {
	return
    }
    showPointer
    set c $w(canvas)
    lassign [displaySize] width height
    set x0 [expr {max(0, int(floor([$c canvasx 0])))}]
    set y0 [expr {max(0, int(floor([$c canvasy 0])))}]
    set x1 [expr {int(ceil([$c canvasx [winfo width $c]]))}]
    set y1 [expr {int(ceil([$c canvasy [winfo height $c]]))}]
    if {$state(zoom) >= 0} {
	set factor [expr {1 << $state(zoom)}]
	set fx0 [expr {$x0 / $factor}]
	set fy0 [expr {$y0 / $factor}]
	set fx1 [expr {min($width, ($x1 + $factor - 1) / $factor)}]
	set fy1 [expr {min($height, ($y1 + $factor - 1) / $factor)}]
	set options [list -zoom $factor]
	set placeX [expr {$fx0 * $factor}]
	set placeY [expr {$fy0 * $factor}]
    } else {
	set factor [expr {1 << -$state(zoom)}]
	set fx0 [expr {$x0 * $factor}]
	set fy0 [expr {$y0 * $factor}]
	set fx1 [expr {min($width, $x1 * $factor)}]
	set fy1 [expr {min($height, $y1 * $factor)}]
	set options [list -subsample $factor]
	set placeX $x0
	set placeY $y0
    }
    if {$fx1 <= $fx0 || $fy1 <= $fy0} {
	trimPhoto $viewPhoto 0 0
	return
    }
    $viewPhoto copy $photo -from $fx0 $fy0 $fx1 $fy1 -to 0 0 -shrink {*}$options
    $c coords view $placeX $placeY
}

# ::frameview::pointerMoved --
#	The pointer moved to x, y in the view.
proc ::frameview::pointerMoved {x y} {
    variable state
    set state(pointer) [list $x $y]
    showPointer
}

proc ::frameview::pointerLeft {} {
    variable state
    unset -nocomplain state(pointer)
    showPointer
}

# ::frameview::showPointer --
#	Shows column, row, raw intensity and resolution under the pointer;
#	again whenever the view changes under a pointer that stays.
proc ::frameview::showPointer {} {
    variable state
    variable ui
    variable w
    if {![info exists state(pointer)]} {
	clearPointer
	return
    }
    lassign $state(pointer) x y
    set c $w(canvas)
    set s [zoomFactor]
    set displayX [expr {int(floor([$c canvasx $x] / $s))}]
    set displayY [expr {int(floor([$c canvasy $y] / $s))}]
    lassign [displaySize] width height
    if {$state(file) eq "" || $displayX < 0 || $displayY < 0
	    || $displayX >= $width || $displayY >= $height} {
	clearPointer
	return
    }
    if {$state(transposed)} {
	lassign [list $displayY $displayX] column row
    } else {
	lassign [list $displayX $displayY] column row
    }
    set ui(column) $column
    set ui(row) $row
    if {[catch {rawIntensity $state(file) $state(headerBytes) $state(width) $column $row} value]} {
	set value "unreadable"
    }
    set ui(intensity) $value
    set d [resolution $state(header) $column $row]
    set ui(resolution) [expr {$d eq "" ? "" : [format "%.2f \u00c5" $d]}]
}

proc ::frameview::clearPointer {} {
    variable ui
    foreach key {column row intensity resolution} {
	set ui($key) {}
    }
}
