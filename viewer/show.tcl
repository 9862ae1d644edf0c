# SPDX-License-Identifier: BSD-3-Clause
# show.tcl --
#
#	Showing a frame: opening it or stepping to it in its series, reading
#	it into the frame store (the key shown), keeping the frame on screen
#	when a file is refused, the title and the status line. The frame on
#	screen is this file's: other files ask shownFile and frameLayout.

namespace eval ::frameview {
    # The frame on screen: file (its absolute path), lines and header (its header's
    # lines and their pairs), headerBytes, width and height (as stored),
    # saturation (the store's level), histogram (frameRead's 512 bins),
    # loadMs (how long its read took); reloadPending: a new window waits
    # for the viewer to be idle.
    variable frame
    array set frame {
	file {} lines {} header {} headerBytes 0 width 0 height 0 bigEndian 0
	saturation 65535 extraBytes 0
	histogram {} loadMs 0 reloadPending 0
    }
    # The status line: fields (the frame on screen's), message (what was
    # done or went wrong, in a place of its own so that it never pushes
    # the fields out of sight), and status, both as one text.
    variable ui
    array set ui {status {} fields {} fieldsShown {} message {}}
}

# ::frameview::shownFile --
#	The file on screen, as an absolute path; "" before the first frame.
proc ::frameview::shownFile {} {
    variable frame
    return $frame(file)
}

# ::frameview::frameLayout --
#	{headerBytes width height bigEndian} of the frame on screen, as
#	stored.
proc ::frameview::frameLayout {} {
    variable frame
    return [list $frame(headerBytes) $frame(width) $frame(height) $frame(bigEndian)]
}

# ::frameview::shownHeader --
#	The header of the frame on screen, as its key value list.
proc ::frameview::shownHeader {} {
    variable frame
    return $frame(header)
}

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
#	The user opens the frame at path (Open, a step, the command line):
#	with the automatic window, or with -keepWindow the window the user
#	chose, if any. A file frameRead refuses is reported and the frame on
#	screen stays. Another frame on screen pauses following; playing
#	stops. Returns 1
#	when the frame is shown.
proc ::frameview::openFrame {path args} {
    variable frame
    if {$args ni {{} -keepWindow}} {
	return -code error "bad option \"[lindex $args 0]\": should be -keepWindow"
    }
    stopPlaying
    set choice [expr {$args eq "-keepWindow" ? [windowChoice] : "auto"}]
    set before $frame(file)
    if {![showFrame $path $choice]} {
	return 0
    }
    if {$frame(file) ne $before} {
	frameShownByUser
    }
    return 1
}

# ::frameview::stepSeries --
#	Shows the frame step places after the one on screen in its series,
#	with the window the user chose. A step stops playing.
proc ::frameview::stepSeries {step} {
    variable frame
    stopPlaying
    # A step back is a look at an earlier frame: following would undo it.
    if {$step < 0 && $frame(file) eq ""} {
	pauseFollowing
    }
    if {[givenListActive]} {
	stepGiven $step
	return
    }
    if {$frame(file) eq ""} {
	return
    }
    set next [seriesNeighbour $frame(file) $step]
    if {$next eq ""} {
	# Showing the frame found pauses following once it is on screen,
	# after the message the read clears.
	if {$step < 0} {
	    pauseFollowing
	}
	bell
	setStatus "no frame [expr {$step > 0 ? {after} : {before}}] [fileName $frame(file)]"
	return
    }
    openFrame $next -keepWindow
}


