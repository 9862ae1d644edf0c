# SPDX-License-Identifier: BSD-3-Clause
# show.tcl --
#
#	Showing a frame: reading it into the frame store (the key shown),
#	keeping the frame on screen when a file is refused, telling the
#	parts that listen (frameLoaded, frameShown), the title and the
#	status line's fields. The frame on screen is kept in shown.tcl.

# ::frameview::showFrame --
#	loadFrame, with a failure shown in a dialog. Returns 1 when the frame
#	is shown, 0 when it is not.
proc ::frameview::showFrame {path choice {index {}}} {
    if {[catch {loadFrame $path $choice $index} message]} {
	alert $message
	return 0
    }
    return 1
}

# ::frameview::loadFrame --
#	Puts path on screen, its pixels read into the frame store's key
#	shown (the stack from path on when the stack's setting has one),
#	through a window, "auto" (the automatic one) or "chosen" (the one
#	the user chose), and updates everything that depends on the frame;
#	the frame on screen is then path made absolute. Returns 1; a failure
#	changes nothing (the store keeps the frame on screen), puts back the
#	window of the frame on screen, and is raised naming path as given.
#	index is which of the file's frames (from 0); "": the one on screen
#	when path is its file, else the first.
proc ::frameview::loadFrame {path choice {index {}}} {
    variable frame
    set named $path
    set path [absolutePath $path]
    if {$index eq ""} {
	set index [expr {$path eq $frame(file) ? $frame(index) : 0}]
    }
    # The message stays through a read of the frame on screen again; another
    # frame's read ends it.
    set message [expr {$path eq $frame(file) ? [statusMessage] : ""}]
    setStatus "reading [fileName $path] ..."
    update idletasks
    set started [clock microseconds]
    if {[catch {storeShown $path $index} info options]} {
	if {$frame(file) ne ""} {
	    restoreShownWindow
	}
	setStatus $message
	updateStatus
	return -options $options [asNamed $info $named]
    }
    set frame(loadMs) [expr {([clock microseconds] - $started) / 1000}]
    set lines [dict get $info lines]
    set values [dict get $info histogram]
    set histogram [lrange $values 0 511]
    # A frame of the same file only moves the marks; another file, or the
    # same one rewritten, brings its own header and histogram. The
    # header's pairs are taken once a frame: a header can be megabytes.
    set newFrame [expr {$path ne $frame(file) || $index != $frame(index)
	    || $lines ne $frame(lines) || $histogram ne $frame(histogram)}]
    if {$newFrame} {
	set frame(header) [headerPanelPairs $info $lines]
	set frame(lines) $lines
    }
    # A frame of another size than the one on screen is fitted: the old
    # zoom and pan would show some corner of it. Same-size frames (a
    # series) keep the user's zoom.
    set resized [expr {[dict get $info width] != $frame(width)
	    || [dict get $info height] != $frame(height)}]
    set frame(file) $path
    set frame(index) $index
    set frame(frames) [dict get $info frames]
    foreach key {headerBytes width height bigEndian saturation} {
	set frame($key) [dict get $info $key]
    }
    set frame(layout) [dict remove $info lines histogram]
    set frame(extraBytes) [bytesAfterFrame $path [dict get $info frameBytes]]
    set frame(histogram) $histogram
    if {$choice eq "auto"} {
	setShownWindow {*}[lrange $values 512 513] auto
    } else {
	setShownWindow {*}[windowBounds] chosen
    }
    if {$newFrame} {
	announce frameLoaded $frame(header) $frame(width) $frame(height) $histogram
    } else {
	announce windowChanged
    }
    if {$resized} {
	fitNewFrame
    } else {
	fitIfFitting
	layoutView
    }
    announce frameShown $path $newFrame $index $frame(frames)
    updateTitle $path
    if {$message eq ""} {
	set message [stackNote $path]
    }
    setStatus $message
    updateStatus
    return 1
}

