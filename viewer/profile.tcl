# SPDX-License-Identifier: BSD-3-Clause
# profile.tcl --
#
#	A line profile: Shift+drag draws a line over the frame, and a plot
#	window shows the raw intensities along it, read from the file as the
#	pointer read-out reads them (the detector's counts, not grey levels),
#	against the distance in pixels. The line is kept in frame pixels, so
#	it follows zoom and transpose, and the plot follows the frame.

namespace eval ::frameview {
    # line: the profile's {column0 row0 column1 row1} in frame pixels, ""
    # for none; values: {distance intensity} along it as plotted; title:
    # the plot window's title; drag: the line being drawn, while it is.
    variable profile
    array set profile {line {} values {} title {}}
}

# ::frameview::profileDragging --
#	Whether a profile's line is being drawn (a drag that began with Shift).
proc ::frameview::profileDragging {} {
    variable profile
    return [info exists profile(drag)]
}

# ::frameview::framePixelAt --
#	The frame's column and row (as stored, whatever the transpose) under
#	window position x y of the view, held to the frame; "" without one.
proc ::frameview::framePixelAt {x y} {
    if {[shownFile] eq ""} {
	return {}
    }
    lassign [displaySize] width height
    lassign [displayAt $x $y] displayX displayY
    set displayX [expr {max(0, min($width - 1, int(floor($displayX))))}]
    set displayY [expr {max(0, min($height - 1, int(floor($displayY))))}]
    if {[isTransposed]} {
	return [list $displayY $displayX]
    }
    return [list $displayX $displayY]
}

proc ::frameview::profileStart {x y} {
    variable profile
    set pixel [framePixelAt $x $y]
    if {$pixel eq ""} {
	return
    }
    set profile(drag) [concat $pixel $pixel]
    drawProfileLine
}

proc ::frameview::profileDrag {x y} {
    variable profile
    if {![info exists profile(drag)]} {
	return
    }
    set profile(drag) [concat [lrange $profile(drag) 0 1] [framePixelAt $x $y]]
    drawProfileLine
}

# ::frameview::profileEnd --
#	The drag ended: the line drawn becomes the profile shown (a click
#	that drew no line shows none).
proc ::frameview::profileEnd {x y} {
    variable profile
    if {![info exists profile(drag)]} {
	return
    }
    profileDrag $x $y
    set line $profile(drag)
    unset profile(drag)
    if {[lrange $line 0 1] eq [lrange $line 2 3]} {
	drawProfileLine
	return
    }
    showProfile $line
}

# ::frameview::showProfile --
#	Shows the profile along line {column0 row0 column1 row1} of the frame
#	on screen, in the profile window (made when needed).
proc ::frameview::showProfile {line} {
    variable profile
    set profile(line) $line
    drawProfileLine
    buildProfileWindow
    drawProfile
}

# ::frameview::refreshProfile --
#	A new frame is on screen: the profile follows it, along the line the
#	user drew.
proc ::frameview::refreshProfile {} {
    variable profile
    variable top
    if {$profile(line) eq "" || ![winfo exists $top.profile]} {
	return
    }
    drawProfile
}

# ::frameview::clippedLine --
#	The part of line {column0 row0 column1 row1} that lies on a frame of
#	width x height pixels, its ends rounded to pixels; "" when none does.
proc ::frameview::clippedLine {line width height} {
    lassign $line x0 y0 x1 y1
    set from 0.0
    set to 1.0
    foreach {start delta low high} [list $x0 [expr {$x1 - $x0}] 0 [expr {$width - 1}] \
	    $y0 [expr {$y1 - $y0}] 0 [expr {$height - 1}]] {
	if {$delta == 0} {
	    if {$start < $low || $start > $high} {
		return {}
	    }
	    continue
	}
	set a [expr {double($low - $start) / $delta}]
	set b [expr {double($high - $start) / $delta}]
	set from [expr {max($from, min($a, $b))}]
	set to [expr {min($to, max($a, $b))}]
    }
    if {$from > $to} {
	return {}
    }
    set ends {}
    foreach t [list $from $to] {
	lappend ends [expr {int(round($x0 + $t * ($x1 - $x0)))}] \
		[expr {int(round($y0 + $t * ($y1 - $y0)))}]
    }
    return $ends
}


# ::frameview::profileSamples --
#	The pixels along a line, one a pixel of its length, as
#	{distance column row} from its first end to its last.
proc ::frameview::profileSamples {line} {
    lassign $line column0 row0 column1 row1
    set length [expr {hypot($column1 - $column0, $row1 - $row0)}]
    set steps [expr {max(1, int(ceil($length)))}]
    set samples {}
    for {set k 0} {$k <= $steps} {incr k} {
	set t [expr {double($k) / $steps}]
	lappend samples [list [expr {$t * $length}] \
		[expr {int(round($column0 + $t * ($column1 - $column0)))}] \
		[expr {int(round($row0 + $t * ($row1 - $row0)))}]]
    }
    return $samples
}

