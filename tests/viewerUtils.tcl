# SPDX-License-Identifier: BSD-3-Clause
# viewerUtils.tcl --
#
#	Shared by the test files of the viewer's features: the viewer sourced
#	into the test process with its dialogs recorded, the viewer program
#	run as a child, and what the viewer shows compared with frameRead's
#	own reading of a frame.

source [file join [file dirname [file normalize [info script]]] testUtils.tcl]

set viewerScript [file join [file dirname [file dirname [file normalize [info script]]]] \
	viewer frameview.tcl]
set makeframe [file join $::env(FRAMEREAD_BUILDDIR) makeframe makeframe]
testConstraint makeframe [file executable $makeframe]

source $viewerScript

# Error dialogs are recorded instead of waiting for a click.
set alerts {}
proc recordAlert {args} {
    lappend ::alerts [dict get $args -message]
    return ok
}
set ::frameview::alertCommand recordAlert
# startViewer --
#	Builds the viewer's window in this process.
proc startViewer {} {
    ::frameview::buildWindow
    update
    # shownImage's photo, made once with the viewer's.
    catch {image delete ::shownFrame}
    image create photo ::shownFrame
    set ::canvas $::frameview::w(canvas)
}

# resetViewer --
#	The viewer as started: no frame, nothing recorded, automatic window.
proc resetViewer {} {
    set ::alerts {}
    ::frameview::forgetShownFrame
    ::frameview::resetView
    ::frameview::chooseAutoWindow
    ::frameview::forgetGivenFiles
    ::frameview::resetStack
    ::frameview::store drop ahead
    ::frameview::setStatus {}
    ::frameview::updateStatus
}

# typeInto --
#	Replaces the text of an entry (or spin box) with text, as the user
#	types it (without Return).
proc typeInto {entry text} {
    $entry delete 0 end
    $entry insert 0 $text
}

# framePhotoData --
#	What frameRead itself makes of path through window: the data of a
#	photo, as the viewer's photo shows it.
proc framePhotoData {path {window {0 0}}} {
    set ref [image create photo]
    try {
	frameRead ADSC $path $ref {*}$window
	return [$ref data]
    } finally {
	image delete $ref
    }
}

# referencePhoto --
#	A photo filled by frameRead itself (and imageTranspose, cut to the
#	transposed size, when asked): what the viewer must show.
proc referencePhoto {path window {transposed 0}} {
    set ref [image create photo]
    frameRead ADSC $path $ref {*}$window
    if {$transposed} {
	set width [image width $ref]
	set height [image height $ref]
	imageTranspose $ref
	set cut [image create photo]
	$cut copy $ref -from 0 0 $height $width
	image delete $ref
	set ref $cut
    }
    return $ref
}

# shownImage --
#	A photo (the same one each call) of the whole frame on screen as the
#	viewer shows it, one pixel per frame pixel in frameRead's grey,
#	through its window and transpose; empty before the first frame.
proc shownImage {} {
    if {"::shownFrame" ni [image names]} {
	image create photo ::shownFrame
    }
    ::shownFrame blank
    ::shownFrame configure -width 1 -height 1
    ::shownFrame configure -width 0 -height 0
    if {[::frameview::shownFile] ne ""} {
	::frameview::drawView shown ::shownFrame 0 0 {*}[::frameview::displaySize] \
		-transpose [::frameview::isTransposed] -window [::frameview::windowBounds]
    }
    return ::shownFrame
}

# showsFrame --
#	1 when the frame on screen is frameRead's reading of path through
#	window (transposed when asked).
proc showsFrame {path {window {0 0}} {transposed 0}} {
    set ref [referencePhoto $path $window $transposed]
    set shown [shownImage]
    set same [expr {[image width $ref] == [image width $shown]
	    && [image height $ref] == [image height $shown]
	    && [$ref data] eq [$shown data]}]
    image delete $ref
    return $same
}

# window, autoWindow --
#	The viewer's window; the automatic window frameRead gives path.
proc window {} {
    ::frameview::windowBounds
}
proc autoWindow {path} {
    set ref [image create photo]
    set result [frameRead ADSC $path $ref 0 0]
    image delete $ref
    lrange $result 512 513
}

# pngMatches --
#	1 when a PNG file holds exactly the pixels of the given photo.
proc pngMatches {path reference} {
    set png [image create photo -file $path -format png]
    set same [expr {[image width $png] == [image width $reference]
	    && [image height $png] == [image height $reference]
	    && [$png data] eq [$reference data]}]
    image delete $png
    return $same
}

