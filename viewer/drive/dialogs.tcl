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
#	rectangles and ovals painted over it in their stacking order (the
#	rings' labels, text on a patch, are left out: there is no way to
#	rasterize a font here; dashes are drawn solid).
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
    foreach item [$c find all] {
	# A label's pale patch would show without its text.
	if {[$c itemcget $item -state] eq "hidden" || "ringLabelPatch" in [$c gettags $item]} {
	    continue
	}
	paintItem $shot $c $item $left $top
    }
    return $shot
}

# ::frameview::paintItem --
#	Paints a canvas item (line, rectangle or oval) into shot, the canvas
#	point left, top at its corner.
proc ::frameview::paintItem {shot c item left top} {
    set coords {}
    foreach {x y} [$c coords $item] {
	lappend coords [expr {$x - $left}] [expr {$y - $top}]
    }
    switch -- [$c type $item] {
	line {
	    paintPolyline $shot $coords [$c itemcget $item -fill] [$c itemcget $item -width]
	}
	rectangle {
	    lassign $coords x0 y0 x1 y1
	    set fill [$c itemcget $item -fill]
	    if {$fill ne ""} {
		set x0 [expr {max(0, int(round($x0)))}]
		set y0 [expr {max(0, int(round($y0)))}]
		set x1 [expr {min([image width $shot], int(round($x1)))}]
		set y1 [expr {min([image height $shot], int(round($y1)))}]
		if {$x1 > $x0 && $y1 > $y0} {
		    $shot put [colourHex $fill] -to $x0 $y0 $x1 $y1
		}
	    }
	    paintPolyline $shot [list $x0 $y0 $x1 $y0 $x1 $y1 $x0 $y1 $x0 $y0] \
		    [$c itemcget $item -outline] [$c itemcget $item -width]
	}
	oval {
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
	    paintPolyline $shot $points [$c itemcget $item -outline] [$c itemcget $item -width]
	}
    }
}

# ::frameview::paintPolyline --
#	Paints the line through the points (x y ...) in colour, about width
#	pixels wide, into shot: each segment walked in half-pixel steps, the
#	pixels set through markPixels.
proc ::frameview::paintPolyline {shot points colour width} {
    if {$colour eq "" || [llength $points] < 4} {
	return
    }
    set size [expr {max(1, int(round($width)))}]
    set low [expr {-(($size - 1) / 2)}]
    set high [expr {$low + $size - 1}]
    set shotWidth [image width $shot]
    set shotHeight [image height $shot]
    set pixels {}
    set rest [lassign $points x0 y0]
    foreach {x1 y1} $rest {
	set steps [expr {max(1, int(ceil(2 * hypot($x1 - $x0, $y1 - $y0))))}]
	for {set k 0} {$k <= $steps} {incr k} {
	    set x [expr {int(floor($x0 + ($x1 - $x0) * $k / $steps))}]
	    set y [expr {int(floor($y0 + ($y1 - $y0) * $k / $steps))}]
	    for {set dy $low} {$dy <= $high} {incr dy} {
		for {set dx $low} {$dx <= $high} {incr dx} {
		    set px [expr {$x + $dx}]
		    set py [expr {$y + $dy}]
		    if {$px >= 0 && $py >= 0 && $px < $shotWidth && $py < $shotHeight} {
			lappend pixels $px $py
		    }
		}
	    }
	}
	set x0 $x1
	set y0 $y1
    }
    markPixels $shot [binary format n* $pixels] 0 1 1 0 0 [colourHex $colour]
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