# ::frameview::drawProfileLine --
#	The profile's line over the frame (or the one being dragged), through
#	the middles of its end pixels.
proc ::frameview::drawProfileLine {} {
    variable profile
    variable w
    set c $w(canvas)
    $c delete profile
    set line $profile(line)
    if {[info exists profile(drag)]} {
	set line $profile(drag)
    }
    if {$line eq "" || [shownFile] eq ""} {
	return
    }
    set s [zoomFactor]
    set transposed [isTransposed]
    set coords {}
    foreach {column row} $line {
	set point [list $column $row]
	if {$transposed} {
	    set point [lreverse $point]
	}
	foreach value $point {
	    lappend coords [expr {($value + 0.5) * $s}]
	}
    }
    $c create line {*}$coords -fill #73d216 -width 2 -arrow last -tags profile
}

# ::frameview::buildProfileWindow --
#	The profile's plot window; closing it ends the profile.
proc ::frameview::buildProfileWindow {} {
    variable top
    variable w
    set p $top.profile
    if {[winfo exists $p]} {
	return
    }
    toplevel $p
    wm title $p "Profile - frameview"
    wm protocol $p WM_DELETE_WINDOW ::frameview::closeProfile
    set w(profile) [canvas $p.plot -width 620 -height 340 -background white \
	    -highlightthickness 0]
    ttk::label $p.title -textvariable ::frameview::profile(title) -anchor center \
	    -padding {4 2}
    pack $p.title -side top -fill x
    pack $w(profile) -side top -fill both -expand 1
    bind $p <Key-Escape> ::frameview::closeProfile
}

proc ::frameview::closeProfile {} {
    variable profile
    variable top
    variable w
    set profile(line) {}
    set profile(values) {}
    if {[winfo exists $top.profile]} {
	::Plotchart::clearcanvas $w(profile)
	destroy $top.profile
    }
    drawProfileLine
}

# ::frameview::showNoProfile --
#	An empty plot, with why in its title.
proc ::frameview::showNoProfile {why} {
    variable profile
    variable w
    set profile(values) {}
    set profile(title) $why
    ::Plotchart::clearcanvas $w(profile)
}

# ::frameview::drawProfile --
#	Reads the intensities along the profile's line from the file and
#	plots them; the title names both ends with their resolution.
proc ::frameview::drawProfile {} {
    variable profile
    variable w
    set file [shownFile]
    lassign [frameLayout] headerBytes width height bigEndian
    # The line as drawn, cut to this frame, which may be smaller.
    set line [clippedLine $profile(line) $width $height]
    if {$line eq ""} {
	showNoProfile "[fileName $file]: the line lies outside this frame"
	return
    }
    set samples [profileSamples $line]
    set pixels [lmap sample $samples {lrange $sample 1 2}]
    if {[catch {frameIntensities readPixels $file $headerBytes $width $bigEndian \
	    $pixels} values]} {
	showNoProfile $values
	return
    }
    set distances [lmap sample $samples {lindex $sample 0}]
    set profile(values) [lmap distance $distances value $values {list $distance $value}]
    set geometry [shownGeometry]
    set ends {}
    foreach {column row} $line {
	set end "($column, $row)"
	set d [resolutionAtPixel $geometry $column $row]
	if {$d ne ""} {
	    append end [format " %.2f \u00c5" $d]
	}
	lappend ends $end
    }
    set profile(title) "[fileName $file]: [join $ends "  to  "]"

    # Plotchart keeps each plot's state until the canvas is cleared.
    set c $w(profile)
    ::Plotchart::clearcanvas $c
    set length [expr {max(1.0, [lindex $distances end])}]
    set xMax [niceCeiling $length {1 1.2 1.5 2 2.5 3 4 5 6 8 10}]
    set yMax [niceCeiling [expr {max(10, [tcl::mathfunc::max {*}$values])}] \
	    {1 1.2 1.5 2 2.5 3 4 5 6 8 10}]
    set plot [::Plotchart::createXYPlot $c [list 0 $xMax [expr {$xMax / 5.0}]] \
	    [list 0 $yMax [expr {$yMax / 5.0}]]]
    $plot dataconfig counts -colour #204a87
    $plot xtext "distance (pixels)"
    $plot ytext "intensity"
    $plot plotlist counts $distances $values 0
}
