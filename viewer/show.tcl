# show.tcl --
#
#	Showing a frame: reading it into the viewer's photo, keeping the frame
#	on screen when a file is refused, the transpose, title and status line.

# ::frameview::alert --
#	Shows an error in a dialog over the viewer.
proc ::frameview::alert {message} {
    variable alertCommand
    variable top
    set options [list -icon error -title "frameview" -message $message -type ok]
    if {[winfo exists $top]} {
	lappend options -parent $top
    }
    {*}$alertCommand {*}$options
}

# ::frameview::openFrame --
#	Shows the frame at path with the automatic window (or, when keepWindow
#	is set and the user chose a window, with that one). A file frameRead
#	refuses is reported and the frame on screen stays. Returns 1 when the
#	frame is shown.
proc ::frameview::openFrame {path {keepWindow 0}} {
    variable state
    return [showFrame $path [expr {$keepWindow ? $state(auto) : 1}]]
}

# ::frameview::showFrame --
#	Reads path into the photo through the automatic window, or the
#	current one when auto is 0, and updates everything that depends on
#	the frame. A failure changes nothing but the dialog it shows.
proc ::frameview::showFrame {path auto} {
    variable state
    variable photo
    set path [literalPath $path]
    set window [expr {$auto ? {0 0} : [list $state(min) $state(max)]}]
    setStatus "reading [fileName $path] ..."
    update idletasks
    set started [clock microseconds]
    # The header read last is handed back: the same file mostly has it still.
    set knownLines [expr {$path eq $state(file) ? $state(lines) : {}}]
    if {[catch {loadIntoPhoto $photo $path $window $state(transposed) \
	    $knownLines} frame]} {
	alert $frame
	restoreShownWindow
	updateStatus
	return 0
    }
    set state(loadMs) [expr {([clock microseconds] - $started) / 1000}]
    set state(auto) $auto
    set lines [dict get $frame lines]
    set result [dict get $frame result]
    set histogram [lrange $result 0 511]
    # A new window on the same frame only moves the marks; another file,
    # or the same one rewritten, brings its own header and histogram. The
    # header's pairs are taken once a frame: a header can be megabytes, and
    # an unchanged one comes back as the very list kept, equal at once.
    set newFrame [expr {$path ne $state(file) || $lines ne $state(lines)
	    || $histogram ne $state(histogram)}]
    if {$newFrame} {
	set state(header) [headerPairs $lines]
    }
    set state(file) $path
    set state(lines) $lines
    foreach key {headerBytes width height bigEndian} {
	set state($key) [dict get $frame $key]
    }
    set state(histogram) $histogram
    lassign [lrange $result 512 513] state(min) state(max)
    set state(shownWindow) [list $state(min) $state(max) $state(auto)]
    if {$newFrame} {
	set autoMax [expr {$auto ? $state(max) : [automaticMaximum $histogram]}]
	set state(axisMax) [axisMaximum $autoMax]
	fillHeaderPanel
	drawHistogram
	updateScales
	geometryChanged
    } else {
	markWindow
    }
    if {$state(fit)} {
	set state(zoom) [fitZoom]
    }
    showWindowValues
    updateTitle
    updateStatus
    layoutView
    if {$newFrame} {
	refreshProfile
    }
    return 1
}

# ::frameview::restoreShownWindow --
#	Puts back the window of the frame on screen, after a window asked
#	for could not be shown.
proc ::frameview::restoreShownWindow {} {
    variable state
    if {$state(file) eq ""} {
	return
    }
    lassign $state(shownWindow) state(min) state(max) state(auto)
    showWindowValues
    markWindow
}

# ::frameview::reloadFrame --
#	Reads the current frame again (new window or transpose), once for any
#	number of requests made before the viewer is idle again, so that a
#	slider dragged over a large frame does not queue up reads.
proc ::frameview::reloadFrame {} {
    variable state
    if {$state(file) eq "" || $state(reloadPending)} {
	return
    }
    set state(reloadPending) 1
    after idle ::frameview::reloadNow
}

proc ::frameview::reloadNow {} {
    variable state
    set state(reloadPending) 0
    showFrame $state(file) $state(auto)
}

# ::frameview::toggleTranspose --
#	Shows the frame transposed, or back as stored.
proc ::frameview::toggleTranspose {} {
    variable state
    set state(transposed) [expr {!$state(transposed)}]
    transposeChanged
}

# ::frameview::transposeChanged --
#	state(transposed) was flipped (by the menu's check button, or by
#	toggleTranspose): transposes the photo in place, which is cheaper
#	than reading the file again and, the photo being grey, exact.
proc ::frameview::transposeChanged {} {
    variable state
    variable photo
    if {$state(file) eq ""} {
	return
    }
    # The view keeps its centre on the same frame pixel.
    lassign [viewCentre] x y
    lassign [displaySize] width height
    if {[catch {imageTranspose $photo} message]} {
	set state(transposed) [expr {!$state(transposed)}]
	alert $message
	return
    }
    trimPhoto $photo $height $width
    if {$state(fit)} {
	set state(zoom) [fitZoom]
    }
    layoutView
    centreView $y $x
    updateStatus
}

proc ::frameview::setStatus {text} {
    variable ui
    set ui(status) $text
}

proc ::frameview::updateStatus {} {
    variable state
    if {$state(file) eq ""} {
	setStatus "no frame"
	return
    }
    set window "window $state(min) to $state(max)"
    if {$state(auto)} {
	append window " (auto)"
    }
    set size "$state(width) x $state(height)"
    if {$state(transposed)} {
	append size " (transposed)"
    }
    set status "[fileName $state(file)]    $size    $window    loaded in $state(loadMs) ms    zoom [zoomText]"
    if {$state(geometryProblem) ne ""} {
	append status "    no rings: $state(geometryProblem)"
    }
    setStatus $status
}

proc ::frameview::updateTitle {} {
    variable state
    variable top
    set title "[fileName $state(file)] - frameview"
    set number [frameNumber $state(file)]
    if {$number ne ""} {
	set title "[fileName $state(file)] - frame $number - frameview"
    }
    wm title $top $title
}