# testSeries --
#	A non-square series of three frames, so that a transposed row cannot
#	pass for a column: its stem in ::series; returns its first frame.
proc testSeries {} {
    set ::series [file join [temporaryDirectory] series]
    if {[testConstraint makeframe]} {
	exec $::makeframe --size 300x200 --frames 3 --seed 5 $::series
    }
    return ${::series}_001.img
}

# viewMatchesFrame --
#	Samples the view on a grid of screen points: each shows the frame
#	pixel it lies over when zoomed in, and the darkest pixel of the
#	block under it when zoomed out. Returns the mismatches.
proc viewMatchesFrame {} {
    set c $::canvas
    lassign [::frameview::currentZoom] magnify shrink
    lassign [$c coords view] placeX placeY
    set view $::frameview::viewPhoto
    # What frameRead itself makes of the frame on screen.
    set whole [referencePhoto [::frameview::shownFile] [window] [::frameview::isTransposed]]
    set bad {}
    foreach fx {0.1 0.3 0.5 0.7 0.9} {
	foreach fy {0.1 0.3 0.5 0.7 0.9} {
	    set cx [expr {int([$c canvasx [expr {$fx * [winfo width $c]}]])}]
	    set cy [expr {int([$c canvasy [expr {$fy * [winfo height $c]}]])}]
	    set x [expr {$cx * $shrink / $magnify}]
	    set y [expr {$cy * $shrink / $magnify}]
	    if {$x < 0 || $y < 0 || $x >= [image width $whole] || $y >= [image height $whole]} {
		continue
	    }
	    set vx [expr {$cx - int($placeX)}]
	    set vy [expr {$cy - int($placeY)}]
	    # The overloads' marks cover the frame: overloads.test has them.
	    if {[nearOverloadMark $vx $vy]} {
		continue
	    }
	    if {[lindex [$view get $vx $vy] 0] != [darkestOfBlock $whole $x $y $shrink]} {
		lappend bad [list $x $y]
	    }
	}
    }
    image delete $whole
    return $bad
}

# paintOverloads --
#	Paints into photo what the viewer paints over overloaded pixels, at
#	each of squares ({x y} of the photo, the first pixel of a square of
#	size x size: an overloaded pixel zoomed in by size, or a block's
#	pixel): the square in colour, then about each the mark, a band two
#	pixels wide one pixel clear of it, cut at the photo's edges.
proc paintOverloads {photo squares size colour} {
    set squares [lsort -unique $squares]
    foreach square $squares {
	lassign $square x y
	putClipped $photo $colour $x $y [expr {$x + $size}] [expr {$y + $size}]
    }
    foreach square $squares {
	lassign $square x y
	set x0 [expr {$x - 3}]
	set y0 [expr {$y - 3}]
	set x1 [expr {$x + $size + 3}]
	set y1 [expr {$y + $size + 3}]
	foreach band [list [list $x0 $y0 $x1 [expr {$y0 + 2}]] \
		[list $x0 [expr {$y1 - 2}] $x1 $y1] \
		[list $x0 $y0 [expr {$x0 + 2}] $y1] \
		[list [expr {$x1 - 2}] $y0 $x1 $y1]] {
	    putClipped $photo $colour {*}$band
	}
    }
}

# putClipped --
#	Fills the pixels of photo from x0, y0 up to x1, y1, as far as the
#	photo reaches (a put beyond it would grow it).
proc putClipped {photo colour x0 y0 x1 y1} {
    set x0 [expr {max(0, $x0)}]
    set y0 [expr {max(0, $y0)}]
    set x1 [expr {min([image width $photo], $x1)}]
    set y1 [expr {min([image height $photo], $y1)}]
    if {$x1 > $x0 && $y1 > $y0} {
	$photo put $colour -to $x0 $y0 $x1 $y1
    }
}

# overloadSquares --
#	The overloads' squares in a view of the frame kept under key zoomed
#	{magnify shrink} from display pixel x0, y0 (transposed when asked),
#	as paintOverloads takes them: the store's places, moved and scaled.
proc overloadSquares {key zoom transposed {x0 0} {y0 0}} {
    lassign $zoom magnify shrink
    binary scan [lindex [::frameview::store overloads $key] 1] nu* places
    set squares {}
    foreach {column row} $places {
	if {$transposed} {
	    lassign [list $row $column] column row
	}
	if {$column < $x0 || $row < $y0} {
	    continue
	}
	lappend squares [list [expr {($column - $x0) / $shrink * $magnify}] \
		[expr {($row - $y0) / $shrink * $magnify}]]
    }
    return $squares
}

