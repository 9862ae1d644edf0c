# SPDX-License-Identifier: BSD-3-Clause
# profile.tcl --
#
#	A line profile: Shift+drag draws a line over the frame, and a plot
#	window shows the raw intensities along it, read from the file as the
#	pointer read-out reads them (the detector's counts, not grey levels),
#	against the distance in pixels or, from the header's PIXEL_SIZE, in
#	millimetres. The line is kept in frame pixels, so it follows zoom and
#	transpose, and the plot follows the frame. Export writes the points
#	as CSV.

namespace eval ::frameview {
    # line: the profile's {column0 row0 column1 row1} in frame pixels, ""
    # for none; points: {distance column row intensity resolution} along
    # it, the distance in pixels, the resolution "" where there is none;
    # values: {distance intensity} as plotted, in the axis's unit; unit:
    # the axis's, pixels or mm (mm only with a pixelSize, the frame's in
    # mm); title: the plot window's title; drag: the line being drawn,
    # while it is.
    variable profile
    array set profile {
	line {} points {} values {} unit pixels pixelSize {} title {}
    }
}

# ::frameview::profileDragging --
#	Whether a profile's line is being drawn (a drag that began with Shift).
proc ::frameview::profileDragging {} {
    variable profile
    return [info exists profile(drag)]
}

# ::frameview::profileLine, profilePoints, profileValues, profileTitle --
#	The profile shown: its line {column0 row0 column1 row1} in frame
#	pixels ("" for none); its points {distance column row intensity
#	resolution}; the {distance intensity} pairs plotted, in the axis's
#	unit; the plot window's title.
proc ::frameview::profileLine {} {
    variable profile
    return $profile(line)
}
proc ::frameview::profilePoints {} {
    variable profile
    return $profile(points)
}
proc ::frameview::profileValues {} {
    variable profile
    return $profile(values)
}
proc ::frameview::profileTitle {} {
    variable profile
    return $profile(title)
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
#	A frame is on screen (frameShown): when it is a new one the profile
#	follows it, along the line the user drew.
proc ::frameview::refreshProfile {path new args} {
    variable profile
    variable top
    if {!$new || $profile(line) eq "" || ![winfo exists $top.profile]} {
	return
    }
    drawProfile
}

# ::frameview::setProfileUnit --
#	The profile's distance in pixels or mm, as its radio buttons choose
#	(plotted again when a profile is shown).
proc ::frameview::setProfileUnit {unit} {
    variable profile
    variable top
    set profile(unit) $unit
    if {[winfo exists $top.profile]} {
	plotProfile
    }
}
::frameview::listen frameShown ::frameview::refreshProfile

# ::frameview::profileGeometryChosen --
#	The 2-theta convention changed: the profile's resolutions with it.
proc ::frameview::profileGeometryChosen {} {
    variable profile
    variable top
    if {$profile(line) ne "" && [winfo exists $top.profile]} {
	drawProfile
    }
}
::frameview::listen geometryChosen ::frameview::profileGeometryChosen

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
    set bar [ttk::frame $p.bar -padding {6 2 6 6}]
    ttk::label $bar.label -text "Distance in"
    foreach unit {pixels mm} {
	ttk::radiobutton $bar.$unit -text $unit -value $unit \
		-variable ::frameview::profile(unit) -command ::frameview::plotProfile
    }
    ttk::button $bar.export -text "Export..." -command ::frameview::exportProfileDialog
    pack $bar.label $bar.pixels $bar.mm -side left -padx {0 6}
    pack $bar.export -side right
    pack $p.title -side top -fill x
    pack $bar -side bottom -fill x
    pack $w(profile) -side top -fill both -expand 1
    bind $p <Key-Escape> ::frameview::closeProfile
}

