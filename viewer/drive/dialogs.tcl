# SPDX-License-Identifier: BSD-3-Clause
# dialogs.tcl --
#
#	Open and save dialogs, and quitting.

proc ::frameview::openDialog {} {
    variable top
    set options [list -parent $top -title "Open frame" \
	    -filetypes [frameFileTypes]]
    set file [shownFile]
    if {$file ne ""} {
	lappend options -initialdir [file dirname $file]
    }
    set path [tk_getOpenFile {*}$options]
    if {$path ne ""} {
	openFrame $path
    }
}

# ::frameview::saveFrame --
#	Writes the whole frame as shown (window and transpose, one PNG pixel
#	per frame pixel, frameRead's grey) to path.
proc ::frameview::saveFrame {path} {
    if {[shownFile] eq ""} {
	return 0
    }
    # Drawn from the frame in memory as --save draws it: no photo of the
    # whole frame is made for it.
    set png [framePng shown -transpose [isTransposed] -window [windowBounds]]
    if {![savePngBytes $png $path]} {
	return 0
    }
    setStatus "saved the frame to $path"
    return 1
}

# ::frameview::saveView --
#	Writes what the view shows to path, a PNG of the view's size: the
#	frame as zoomed, through the colour map, with the overloads, and the
#	rings, profile line, beam and spots over it (composeView).
proc ::frameview::saveView {path} {
    if {[shownFile] eq ""} {
	return 0
    }
    set shot [composeView]
    try {
	if {![savePhoto $shot $path]} {
	    return 0
	}
    } finally {
	image delete $shot
    }
    setStatus "saved the view to $path"
    return 1
}

# ::frameview::savePhoto, savePngBytes --
#	Writes photo, or the bytes of a PNG, to path through writeInPlace;
#	an alert, and 0, when it cannot or must not (writeProblem: a frame,
#	or a file that is not a PNG).
proc ::frameview::savePhoto {photo path} {
    savePngBytes [$photo data -format png] $path
}