# nearOverloadMark --
#	Whether view photo pixel vx, vy lies on an overload's square or its
#	mark, in the view drawn as the viewer last drew it.
proc nearOverloadMark {vx vy} {
    lassign [::frameview::currentZoom] magnify shrink
    lassign [::frameview::drawnRegion] x0 y0
    foreach square [overloadSquares shown [::frameview::currentZoom] \
	    [::frameview::isTransposed] $x0 $y0] {
	lassign $square x y
	if {$vx >= $x - 3 && $vx < $x + $magnify + 3 && $vy >= $y - 3 && $vy < $y + $magnify + 3} {
	    return 1
	}
    }
    return 0
}

# darkestOfBlock --
#	The least grey level of the size x size block of photo from x, y
#	(cut by the photo's edges).
proc darkestOfBlock {photo x y size} {
    set least 255
    for {set j $y} {$j < min($y + $size, [image height $photo])} {incr j} {
	for {set i $x} {$i < min($x + $size, [image width $photo])} {incr i} {
	    set least [expr {min($least, [lindex [$photo get $i $j] 0])}]
	}
    }
    return $least
}

# viewSize --
#	The view's width and height in screen pixels.
proc viewSize {} {
    list [winfo width $::canvas] [winfo height $::canvas]
}

# spotFrame --
#	A frame of flat background with one strong pixel at column, row.
proc spotFrame {name width height column row} {
    set pixels [string repeat [binary format su 20] [expr {$width * $height}]]
    set offset [expr {2 * ($row * $width + $column)}]
    set pixels [string replace $pixels $offset [expr {$offset + 1}] [binary format su 40000]]
    writeFixture $name [standardHeader $width $height]$pixels
}

# largeSpotFrame --
#	spot.img, twice the view and a pixel, so that Fit shrinks by 3, with
#	its spot off the blocks' corners; the sizes in ::viewWidth,
#	::viewHeight, ::spotWidth and ::spotHeight.
proc largeSpotFrame {} {
    lassign [viewSize] ::viewWidth ::viewHeight
    set ::spotWidth [expr {2 * $::viewWidth + 1}]
    set ::spotHeight [expr {2 * $::viewHeight + 1}]
    spotFrame spot.img $::spotWidth $::spotHeight 602 151
}

# 400 x 300 pixels of 0.1 mm, 60 mm away, at 1 angstrom; the beam at
# column 180, row 120.5.
set ringLines {PIXEL_SIZE=0.1; DISTANCE=60; WAVELENGTH=1.0; BEAM_CENTER_X=12.05; BEAM_CENTER_Y=18.0;}

# key --
#	Presses a key in the view, as a user with the pointer over it would.
proc key {keysym {state 0}} {
    focus -force $::frameview::w(canvas)
    event generate $::frameview::w(canvas) <KeyPress> -keysym $keysym -state $state
    update
}

# run --
#	Runs a program; returns its exit status and what it printed.
proc run {args} {
    set status 0
    if {[catch {exec {*}$args 2>@1} output]} {
	set status [lindex $::errorCode 2]
	regsub {\nchild process exited abnormally$} $output {} output
    }
    list $status $output
}

# headless --
#	Runs the viewer program with arguments: the batch modes and the usage
#	with no display at all, as on a node of a cluster.
proc headless {args} {
    set display {}
    foreach option {--save --thumbnails --thumbnail-worker --help -h} {
	if {$option in $args} {
	    set display {env -u DISPLAY}
	}
    }
    run {*}$display [info nameofexecutable] $::viewerScript {*}$args
}

# readBytes --
#	The contents of a file.
proc readBytes {path} {
    set f [open $path rb]
    try {
	return [read $f]
    } finally {
	close $f
    }
}

# frameBytes --
#	A frame of width x height intensities, little-endian or big-endian,
#	with further header lines.
proc frameBytes {width height values {bigEndian 0} {lines {}}} {
    if {$bigEndian} {
	lappend lines "BYTE_ORDER=big_endian;"
	return [standardHeader $width $height 512 $lines][binary format Su* $values]
    }
    return [standardHeader $width $height 512 $lines][binary format su* $values]
}

# writeBytes --
#	Writes bytes to path (replacing it).
proc writeBytes {path bytes} {
    set f [open $path wb]
    puts -nonewline $f $bytes
    close $f
}

# screenPoint, pointerAt --
#	The canvas window position over the middle of display pixel x, y;
#	the read-out (column, row, intensity, resolution) with the pointer
#	moved there.
proc screenPoint {x y} {
    set s [::frameview::zoomFactor]
    list [expr {int(($x + 0.5) * $s - [$::frameview::w(canvas) canvasx 0])}] \
	    [expr {int(($y + 0.5) * $s - [$::frameview::w(canvas) canvasy 0])}]
}
proc pointerAt {x y} {
    lassign [screenPoint $x $y] sx sy
    event generate $::frameview::w(canvas) <Motion> -x $sx -y $sy
    update
    ::frameview::readOut
}