# ::frameview::closeProfile --
#	Ends the profile: its window, its line, and a line being drawn.
proc ::frameview::closeProfile {} {
    variable profile
    variable top
    variable w
    unset -nocomplain profile(drag)
    set profile(line) {}
    set profile(points) {}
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
    set profile(points) {}
    set profile(values) {}
    set profile(title) $why
    ::Plotchart::clearcanvas $w(profile)
    profileControls
}

# ::frameview::headerPixelSize --
#	The pixel size in mm of a frame's layout (readFrameHeader's or the
#	store's info), or "" when its file states none above 0.
proc ::frameview::headerPixelSize {layout} {
    set geometry [dict get $layout geometry]
    return [expr {[dict exists $geometry pixelSize] ? [dict get $geometry pixelSize] : ""}]
}


# ::frameview::drawProfile --
#	Reads the intensities along the profile's line from the file and
#	plots them; the title names both ends with their resolution.
proc ::frameview::drawProfile {} {
    variable profile
    set file [shownFile]
    set profile(pixelSize) [headerPixelSize [shownLayout]]
    if {$profile(pixelSize) eq ""} {
	# No axis in mm without a pixel size, rather than a wrong one.
	set profile(unit) pixels
    }
    lassign [frameLayout] - width height
    # The line as drawn, cut to this frame, which may be smaller.
    set line [clippedLine $profile(line) $width $height]
    if {$line eq ""} {
	showNoProfile "[fileName $file]: the line lies outside this frame"
	return
    }
    set samples [profileSamples $line]
    set pixels [lmap sample $samples {lrange $sample 1 2}]
    if {[catch {::frameview::store pixels shown $pixels} values]} {
	showNoProfile $values
	return
    }
    set geometry [shownGeometry]
    set profile(points) [lmap sample $samples value $values {
	lassign $sample distance column row
	list $distance $column $row $value [resolutionAtPixel $geometry $column $row]
    }]
    set ends {}
    foreach {column row} $line {
	set end "($column, $row)"
	if {$geometry ne ""} {
	    set d [resolutionAtPixel $geometry $column $row]
	    append end [expr {$d eq "" ? " at the beam" : [format " %.2f \u00c5" $d]}]
	}
	lappend ends $end
    }
    set profile(title) "[fileName $file]: [join $ends "  to  "]"
    plotProfile
}

# ::frameview::profileControls --
#	The profile window's controls as the profile allows: mm only with a
#	pixel size, Export only with points.
proc ::frameview::profileControls {} {
    variable profile
    variable top
    set bar $top.profile.bar
    if {![winfo exists $bar]} {
	return
    }
    $bar.mm state [expr {$profile(pixelSize) eq "" ? "disabled" : "!disabled"}]
    $bar.export state [expr {$profile(points) eq "" ? "disabled" : "!disabled"}]
}

# ::frameview::profileUnit, profileScale --
#	The unit the distances are in, as the axis and the export name it,
#	and that unit per pixel: 1 for pixels, the pixel size for mm.
proc ::frameview::profileUnit {} {
    variable profile
    if {$profile(unit) eq "mm" && $profile(pixelSize) ne ""} {
	return mm
    }
    return pixels
}
proc ::frameview::profileScale {} {
    variable profile
    return [expr {[profileUnit] eq "mm" ? $profile(pixelSize) : 1}]
}