# ::frameview::showFrame --
#	loadFrame, with a failure shown in a dialog. Returns 1 when the frame
#	is shown, 0 when it is not.
proc ::frameview::showFrame {path choice} {
    if {[catch {loadFrame $path $choice} message]} {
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
proc ::frameview::loadFrame {path choice} {
    variable frame
    set named $path
    set path [absolutePath $path]
    # The message stays through a read of the frame on screen again; another
    # frame's read ends it.
    set message [expr {$path eq $frame(file) ? [statusMessage] : ""}]
    setStatus "reading [fileName $path] ..."
    update idletasks
    set started [clock microseconds]
    if {[catch {storeShown $path} info options]} {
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
    set newFrame [expr {$path ne $frame(file) || $lines ne $frame(lines)
	    || $histogram ne $frame(histogram)}]
    if {$newFrame} {
	set frame(header) [headerPairs $lines]
	set frame(lines) $lines
    }
    # A frame of another size than the one on screen is fitted: the old
    # zoom and pan would show some corner of it. Same-size frames (a
    # series) keep the user's zoom.
    set resized [expr {[dict get $info width] != $frame(width)
	    || [dict get $info height] != $frame(height)}]
    set frame(file) $path
    foreach key {headerBytes width height bigEndian saturation} {
	set frame($key) [dict get $info $key]
    }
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
    announce frameShown $path $newFrame
    updateTitle $path
    if {$message eq ""} {
	set message [stackNote $path]
    }
    setStatus $message
    updateStatus
    return 1
}

# ::frameview::storeShown --
#	Reads the frame at path (absolute) into the store's key shown: the
#	stack from path on (stack.tcl) when there is one, else the frame read
#	ahead when it is that file unchanged, else the file itself. Returns
#	the store's info of it; on an error the key keeps the frame it had.
proc ::frameview::storeShown {path} {
    if {[stackShown $path]} {
	return [::frameview::store info shown]
    }
    if {[takeReadAhead $path]} {
	set info [::frameview::store info shown]
    } else {
	set info [::frameview::store load shown $path]
    }
    forgetShownStack
    return $info
}

# ::frameview::reloadFrame --
#	Shows the current frame through the window asked for, once for any
#	number of requests made before the viewer is idle again: the frame is
#	in memory, so this is a redraw, never a read of the file.
proc ::frameview::reloadFrame {} {
    variable frame
    if {$frame(file) eq "" || $frame(reloadPending)} {
	return
    }
    set frame(reloadPending) 1
    after idle ::frameview::reloadNow
}

proc ::frameview::reloadNow {} {
    variable frame
    set frame(reloadPending) 0
    if {$frame(file) eq ""} {
	return
    }
    if {[windowChoice] eq "auto"} {
	set values [::frameview::store info shown]
	setShownWindow {*}[lrange [dict get $values histogram] 512 513] auto
    } else {
	setShownWindow {*}[windowBounds] chosen
    }
    announce windowChanged
    scheduleRedraw
    updateStatus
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
    set status "[fileName $frame(file)][givenPosition]    $size"
    set reach [edgeCornerText [shownGeometry] $frame(width) $frame(height)]
    if {$reach ne ""} {
	append status "    $reach"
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

# ::frameview::printable --
#	text with each control character (a newline, an escape, a C1 control
#	such as \x9b, a bidirectional override) written as a visible escape:
#	\n, \t, \r, \xHH or \uHHHH. Names and lines from files and clients go
#	through it, so that they cannot move the cursor, recolour or retitle
#	a terminal, or break the status line.
proc ::frameview::printable {text} {
    if {![regexp {[[:cntrl:]]} $text]} {
	return $text
    }
    set shown ""
    foreach char [split $text ""] {
	if {![string is control $char]} {
	    append shown $char
	    continue
	}
	scan $char %c code
	switch -- $char {
	    \n {append shown {\n}}
	    \t {append shown {\t}}
	    \r {append shown {\r}}
	    default {
		append shown [format [expr {$code < 0x100 ? {\x%02x} : {\u%04x}}] $code]
	    }
	}
    }
    return $shown
}

# ::frameview::printMessage --
#	Writes text on standard error as frameview's message, its control
#	characters escaped but for its line breaks (a usage follows a wrong
#	command line on lines of its own).
proc ::frameview::printMessage {text} {
    puts stderr "frameview: [join [lmap line [split $text \n] {printable $line}] \n]"
}

# ::frameview::setStatus --
#	Puts text in the status line's message ("" clears it), its control
#	characters escaped; the frame's fields stay.
proc ::frameview::setStatus {text} {
    variable ui
    set ui(message) [printable $text]
    joinStatus
}

# ::frameview::setFields --
#	The status line's fields.
proc ::frameview::setFields {text} {
    variable ui
    set ui(fields) $text
    # On screen a field's words are held together, so that a narrow
    # window wraps the line between fields ("zoom 1:6" stays whole).
    set ui(fieldsShown) [regsub -all {(\S) (?=\S)} $text "\\1\u00a0"]
    joinStatus
}

proc ::frameview::joinStatus {} {
    variable ui
    set ui(status) [join [lsearch -all -inline -not -exact \
	    [list $ui(message) $ui(fields)] {}] "    "]
}

# ::frameview::statusText --
#	What the status line says now: the message, if any, then the fields.
proc ::frameview::statusText {} {
    variable ui
    return $ui(status)
}

# ::frameview::statusMessage, statusFields --
#	The status line's message ("" when there is none); its fields.
proc ::frameview::statusMessage {} {
    variable ui
    return $ui(message)
}

proc ::frameview::statusFields {} {
    variable ui
    return $ui(fields)
}

# ::frameview::updateTitle --
#	The window's title for the frame at path: its name, and its place in
#	the list of files given or else its number in a series, or the
#	frames of its stack.
proc ::frameview::updateTitle {path} {
    variable top
    set title "[fileName $path] - frameview"
    set number [frameNumber $path]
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
