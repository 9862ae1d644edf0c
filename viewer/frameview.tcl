# frameview.tcl --
#
#	The frame viewer: shows an ADSC frame through frameRead, with the
#	contrast window, its histogram, zoom and pan, the transpose, the pixel
#	under the pointer, the header and the neighbouring frames of a series.
#	The image itself comes only from frameRead and imageTranspose; the
#	rest is plain Tk. The frameview script runs ::frameview::main; the
#	tests source this file and drive the window through the same procs
#	and events a user would.

if {[catch {package require Tk} message]} {
    puts stderr "frameview: cannot open a window: $message"
    exit 1
}
# The build tree, unless the caller says where the package is.
if {[info exists ::env(FRAMEREAD_LIBDIR)]} {
    set ::auto_path [linsert $::auto_path 0 $::env(FRAMEREAD_LIBDIR)]
} else {
    lappend ::auto_path [file join [file dirname [file dirname \
	    [file normalize [info script]]]] build]
}
package require frameRead
package require Plotchart

namespace eval ::frameview {
    # The one photo every frame is read into, and the part of it on screen.
    variable photo ::frameview::frameImage
    variable viewPhoto ::frameview::viewImage
    variable top .fv

    # What is shown: file, layout (from the header), window, zoom.
    variable state
    array set state {
	file {} header {} headerBytes 0 width 0 height 0
	histogram {} min 0 max 0 auto 1 transposed 0
	zoom 0 fit 1 axisMax 1024 loadMs 0 shownWindow {0 0 1}
	redrawPending 0 reloadPending 0
    }
    # Texts bound to widgets.
    variable ui
    array set ui {
	minText 0 maxText 0 minScale 0 maxScale 0
	status {} column {} row {} intensity {} resolution {}
    }
    # Widget paths, filled by buildWindow.
    variable w
    # Called with tk_messageBox's options to report an error; tests replace it.
    variable alertCommand tk_messageBox
    # Zoom exponents: 2^zoom screen pixels per frame pixel.
    variable zoomLimits {-6 5}
}

# --- Frame files ------------------------------------------------------------

# ::frameview::openFrameFile --
#	A frame file opened for binary reading. The name is made absolute
#	first: Tcl's open would run a name starting with "|" as a command.
proc ::frameview::openFrameFile {path} {
    open [file normalize $path] rb
}

# ::frameview::literalPath --
#	A path that Tcl's file commands take as it is: Tcl 8.6 reads a name
#	starting with "~" as a user's home directory.
proc ::frameview::literalPath {path} {
    if {[string match ~* $path]} {
	return ./$path
    }
    return $path
}

# ::frameview::fileName --
#	The last part of a path, as the user named it (file tail writes
#	"./~name" for "~name").
proc ::frameview::fileName {path} {
    set tail [file tail $path]
    if {[string match ./~* $tail]} {
	return [string range $tail 2 end]
    }
    return $tail
}

# ::frameview::readHeader --
#	The header of a frame file as frameRead reads it: lines, a line of
#	more than 511 characters cut into pieces of 511, up to the first
#	piece that starts with "}"; without their line ends.
proc ::frameview::readHeader {path} {
    set f [openFrameFile $path]
    try {
	set lines {}
	while {[gets $f line] >= 0} {
	    set start 0
	    while {1} {
		set piece [string range $line $start [expr {$start + 510}]]
		if {[string index $piece 0] eq "\}"} {
		    return $lines
		}
		lappend lines [string trimright $piece "\r"]
		incr start 511
		if {$start >= [string length $line]} {
		    break
		}
	    }
	}
	return $lines
    } finally {
	close $f
    }
}

# ::frameview::headerPairs --
#	Every KEY=VALUE; line of a header as a key value list, in file order.
proc ::frameview::headerPairs {lines} {
    set pairs {}
    foreach line $lines {
	if {[regexp {^\s*([^=\s]+)\s*=(.*)$} $line -> key value]} {
	    lappend pairs $key [string trim [string trimright [string trim $value] ";"]]
	}
    }
    return $pairs
}