# ::frameview::plotProfile --
#	Plots the profile's points against the distance in the axis's unit.
proc ::frameview::plotProfile {} {
    variable profile
    variable w
    profileControls
    if {$profile(points) eq ""} {
	return
    }
    set scale [profileScale]
    set distances [lmap point $profile(points) {expr {[lindex $point 0] * $scale}}]
    set length [expr {max($scale, [lindex $distances end])}]
    # Masked pixels are left out: the line goes from one counted pixel to the next.
    set counted {}
    set values {}
    foreach distance $distances point $profile(points) {
	if {![isMaskedValue [lindex $point 3]]} {
	    lappend counted $distance
	    lappend values [lindex $point 3]
	}
    }
    set distances $counted
    set profile(values) [lmap distance $distances value $values {list $distance $value}]
    if {![llength $values]} {
	set distances {0}
	set values {0}
    }

    # Plotchart keeps each plot's state until the canvas is cleared.
    set c $w(profile)
    ::Plotchart::clearcanvas $c
    set xMax [niceCeiling $length {1 1.2 1.5 2 2.5 3 4 5 6 8 10}]
    set yMax [niceCeiling [expr {max(10, [tcl::mathfunc::max {*}$values])}] \
	    {1 1.2 1.5 2 2.5 3 4 5 6 8 10}]
    set plot [::Plotchart::createXYPlot $c [list 0 $xMax [expr {$xMax / 5.0}]] \
	    [list 0 $yMax [expr {$yMax / 5.0}]]]
    $plot dataconfig counts -colour #204a87
    $plot xtext "distance ([profileUnit])"
    $plot ytext "intensity"
    $plot plotlist counts $distances $values 0
}

# ::frameview::profileCsv --
#	The profile's points as CSV, a header row first: the distance in the
#	axis's unit, column, row, intensity and resolution (empty where
#	there is none).
proc ::frameview::profileCsv {} {
    variable profile
    set scale [profileScale]
    set unit [profileUnit]
    set lines [list [profileCsvHeader $unit]]
    foreach point $profile(points) {
	lassign $point distance column row value d
	set distance [format [expr {$unit eq "mm" ? "%.4f" : "%.3f"}] \
		[expr {$distance * $scale}]]
	if {$d ne ""} {
	    set d [format %.3f $d]
	}
	lappend lines [join [list $distance $column $row [pixelValueText $value] $d] ,]
    }
    return [join $lines \n]\n
}

# ::frameview::profileCsvHeader --
#	The CSV's header row with distances in unit (pixels or mm).
proc ::frameview::profileCsvHeader {unit} {
    return "distance ($unit),column,row,intensity,resolution (\u00c5)"
}

# ::frameview::isProfileCsv --
#	Whether the file at path starts as the profile's CSV does: its
#	header row, in either unit.
proc ::frameview::isProfileCsv {path} {
    set first [lindex [split [encoding convertfrom utf-8 [firstBytes $path 256]] \n] 0]
    expr {$first in [list [profileCsvHeader pixels] [profileCsvHeader mm]]}
}

# ::frameview::writeProfileCsv --
#	Writes the profile's CSV (in UTF-8) to output through writeInPlace,
#	so that a failed write leaves what was at output as it was.
proc ::frameview::writeProfileCsv {output} {
    writeInPlace $output [profileCsv] {-encoding utf-8 -translation lf}
}

# ::frameview::exportProfile --
#	Writes the profile's points as CSV to path; says so, or what went
#	wrong with which file, in the status line. A frame, or a file that is
#	not an export, is not written over (writeProblem). Returns 1 when
#	written.
proc ::frameview::exportProfile {path} {
    variable profile
    if {$profile(points) eq ""} {
	setStatus "no profile to export"
	return 0
    }
    return [exportCsv $path "the profile" "a profile export" \
	    ::frameview::isProfileCsv ::frameview::writeProfileCsv]
}

# ::frameview::exportProfileDialog --
#	Asks where to export the profile; the dialog starts in the frame's
#	folder.
proc ::frameview::exportProfileDialog {} {
    variable profile
    variable top
    set file [shownFile]
    if {$file eq "" || $profile(points) eq ""} {
	return
    }
    set path [tk_getSaveFile -parent $top.profile -title "Export the profile as CSV" \
	    -defaultextension .csv -filetypes {{{CSV files} {.csv}} {{All files} *}} \
	    -initialdir [file dirname $file] \
	    -initialfile [file rootname [withoutCompression [fileName $file]]]_profile.csv]
    if {$path ne ""} {
	exportProfile $path
    }
}