# ::frameview::updateStatus --
#	The status line's fields, of the frame on screen.
proc ::frameview::updateStatus {} {
    variable frame
    if {$frame(file) eq ""} {
	setFields "no frame"
	return
    }
    set size "$frame(width) x $frame(height)"
    if {[isTransposed]} {
	append size " (transposed)"
    }
    set status "[fileName $frame(file)][givenPosition][framePlace]    $size"
    set reach [edgeCornerText [shownGeometry] $frame(width) $frame(height)]
    if {$reach ne ""} {
	append status "    $reach"
    }
    set tilt [twoThetaText [shownGeometry]]
    if {$tilt ne ""} {
	append status "    $tilt"
    }
    append status "    [windowText]    loaded in $frame(loadMs) ms    zoom [zoomText]"
    set stacked [stackTitle $frame(file)]
    if {$stacked ne ""} {
	append status "    $stacked"
    }
    set overloaded [overloadText]
    if {$overloaded ne ""} {
	append status "    $overloaded"
    }
    set problem [geometryProblem]
    if {$problem ne ""} {
	append status "    no rings: $problem"
    }
    # More than a few bytes after the pixels: a typo in the header, such
    # as SIZE1=2O48, makes a sliver of a large frame.
    if {$frame(extraBytes) > 64} {
	append status "    the file holds $frame(extraBytes) bytes after the frame's\
		pixels: is the header right?"
    }
    setFields $status
}
::frameview::listen viewChanged ::frameview::updateStatus
::frameview::listen geometryChosen ::frameview::updateStatus
::frameview::listen windowShown ::frameview::updateStatus
::frameview::listen overloadsToggled ::frameview::updateStatus

# ::frameview::edgeCornerText --
#	"edge 2.10 Å, corner 1.62 Å" for a frame of width x height pixels
#	with geometry (the edge left out when the beam is off the frame);
#	"" without a geometry, rather than numbers that mean nothing.
proc ::frameview::edgeCornerText {geometry width height} {
    set parts {}
    foreach name {edge corner} d [edgeResolutions $geometry $width $height] {
	if {$d ne ""} {
	    lappend parts [format "%s %.2f \u00c5" $name $d]
	}
    }
    return [join $parts ", "]
}

# ::frameview::bytesAfterFrame --
#	How many bytes the file of the frame at path holds after the
#	frameBytes that were read; 0 for a compressed frame or a stack, whose
#	pixels were read from no file of their own.
proc ::frameview::bytesAfterFrame {path frameBytes} {
    if {[compressionSuffix $path] ne "" || [stackTitle $path] ne ""
	    || [catch {file size $path} size]} {
	return 0
    }
    expr {max(0, $size - $frameBytes)}
}

# ::frameview::framePlace --
#	" frame 12 of 1000" for the frame on screen of a file of many
#	frames (an Eiger master); "" for a file of one.
proc ::frameview::framePlace {} {
    variable frame
    if {$frame(frames) <= 1} {
	return ""
    }
    return " frame [expr {$frame(index) + 1}] of $frame(frames)"
}

# ::frameview::updateTitle --
#	The window's title for the frame at path: its name, and its place in
#	the list of files given or else its number in a series or its frame
#	in the file, or the frames of its stack.
proc ::frameview::updateTitle {path} {
    variable top
    variable frame
    set title "[fileName $path] - frameview"
    set number [frameNumber $path]
    if {$frame(frames) > 1} {
	set number "[expr {$frame(index) + 1}] of $frame(frames)"
    }
    set place [givenPosition]
    set stacked [stackTitle $path]
    if {$stacked ne ""} {
	set title "[fileName $path]$place - $stacked - frameview"
    } elseif {$place ne ""} {
	set title "[fileName $path]$place - frameview"
    } elseif {$number ne ""} {
	set title "[fileName $path] - frame $number - frameview"
    }
    wm title $top $title
}