# ::frameview::headerLayout --
#	The header length and frame size as frameRead takes them: from the
#	fixed columns of lines starting HEADER_BYTES, SIZE1 and SIZE2, the
#	last one of each winning.
proc ::frameview::headerLayout {lines} {
    set layout {headerBytes 0 width 0 height 0}
    foreach line $lines {
	if {[string match HEADER_BYTES* $line]} {
	    dict set layout headerBytes [leadingInteger [string range $line 13 17]]
	} elseif {[string match SIZE1* $line]} {
	    dict set layout width [leadingInteger [string range $line 6 9]]
	} elseif {[string match SIZE2* $line]} {
	    dict set layout height [leadingInteger [string range $line 6 9]]
	}
    }
    return $layout
}

# ::frameview::leadingInteger --
#	The integer a field starts with (after blanks), 0 when it has none.
proc ::frameview::leadingInteger {text} {
    if {[scan $text %d value] == 1} {
	return $value
    }
    return 0
}

# ::frameview::rawIntensity --
#	The 16-bit intensity stored in a frame file for column and row of
#	the frame (not of the possibly transposed display).
proc ::frameview::rawIntensity {path headerBytes width column row} {
    set f [openFrameFile $path]
    try {
	seek $f [expr {$headerBytes / 2 * 2 + 2 * ($row * $width + $column)}]
	if {[binary scan [read $f 2] su value] != 1} {
	    error "frame file \"$path\" ends before column $column, row $row"
	}
	return $value
    } finally {
	close $f
    }
}