proc ::frameview::savePngBytes {png path} {
    set problem [writeProblem $path ::frameview::isPng "a PNG"]
    if {$problem ne ""} {
	alert "couldn't save \"$path\": $problem"
	return 0
    }
    if {[catch {writeInPlace $path $png {-translation binary}} message]} {
	# writeInPlace names the file itself; the alert says it once.
	regsub {^couldn't write "[^"]*": } $message {} message
	alert "couldn't save \"$path\": $message"
	return 0
    }
    return 1
}

# ::frameview::composeView --
#	A new photo of the view's size holding what it shows: the canvas's
#	background, the view photo where it lies, and the canvas's lines,
#	rectangles, ovals and the rings' labels painted over it in their
#	stacking order by paintShapes, without Tk's drawing (a label in the
#	viewer's own bitmap font on its patch; dashes drawn solid).
proc ::frameview::composeView {} {
    variable w
    variable viewPhoto
    set c $w(canvas)
    set width [winfo width $c]
    set height [winfo height $c]
    set left [$c canvasx 0]
    set top [$c canvasy 0]
    set shot [image create photo -width $width -height $height]
    $shot put [$c cget -background] -to 0 0 $width $height
    if {[drawnRegion] ne ""} {
	lassign [$c coords view] viewX viewY
	set x [expr {int(round($viewX - $left))}]
	set y [expr {int(round($viewY - $top))}]
	set fromX [expr {max(0, -$x)}]
	set fromY [expr {max(0, -$y)}]
	set toX [expr {max(0, $x)}]
	set toY [expr {max(0, $y)}]
	set copyWidth [expr {min([image width $viewPhoto] - $fromX, $width - $toX)}]
	set copyHeight [expr {min([image height $viewPhoto] - $fromY, $height - $toY)}]
	if {$copyWidth > 0 && $copyHeight > 0} {
	    $shot copy $viewPhoto -from $fromX $fromY [expr {$fromX + $copyWidth}] \
		    [expr {$fromY + $copyHeight}] -to $toX $toY
	}
    }
    set shapes {}
    foreach item [$c find all] {
	# A label's patch comes with the label itself.
	if {[$c itemcget $item -state] eq "hidden" || "ringLabelPatch" in [$c gettags $item]} {
	    continue
	}
	lappend shapes {*}[itemShapes $c $item $left $top]
    }
    paintShapes $shot $shapes
    return $shot
}

# ::frameview::itemShapes --
#	A canvas item (line, rectangle, oval or a ring's label) as
#	paintShapes' shapes, the canvas point left, top at the corner.
proc ::frameview::itemShapes {c item left top} {
    set coords {}
    foreach {x y} [$c coords $item] {
	lappend coords [expr {$x - $left}] [expr {$y - $top}]
    }
    switch -- [$c type $item] {
	line {
	    set colour [$c itemcget $item -fill]
	    if {$colour eq "" || [llength $coords] < 4} {
		return {}
	    }
	    return [list [list line [colourHex $colour] [$c itemcget $item -width] $coords]]
	}
	rectangle {
	    set fill [$c itemcget $item -fill]
	    set outline [$c itemcget $item -outline]
	    return [list [list box [expr {$fill eq "" ? "" : [colourHex $fill]}] \
		    [expr {$outline eq "" ? "" : [colourHex $outline]}] \
		    [$c itemcget $item -width] {*}$coords]]
	}
	oval {
	    set outline [$c itemcget $item -outline]
	    if {$outline eq ""} {
		return {}
	    }
	    lassign $coords x0 y0 x1 y1
	    set cx [expr {($x0 + $x1) / 2.0}]
	    set cy [expr {($y0 + $y1) / 2.0}]
	    set rx [expr {($x1 - $x0) / 2.0}]
	    set ry [expr {($y1 - $y0) / 2.0}]
	    set steps [expr {max(8, int(ceil(4 * max($rx, $ry))))}]
	    set points {}
	    for {set k 0} {$k <= $steps} {incr k} {
		set a [expr {2 * acos(-1) * $k / $steps}]
		lappend points [expr {$cx + $rx * cos($a)}] [expr {$cy + $ry * sin($a)}]
	    }
	    return [list [list line [colourHex $outline] [$c itemcget $item -width] $points]]
	}
	text {
	    if {"ringLabel" ni [$c gettags $item]} {
		return {}
	    }
	    lassign $coords x y
	    return [list [list label [colourHex [$c itemcget $item -fill]] $x $y \
		    [$c itemcget $item -text]]]
	}
    }
    return {}
}

# ::frameview::colourHex --
#	A Tk colour as #rrggbb.
proc ::frameview::colourHex {colour} {
    lassign [winfo rgb . $colour] red green blue
    format #%02x%02x%02x [expr {$red >> 8}] [expr {$green >> 8}] [expr {$blue >> 8}]
}

# ::frameview::saveViewDialog, saveFrameDialog --
#	Ask where to save what the view shows, or the whole frame; the
#	dialog starts in the frame's folder.
proc ::frameview::saveViewDialog {} {
    saveDialog "Save the view as PNG" -view ::frameview::saveView
}
proc ::frameview::saveFrameDialog {} {
    saveDialog "Save the frame as PNG" {} ::frameview::saveFrame
}

proc ::frameview::saveDialog {title suffix command} {
    variable top
    set file [shownFile]
    if {$file eq ""} {
	return
    }
    set path [tk_getSaveFile -parent $top -title $title \
	    -defaultextension .png -filetypes {{{PNG images} {.png}}} \
	    -initialdir [file dirname $file] \
	    -initialfile [file rootname [withoutCompression [fileName $file]]]$suffix.png]
    if {$path ne ""} {
	{*}$command $path
    }
}

proc ::frameview::quit {} {
    variable top
    destroy $top
}