# ::frameview::loadIntoPhoto --
#	Reads a frame into photo through the window {min max} ({0 0}: the
#	automatic one), transposes it when asked, and trims the photo to the
#	frame: a reused photo keeps its old size otherwise. An error from
#	frameRead leaves the photo as it was and is passed on.
#	Returns a dict: result (frameRead's), lines (the header), headerBytes,
#	width and height (of the frame in the file).
proc ::frameview::loadIntoPhoto {photo path window transposed} {
    set result [frameRead ADSC $path $photo {*}$window]
    set lines [readHeader $path]
    set layout [headerLayout $lines]
    set width [dict get $layout width]
    set height [dict get $layout height]
    if {$transposed} {
	imageTranspose $photo
	trimPhoto $photo $height $width
    } else {
	trimPhoto $photo $width $height
    }
    return [dict merge $layout [dict create result $result lines $lines]]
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

# ::frameview::savePng --
#	Headless use: writes the frame at path to a PNG through window, one
#	PNG pixel per frame pixel.
proc ::frameview::savePng {output path window transposed} {
    set photo [image create photo]
    try {
	loadIntoPhoto $photo [literalPath $path] $window $transposed
	$photo write [literalPath $output] -format png
    } finally {
	image delete $photo
    }
}

# ::frameview::seriesName --
#	A numbered series' file name (name_001.img, name_002.img, ...) cut
#	into stem ("name_"), digits and extension; "" when it is none.
proc ::frameview::seriesName {path} {
    if {[regexp {^(.*_)([0-9]+)(\.[^.]*)$} [fileName $path] -> stem digits extension]} {
	return [list $stem $digits $extension]
    }
    return {}
}

# ::frameview::seriesNeighbour --
#	The frame step places after path in its numbered series, or "" when
#	the file is not in a series or that frame does not exist.
proc ::frameview::seriesNeighbour {path step} {
    set parts [seriesName $path]
    if {$parts eq ""} {
	return {}
    }
    lassign $parts stem digits extension
    set number [expr {[scan $digits %d] + $step}]
    if {$number < 0} {
	return {}
    }
    # Padded as this name is (name_009.img after name_010.img), else
    # unpadded (u_9.img after u_10.img).
    foreach numberText [list [format %0*d [string length $digits] $number] $number] {
	set candidate [file join [file dirname $path] [literalPath $stem$numberText$extension]]
	if {[file isfile $candidate]} {
	    return $candidate
	}
    }
    return {}
}

# ::frameview::frameNumber --
#	The number of a file in its series, or "" when its name has none.
proc ::frameview::frameNumber {path} {
    set parts [seriesName $path]
    if {$parts eq ""} {
	return {}
    }
    return [scan [lindex $parts 1] %d]
}

# ::frameview::resolution --
#	The d-spacing in angstrom at a frame pixel from the header's geometry,
#	or "" when the header lacks a key or it is the beam itself. ADSC's
#	BEAM_CENTER_X runs down the rows and BEAM_CENTER_Y along a row, both
#	in mm from the first pixel.
proc ::frameview::resolution {pairs column row} {
    set geometry {}
    foreach key {DISTANCE WAVELENGTH PIXEL_SIZE BEAM_CENTER_X BEAM_CENTER_Y} {
	if {![dict exists $pairs $key] || ![isFinite [dict get $pairs $key]]} {
	    return {}
	}
	lappend geometry [dict get $pairs $key]
    }
    lassign $geometry distance wavelength pixelSize beamX beamY
    if {$distance <= 0 || $wavelength <= 0 || $pixelSize <= 0} {
	return {}
    }
    set radius [expr {$pixelSize * hypot($column + 0.5 - $beamY / $pixelSize,
	    $row + 0.5 - $beamX / $pixelSize)}]
    set theta [expr {atan2($radius, $distance) / 2.0}]
    if {sin($theta) <= 0} {
	return {}
    }
    return [expr {$wavelength / (2.0 * sin($theta))}]
}

# ::frameview::isFinite --
#	Whether text is a finite number (string is double takes NaN and Inf).
proc ::frameview::isFinite {text} {
    return [expr {[string is double -strict $text]
	    && ![catch {expr {abs($text) < Inf}} finite] && $finite}]
}

# --- Showing a frame --------------------------------------------------------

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
    if {[catch {loadIntoPhoto $photo $path $window $state(transposed)} frame]} {
	alert $frame
	restoreShownWindow
	updateStatus
	return 0
    }
    set state(loadMs) [expr {([clock microseconds] - $started) / 1000}]
    set state(auto) $auto
    set header [headerPairs [dict get $frame lines]]
    set result [dict get $frame result]
    set histogram [lrange $result 0 511]
    # A new window on the same frame only moves the marks; another file,
    # or the same one rewritten, brings its own header and histogram.
    set newFrame [expr {$path ne $state(file) || $header ne $state(header)
	    || $histogram ne $state(histogram)}]
    set state(file) $path
    set state(header) $header
    foreach key {headerBytes width height} {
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

# ::frameview::axisMaximum --
#	The histogram's intensity range: three times the automatic window,
#	rounded up to 1, 2 or 5 times a power of ten. The strong spots' long
#	tail is cut off so that the window can be dragged precisely.
proc ::frameview::axisMaximum {autoMax} {
    set wanted [expr {max(128, 3 * $autoMax)}]
    set decade [expr {10 ** int(floor(log10($wanted)))}]
    foreach factor {1 2 5 10} {
	if {$factor * $decade >= $wanted} {
	    return [expr {min(32768, $factor * $decade)}]
	}
    }
}

# ::frameview::automaticMaximum --
#	About the automatic window's maximum, four times the mean intensity,
#	from the histogram alone (each count taken at its bin's middle), for
#	a frame read through a window of the user's.
proc ::frameview::automaticMaximum {histogram} {
    set count 0
    set sum 0
    set k 0
    foreach bin $histogram {
	incr count $bin
	incr sum [expr {$bin * (64 * $k + 32)}]
	incr k
    }
    return [expr {$count ? 4 * $sum / $count : 0}]
}

# ::frameview::parseWindow --
#	Reads min and max as window bounds: decimal whole numbers (a leading
#	zero does not make them octal) that frameRead takes as they are, in
#	32 bits. Leaves {min max} in windowVar and returns "", or returns
#	what is wrong with them.
proc ::frameview::parseWindow {min max windowVar} {
    upvar 1 $windowVar window
    set given "not \"$min\" and \"$max\""
    set bounds {}
    foreach text [list $min $max] {
	if {![regexp {^([-+]?)0*([0-9]+)$} $text -> sign digits]} {
	    return "whole numbers, $given"
	}
	set value [expr {$sign eq "-" ? -$digits : $digits}]
	if {$value < -2147483648 || $value > 2147483647} {
	    return "whole numbers from -2147483648 to 2147483647, $given"
	}
	lappend bounds $value
    }
    set window $bounds
    return ""
}

# ::frameview::setWindow --
#	The user's window min..max, unless parseWindow refuses it.
proc ::frameview::setWindow {min max} {
    variable state
    set problem [parseWindow [string trim $min] [string trim $max] window]
    if {$problem ne ""} {
	alert "the window bounds must be $problem"
	showWindowValues
	return
    }
    lassign $window min max
    if {$min == $state(min) && $max == $state(max) && !$state(auto)} {
	return
    }
    set state(auto) 0
    set state(min) $min
    set state(max) $max
    showWindowValues
    markWindow
    reloadFrame
}

# ::frameview::autoWindow --
#	Back to the automatic window.
proc ::frameview::autoWindow {} {
    variable state
    set state(auto) 1
    reloadFrame
}

proc ::frameview::applyEntries {} {
    variable ui
    setWindow $ui(minText) $ui(maxText)
}

# ::frameview::scaleMoved --
#	A slider moved: which is "min" or "max".
proc ::frameview::scaleMoved {which value} {
    variable state
    set value [expr {round($value)}]
    if {$which eq "min"} {
	setWindow $value $state(max)
    } else {
	setWindow $state(min) $value
    }
}

proc ::frameview::showWindowValues {} {
    variable state
    variable ui
    set ui(minText) $state(min)
    set ui(maxText) $state(max)
    set ui(minScale) $state(min)
    set ui(maxScale) $state(max)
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

proc ::frameview::stepSeries {step} {
    variable state
    if {$state(file) eq ""} {
	return
    }
    set next [seriesNeighbour $state(file) $step]
    if {$next eq ""} {
	bell
	setStatus "no frame [expr {$step > 0 ? {after} : {before}}] [fileName $state(file)]"
	return
    }
    openFrame $next 1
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
    setStatus "[fileName $state(file)]    $size    $window    loaded in $state(loadMs) ms    zoom [zoomText]"
}

proc ::frameview::zoomText {} {
    variable state
    if {$state(zoom) >= 0} {
	return "[expr {1 << $state(zoom)}]:1"
    }
    return "1:[expr {1 << -$state(zoom)}]"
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

proc ::frameview::fillHeaderPanel {} {
    variable state
    variable w
    $w(header) delete [$w(header) children {}]
    foreach {key value} $state(header) {
	$w(header) insert {} end -values [list $key $value]
    }
}

# --- Histogram --------------------------------------------------------------

# ::frameview::drawHistogram --
#	The frame's 512 bins as a step curve with logarithmic counts, up to
#	the axis maximum, and the window over it.
proc ::frameview::drawHistogram {} {
    variable state
    variable w
    set c $w(histogram)
    # Plotchart keeps the state of every plot made on a canvas until it
    # is cleared (the next plot then takes the same names): without this a
    # long series would slow down step by step.
    ::Plotchart::clearcanvas $c
    set peak [tcl::mathfunc::max 1 {*}$state(histogram)]
    set yMax [expr {10 ** int(ceil(log10($peak)))}]
    if {$yMax <= $peak} {
	set yMax [expr {$yMax * 10}]
    }
    set xMax $state(axisMax)
    set plot [::Plotchart::createXLogYPlot $c [list 0 $xMax [expr {$xMax / 4}]] \
	    [list 0.5 $yMax 10]]
    $plot dataconfig counts -colour #204a87
    $plot xtext "intensity"
    # Empty bins sit on the bottom of the axis.
    for {set k 0} {$k < 512 && 64 * $k < $xMax} {incr k} {
	set count [expr {max(0.5, [lindex $state(histogram) $k])}]
	$plot plot counts [expr {64 * $k}] $count
	$plot plot counts [expr {min($xMax, 64 * ($k + 1))}] $count
    }
    set state(plotYMax) $yMax
    markWindow
}

# ::frameview::markWindow --
#	Shades the window on the histogram and draws its two bounds.
proc ::frameview::markWindow {} {
    variable state
    variable w
    set c $w(histogram)
    if {![info exists state(plotYMax)]} {
	return
    }
    $c delete window
    lassign [histogramPixel $state(min) 0.5] x0 y0
    lassign [histogramPixel $state(max) $state(plotYMax)] x1 y1
    $c create rectangle $x0 $y0 $x1 $y1 -fill #fce94f -stipple gray50 \
	    -outline {} -tags {window}
    $c create line $x0 $y0 $x0 $y1 -fill #cc0000 -width 2 -tags {window minMark}
    $c create line $x1 $y0 $x1 $y1 -fill #cc0000 -width 2 -tags {window maxMark}
    $c lower window
}

# ::frameview::histogramPixel --
#	Canvas position of an intensity and a count, held to the plot area.
proc ::frameview::histogramPixel {intensity count} {
    variable state
    variable w
    set intensity [expr {max(0, min($state(axisMax), $intensity))}]
    return [::Plotchart::coordsToPixel $w(histogram) $intensity $count]
}

# ::frameview::histogramIntensity --
#	The intensity at canvas x on the histogram.
proc ::frameview::histogramIntensity {x} {
    variable state
    variable w
    set intensity [lindex [::Plotchart::pixelToCoords $w(histogram) $x 0] 0]
    return [expr {max(0, min($state(axisMax), round($intensity)))}]
}

# ::frameview::histogramPress --
#	A press near a bound drags that bound; elsewhere it starts a new
#	window from the pressed intensity.
proc ::frameview::histogramPress {x} {
    variable state
    if {![info exists state(plotYMax)]} {
	return
    }
    set xMin [lindex [histogramPixel $state(min) 1] 0]
    set xMax [lindex [histogramPixel $state(max) 1] 0]
    set intensity [histogramIntensity $x]
    if {abs($x - $xMax) <= 4} {
	set state(drag) max
    } elseif {abs($x - $xMin) <= 4} {
	set state(drag) min
    } else {
	set state(drag) new
	set state(dragAnchor) $intensity
    }
}

proc ::frameview::histogramDrag {x} {
    variable state
    if {![info exists state(drag)]} {
	return
    }
    set intensity [histogramIntensity $x]
    switch -- $state(drag) {
	min {setWindow [expr {min($intensity, $state(max) - 1)}] $state(max)}
	max {setWindow $state(min) [expr {max($intensity, $state(min) + 1)}]}
	new {
	    if {$intensity != $state(dragAnchor)} {
		setWindow [expr {min($intensity, $state(dragAnchor))}] \
			[expr {max($intensity, $state(dragAnchor))}]
	    }
	}
    }
}

proc ::frameview::histogramRelease {x} {
    variable state
    histogramDrag $x
    unset -nocomplain state(drag)
}

# --- Zoom, pan and the view -------------------------------------------------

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

# --- Dialogs ------------------------------------------------------------------

proc ::frameview::openDialog {} {
    variable state
    variable top
    set options [list -parent $top -title "Open frame" \
	    -filetypes {{{ADSC frames} {.img}} {{All files} *}}]
    if {$state(file) ne ""} {
	lappend options -initialdir [file dirname $state(file)]
    }
    set path [tk_getOpenFile {*}$options]
    if {$path ne ""} {
	openFrame $path
    }
}

# ::frameview::saveView --
#	Writes the frame as shown (window and transpose, one PNG pixel per
#	frame pixel) to path.
proc ::frameview::saveView {path} {
    variable photo
    variable state
    if {$state(file) eq ""} {
	return 0
    }
    if {[catch {$photo write $path -format png} message]} {
	alert "couldn't save \"$path\": $message"
	return 0
    }
    setStatus "saved [fileName $path]"
    return 1
}

proc ::frameview::saveDialog {} {
    variable state
    variable top
    if {$state(file) eq ""} {
	return
    }
    set path [tk_getSaveFile -parent $top -title "Save view as PNG" \
	    -defaultextension .png -filetypes {{{PNG images} {.png}}} \
	    -initialfile [file rootname [fileName $state(file)]].png]
    if {$path ne ""} {
	saveView $path
    }
}

proc ::frameview::quit {} {
    variable top
    destroy $top
}

# --- The window ---------------------------------------------------------------

# ::frameview::buildWindow --
#	Creates the viewer's toplevel with its menus, tool bar, view,
#	histogram, window controls, pointer read-out, header panel and status
#	line, and binds the keys.
proc ::frameview::buildWindow {} {
    variable top
    variable w
    variable photo
    variable viewPhoto
    variable ui

    catch {image delete $photo $viewPhoto}
    image create photo $photo
    image create photo $viewPhoto
    toplevel $top
    wm geometry $top 1200x800
    wm minsize $top 640 480
    wm protocol $top WM_DELETE_WINDOW ::frameview::quit

    buildMenus
    buildToolbar

    set pane [ttk::panedwindow $top.pane -orient horizontal]
    set view [ttk::frame $pane.view]
    set w(canvas) [canvas $view.c -background #808080 -highlightthickness 0 \
	    -xscrollincrement 1 -yscrollincrement 1 \
	    -xscrollcommand [list ::frameview::scrolled $view.x] \
	    -yscrollcommand [list ::frameview::scrolled $view.y]]
    ttk::scrollbar $view.x -orient horizontal -command [list $w(canvas) xview]
    ttk::scrollbar $view.y -orient vertical -command [list $w(canvas) yview]
    $w(canvas) create image 0 0 -anchor nw -image $viewPhoto -tags view
    grid $w(canvas) $view.y -sticky nsew
    grid $view.x -sticky ew
    grid rowconfigure $view 0 -weight 1
    grid columnconfigure $view 0 -weight 1

    set side [ttk::frame $pane.side -padding 6]
    buildSidePanel $side
    $pane add $view -weight 1
    $pane add $side -weight 0

    ttk::label $top.status -textvariable ::frameview::ui(status) -anchor w \
	    -relief sunken -padding {4 1}
    pack $top.tools -side top -fill x
    pack $top.status -side bottom -fill x
    pack $pane -side top -fill both -expand 1

    # A click also takes the keyboard back from the window entries.
    bind $w(canvas) <ButtonPress-1> {focus %W; %W scan mark %x %y}
    bind $w(canvas) <B1-Motion> {%W scan dragto %x %y 1; ::frameview::pointerMoved %x %y}
    bind $w(canvas) <Motion> {::frameview::pointerMoved %x %y}
    bind $w(canvas) <Leave> ::frameview::pointerLeft
    bind $w(canvas) <Configure> ::frameview::viewResized
    # The wheel scrolls (with Shift sideways) and, with Control, zooms.
    bind $w(canvas) <Button-4> {%W yview scroll -40 units}
    bind $w(canvas) <Button-5> {%W yview scroll 40 units}
    bind $w(canvas) <Shift-Button-4> {%W xview scroll -40 units}
    bind $w(canvas) <Shift-Button-5> {%W xview scroll 40 units}
    bind $w(canvas) <Control-Button-4> {::frameview::zoomBy 1}
    bind $w(canvas) <Control-Button-5> {::frameview::zoomBy -1}
    bindKeys
    setStatus "no frame"
}

proc ::frameview::viewResized {} {
    variable state
    if {$state(fit) && $state(file) ne ""} {
	setZoom [fitZoom]
    } else {
	layoutView
    }
}

proc ::frameview::buildMenus {} {
    variable top
    set m [menu $top.menu -tearoff 0]
    $top configure -menu $m
    $m add cascade -label File -underline 0 -menu [menu $m.file -tearoff 0]
    $m.file add command -label "Open..." -accelerator Ctrl+O \
	    -command ::frameview::openDialog
    $m.file add command -label "Save view as PNG..." -accelerator Ctrl+S \
	    -command ::frameview::saveDialog
    $m.file add separator
    $m.file add command -label Quit -accelerator Ctrl+Q -command ::frameview::quit
    $m add cascade -label View -underline 0 -menu [menu $m.view -tearoff 0]
    $m.view add command -label "Fit to window" -accelerator F \
	    -command ::frameview::zoomFit
    $m.view add command -label "Actual size (1:1)" -accelerator 1 \
	    -command ::frameview::zoomOne
    $m.view add command -label "Zoom in" -accelerator + \
	    -command {::frameview::zoomBy 1}
    $m.view add command -label "Zoom out" -accelerator - \
	    -command {::frameview::zoomBy -1}
    $m.view add separator
    $m.view add checkbutton -label Transpose -accelerator T \
	    -variable ::frameview::state(transposed) \
	    -command ::frameview::transposeChanged
    $m.view add command -label "Automatic window" -accelerator A \
	    -command ::frameview::autoWindow
    $m add cascade -label Frame -underline 1 -menu [menu $m.frame -tearoff 0]
    $m.frame add command -label "Next frame" -accelerator PgDn \
	    -command {::frameview::stepSeries 1}
    $m.frame add command -label "Previous frame" -accelerator PgUp \
	    -command {::frameview::stepSeries -1}
}

proc ::frameview::buildToolbar {} {
    variable top
    set t [ttk::frame $top.tools -padding {4 2}]
    foreach {name text command} {
	open Open... ::frameview::openDialog
	save {Save PNG...} ::frameview::saveDialog
	previous {< Previous} {::frameview::stepSeries -1}
	next {Next >} {::frameview::stepSeries 1}
	fit Fit ::frameview::zoomFit
	one 1:1 ::frameview::zoomOne
	in {Zoom in} {::frameview::zoomBy 1}
	out {Zoom out} {::frameview::zoomBy -1}
	transpose Transpose ::frameview::toggleTranspose
	auto Auto ::frameview::autoWindow
    } {
	ttk::button $t.$name -text $text -command $command -takefocus 0
	pack $t.$name -side left -padx 1
    }
}

proc ::frameview::buildSidePanel {side} {
    variable w
    set w(histogram) [canvas $side.histogram -width 380 -height 200 \
	    -background white -highlightthickness 0]
    bind $w(histogram) <ButtonPress-1> {::frameview::histogramPress %x}
    bind $w(histogram) <B1-Motion> {::frameview::histogramDrag %x}
    bind $w(histogram) <ButtonRelease-1> {::frameview::histogramRelease %x}

    set controls [ttk::labelframe $side.window -text "Window" -padding 4]
    foreach which {min max} label {Min Max} {
	ttk::label $controls.${which}Label -text $label
	set w(${which}Entry) [ttk::entry $controls.${which}Entry -width 8 \
		-textvariable ::frameview::ui(${which}Text)]
	set w(${which}Scale) [ttk::scale $controls.${which}Scale -from 0 -to 1024 \
		-variable ::frameview::ui(${which}Scale) \
		-command [list ::frameview::scaleMoved $which]]
	bind $w(${which}Entry) <Return> ::frameview::applyEntries
	bind $w(${which}Entry) <KP_Enter> ::frameview::applyEntries
	grid $controls.${which}Label $w(${which}Entry) $w(${which}Scale) -sticky ew -pady 1
    }
    set w(auto) [ttk::button $controls.auto -text Auto -command ::frameview::autoWindow]
    grid $w(auto) - - -sticky w -pady {3 0}
    grid columnconfigure $controls 2 -weight 1

    set pointer [ttk::labelframe $side.pointer -text "Under the pointer" -padding 4]
    foreach {key label} {column Column row Row intensity Intensity resolution Resolution} {
	ttk::label $pointer.${key}Label -text $label
	set w($key) [ttk::label $pointer.$key -textvariable ::frameview::ui($key) -width 12]
	grid $pointer.${key}Label $w($key) -sticky w -padx {0 8}
    }

    set headerFrame [ttk::labelframe $side.header -text "Header" -padding 4]
    set w(header) [ttk::treeview $headerFrame.tree -columns {key value} \
	    -show headings -height 10 -yscrollcommand [list $headerFrame.y set]]
    $w(header) heading key -text Key -anchor w
    $w(header) heading value -text Value -anchor w
    $w(header) column key -width 130 -stretch 0
    $w(header) column value -width 220
    ttk::scrollbar $headerFrame.y -orient vertical -command [list $w(header) yview]
    grid $w(header) $headerFrame.y -sticky nsew
    grid rowconfigure $headerFrame 0 -weight 1
    grid columnconfigure $headerFrame 0 -weight 1

    pack $w(histogram) -side top
    pack $controls -side top -fill x -pady {6 0}
    pack $pointer -side top -fill x -pady {6 0}
    pack $headerFrame -side top -fill both -expand 1 -pady {6 0}
}

# ::frameview::bindKeys --
#	Keyboard shortcuts. Plain keys are ignored while an entry has the
#	focus, so that typing a window bound does not zoom.
proc ::frameview::bindKeys {} {
    variable top
    foreach {sequence command} {
	<Control-o> ::frameview::openDialog
	<Control-s> ::frameview::saveDialog
	<Control-q> ::frameview::quit
	<Next> {::frameview::stepSeries 1}
	<Prior> {::frameview::stepSeries -1}
    } {
	bind $top $sequence $command
    }
    foreach {sequence command} {
	<Key-t> ::frameview::toggleTranspose
	<Key-f> ::frameview::zoomFit
	<Key-1> ::frameview::zoomOne
	<Key-plus> {::frameview::zoomBy 1}
	<Key-equal> {::frameview::zoomBy 1}
	<KP_Add> {::frameview::zoomBy 1}
	<Key-minus> {::frameview::zoomBy -1}
	<KP_Subtract> {::frameview::zoomBy -1}
	<Key-a> ::frameview::autoWindow
    } {
	bind $top $sequence [list ::frameview::plainKey %W $command]
    }
}

proc ::frameview::plainKey {widget command} {
    if {[winfo class $widget] in {TEntry Entry}} {
	return
    }
    {*}$command
}

# ::frameview::updateScales --
#	Sliders span the histogram's intensity range.
proc ::frameview::updateScales {} {
    variable state
    variable w
    $w(minScale) configure -to $state(axisMax)
    $w(maxScale) configure -to $state(axisMax)
}

# --- Command line -------------------------------------------------------------

proc ::frameview::usage {} {
    return "usage: frameview \[FILE\]\n       frameview --save OUT.png \[--window MIN MAX\] \[--transpose\] FILE"
}

# ::frameview::parseArguments --
#	A dict: save (output or ""), window, transposed, file; an error with
#	the usage when the arguments make no sense.
proc ::frameview::parseArguments {arguments} {
    set options {save {} window {0 0} transposed 0 file {}}
    while {[llength $arguments]} {
	set arguments [lassign $arguments argument]
	switch -- $argument {
	    --save {
		if {![llength $arguments]} {
		    error "--save needs a file name\n[usage]"
		}
		set arguments [lassign $arguments output]
		dict set options save $output
	    }
	    --window {
		if {[llength $arguments] < 2} {
		    error "--window needs MIN and MAX\n[usage]"
		}
		set arguments [lassign $arguments min max]
		set problem [::frameview::parseWindow $min $max window]
		if {$problem ne ""} {
		    error "--window needs $problem"
		}
		dict set options window $window
	    }
	    --transpose {
		dict set options transposed 1
	    }
	    -h - --help {
		error [usage]
	    }
	    default {
		if {[string match -* $argument] || [dict get $options file] ne ""} {
		    error "unexpected argument \"$argument\"\n[usage]"
		}
		dict set options file $argument
	    }
	}
    }
    if {[dict get $options save] ne "" && [dict get $options file] eq ""} {
	error "--save needs a frame FILE\n[usage]"
    }
    return $options
}

# ::frameview::main --
#	The frameview program: headless save, or the viewer on FILE or on
#	the default frame.
proc ::frameview::main {arguments defaultFile} {
    variable top
    if {[catch {parseArguments $arguments} options]} {
	puts stderr "frameview: $options"
	exit 2
    }
    if {[dict get $options save] ne ""} {
	if {[catch {savePng [dict get $options save] [dict get $options file] \
		[dict get $options window] [dict get $options transposed]} message]} {
	    puts stderr "frameview: $message"
	    exit 1
	}
	exit 0
    }
    wm withdraw .
    buildWindow
    bind $top <Destroy> {if {"%W" eq $::frameview::top} exit}
    set file [dict get $options file]
    if {$file eq ""} {
	set file $defaultFile
    }
    set ::frameview::state(transposed) [dict get $options transposed]
    update
    if {$file ne ""} {
	openFrame $file
    }
    if {[dict get $options window] ne {0 0}} {
	setWindow {*}[dict get $options window]
    }
}

# Run as a program (not sourced by the tests): the default frame is the
# sample series the build makes beside the package.
if {[info exists ::argv0] && [file normalize $::argv0] eq [file normalize [info script]]} {
    apply {{} {
	set defaultFile {}
	foreach dir $::auto_path {
	    set candidate [file join $dir samples sample_001.img]
	    if {[file isfile $candidate]} {
		set defaultFile $candidate
		break
	    }
	}
	::frameview::main $::argv $defaultFile
    }}
}
