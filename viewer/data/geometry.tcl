# SPDX-License-Identifier: BSD-3-Clause
# geometry.tcl --
#
#	The detector geometry of a frame's layout, and the resolution
#	(d-spacing) it gives: at a pixel for the pointer read-out, the
#	profile and the edge and corner figures, and as the points of the
#	rings drawn over the frame. Both go through the detector's place in
#	the laboratory (pointInLab, pointOnDetector), so that a ring at d
#	passes through the pixels where the read-out shows d, also on a
#	detector swung out by 2-theta, where the rings are conics.

namespace eval ::frameview {
    # How a header's 2-theta swings the detector: about an axis through the
    # sample parallel to the frame's rows or columns, positive 2-theta moving
    # it towards the first row or column (+) or the last (-).
    variable twoThetaConvention rows+
    # Each convention's swing, the way the detector's middle moves at
    # positive 2-theta, in frame axes {along a row, down the rows}; and
    # its words.
    variable twoThetaSwings {
	rows+ {0 -1} rows- {0 1} columns+ {-1 0} columns- {1 0}
    }
    variable twoThetaWords {
	rows+ "axis along the rows, + towards row 0"
	rows- "axis along the rows, + towards the last row"
	columns+ "axis along the columns, + towards column 0"
	columns- "axis along the columns, + towards the last column"
    }
}

# ::frameview::twoThetaConventions, twoThetaConvention --
#	The conventions a 2-theta may be read in, and the one in use.
proc ::frameview::twoThetaConventions {} {
    variable twoThetaSwings
    return [dict keys $twoThetaSwings]
}
proc ::frameview::twoThetaConvention {} {
    variable twoThetaConvention
    return $twoThetaConvention
}

# ::frameview::setTwoThetaConvention --
#	Reads 2-theta in convention from now on; an error naming the
#	conventions for any other word.
proc ::frameview::setTwoThetaConvention {convention} {
    variable twoThetaConvention
    if {$convention ni [twoThetaConventions]} {
	set known [join [twoThetaConventions] {, }]
	error "a 2\u03b8 convention is one of $known, not \"$convention\""
    }
    set twoThetaConvention $convention
}

# ::frameview::twoThetaWords --
#	What convention means, in words.
proc ::frameview::twoThetaWords {convention} {
    variable twoThetaWords
    return [dict get $twoThetaWords $convention]
}

# ::frameview::twoThetaText --
#	The status line's words for a geometry's 2-theta and the convention it
#	is read in, "" at 2-theta 0.
proc ::frameview::twoThetaText {geometry} {
    if {$geometry eq "" || [dict get $geometry twoTheta] == 0} {
	return {}
    }
    return [format "2\u03b8 %.2f\u00b0 (%s)" [dict get $geometry twoTheta] \
	    [twoThetaWords [dict get $geometry convention]]]
}

# ::frameview::frameGeometry --
#	The geometry of a frame's layout (readFrameHeader's or the store's
#	info) that a resolution needs, as a dict: distance and wavelength
#	(mm, angstrom), pixelSize (mm), and the beam's position beamColumn,
#	beamRow in pixels from the first pixel's corner (pixel k spans k to
#	k + 1), as the format's reader found them; twoTheta (degrees, 0 when
#	the file gives none), the convention it is read in, and the detector's
#	axes that follow (detectorAxes). Returns "" when one is missing or
#	unusable, and then leaves the reader's word on what is wrong in
#	problemVar.
proc ::frameview::frameGeometry {layout {problemVar {}}} {
    if {$problemVar ne ""} {
	upvar 1 $problemVar problem
    }
    set problem [dict get $layout geometryProblem]
    if {$problem ne ""} {
	return {}
    }
    set given [dict get $layout geometry]
    set geometry [dict create {*}[concat {*}[lmap key {
	distance wavelength pixelSize beamColumn beamRow
    } {list $key [dict get $given $key]}]]]
    set twoTheta [expr {[dict exists $given twoTheta]
	    ? [dict get $given twoTheta] : 0.0}]
    return [tiltedGeometry $geometry $twoTheta [twoThetaConvention]]
}

# ::frameview::tiltedGeometry --
#	A geometry (frameGeometry's keys up to beamRow) with the detector
#	swung out by twoTheta degrees as convention reads it: the keys
#	twoTheta, convention and axes added.
proc ::frameview::tiltedGeometry {geometry twoTheta convention} {
    dict set geometry twoTheta $twoTheta
    dict set geometry convention $convention
    dict set geometry axes [detectorAxes $twoTheta $convention]
    return $geometry
}

# ::frameview::detectorAxes --
#	The detector's normal, and the directions along a row and down the
#	rows, each {x y z} in the laboratory: the beam runs along z from the
#	sample, x runs along a row and y down the rows at 2-theta 0.
#	Swung by 2-theta, the normal turns from the beam towards the
#	convention's swing, about the axis at right angles to both.
proc ::frameview::detectorAxes {twoTheta convention} {
    variable twoThetaSwings
    lassign [dict get $twoThetaSwings $convention] sx sy
    set angle [expr {$twoTheta * acos(-1) / 180.0}]
    set c [expr {cos($angle)}]
    set s [expr {sin($angle)}]
    # The swing turns to c swing - s z, the beam to c z + s swing; the
    # axis stays.
    set axes {}
    foreach v {{0 0 1} {1 0 0} {0 1 0}} {
	lassign $v vx vy vz
	set along [expr {$vx * $sx + $vy * $sy}]
	set px [expr {$vx - $along * $sx}]
	set py [expr {$vy - $along * $sy}]
	lappend axes [list \
		[expr {$px + ($along * $c + $vz * $s) * $sx}] \
		[expr {$py + ($along * $c + $vz * $s) * $sy}] \
		[expr {$vz * $c - $along * $s}]]
    }
    return $axes
}

# ::frameview::pointInLab --
#	The point at column, row of the detector (in pixels from the first
#	pixel's corner, fractions allowed) as {x y z} in mm from the sample.
proc ::frameview::pointInLab {geometry column row} {
    dict with geometry {
	lassign $axes normal across down
	set a [expr {($column - $beamColumn) * $pixelSize}]
	set b [expr {($row - $beamRow) * $pixelSize}]
    }
    return [lmap n $normal u $across v $down {
	expr {$distance * $n + $a * $u + $b * $v}
    }]
}

# ::frameview::pointOnDetector --
#	Where the line from the sample along direction {x y z} meets the
#	detector, as {column row}; "" when it runs parallel to the detector
#	or away from it.
proc ::frameview::pointOnDetector {geometry direction} {
    return [lindex [pointsOnDetector $geometry [list $direction]] 0]
}

# ::frameview::pointsOnDetector --
#	pointOnDetector for each of a list of directions, at once: the rings
#	ask for hundreds.
proc ::frameview::pointsOnDetector {geometry directions} {
    dict with geometry {
	lassign $axes normal across down
    }
    lassign $normal nx ny nz
    lassign $across ax ay az
    lassign $down dx dy dz
    set points {}
    foreach direction $directions {
	lassign $direction kx ky kz
	set towards [expr {$nx * $kx + $ny * $ky + $nz * $kz}]
	if {!($towards > 1e-12)} {
	    lappend points {}
	    continue
	}
	# From the normal's foot, in the detector's own axes.
	set t [expr {$distance / $towards}]
	set ox [expr {$t * $kx - $distance * $nx}]
	set oy [expr {$t * $ky - $distance * $ny}]
	set oz [expr {$t * $kz - $distance * $nz}]
	set along [expr {$ox * $ax + $oy * $ay + $oz * $az}]
	set downwards [expr {$ox * $dx + $oy * $dy + $oz * $dz}]
	lappend points [list [expr {$beamColumn + $along / $pixelSize}] \
		[expr {$beamRow + $downwards / $pixelSize}]]
    }
    return $points
}

# ::frameview::beamPoint --
#	Where the direct beam meets the detector, {column row}: the normal's
#	foot at 2-theta 0, off it when the detector is swung out; "" when the
#	beam misses it.
proc ::frameview::beamPoint {geometry} {
    if {[dict get $geometry twoTheta] == 0} {
	return [list [dict get $geometry beamColumn] \
		[dict get $geometry beamRow]]
    }
    return [pointOnDetector $geometry {0 0 1}]
}

# ::frameview::ringPoint --
#	The point {column row} of the ring of scattering angle twoTheta
#	(radians) at azimuth phi about the beam, phi 0 along the frame's
#	rows and pi/2 down them as at 2-theta 0; "" when the direction misses
#	the detector.
proc ::frameview::ringPoint {geometry twoTheta phi} {
    return [lindex [pointsOfRing $geometry $twoTheta [list $phi]] 0]
}

# ::frameview::pointsOfRing --
#	ringPoint at each of a list of azimuths.
proc ::frameview::pointsOfRing {geometry twoTheta phis} {
    set s [expr {sin($twoTheta)}]
    set c [expr {cos($twoTheta)}]
    return [pointsOnDetector $geometry [lmap phi $phis {
	list [expr {$s * cos($phi)}] [expr {$s * sin($phi)}] $c
    }]]
}

# ::frameview::scatteringAngle --
#	The angle (radians) between the beam and the line from the sample
#	to column, row of the detector.
proc ::frameview::scatteringAngle {geometry column row} {
    lassign [pointInLab $geometry $column $row] x y z
    return [expr {atan2(hypot($x, $y), $z)}]
}

# ::frameview::twoThetaAtResolution --
#	The scattering angle (radians) of d-spacing d, or "" when there is
#	none (d below half the wavelength).
proc ::frameview::twoThetaAtResolution {geometry d} {
    if {$d <= 0} {
	return {}
    }
    set sine [expr {[dict get $geometry wavelength] / (2.0 * $d)}]
    if {$sine >= 1} {
	return {}
    }
    return [expr {2.0 * asin($sine)}]
}

# ::frameview::resolutionAtPoint --
#	The d-spacing in angstrom at column, row of the detector (fractions
#	allowed), or "" where the scattering angle is 0.
proc ::frameview::resolutionAtPoint {geometry column row} {
    set twoTheta [scatteringAngle $geometry $column $row]
    return [resolutionAtAngle $geometry $twoTheta]
}

# ::frameview::radiusAtResolution --
#	The radius in pixels about the beam of the ring of d-spacing d on a
#	detector at 2-theta 0, where rings are circles; "" when no ring of d
#	reaches it (d below half the wavelength, or a scattering angle of 90
#	degrees or more). A swung-out detector's rings come from ringPoint.
proc ::frameview::radiusAtResolution {geometry d} {
    set twoTheta [twoThetaAtResolution $geometry $d]
    if {$twoTheta eq "" || $twoTheta >= acos(-1) / 2} {
	return {}
    }
    return [expr {[dict get $geometry distance] * tan($twoTheta)
	    / [dict get $geometry pixelSize]}]
}

# ::frameview::edgeResolutions --
#	{edge corner}: the d-spacings in angstrom at the frame's edge nearest
#	the beam (the detector's full circle of data reaches that far) and at
#	its farthest corner (the most the frame holds), for a frame of width x
#	height pixels as stored. Edge is "" when the beam is not inside the
#	frame, where no edge bounds a full circle; both are "" without a
#	geometry.
proc ::frameview::edgeResolutions {geometry width height} {
    if {$geometry eq "" || $width <= 0 || $height <= 0} {
	return {{} {}}
    }
    set farthest [farthestCorner $geometry $width $height]
    set corner [resolutionAtAngle $geometry [scatteringAngle $geometry {*}$farthest]]
    set beam [beamPoint $geometry]
    if {$beam eq ""} {
	return [list {} $corner]
    }
    lassign $beam beamColumn beamRow
    if {!($beamColumn > 0 && $beamColumn < $width
	    && $beamRow > 0 && $beamRow < $height)} {
	return [list {} $corner]
    }
    set nearest [nearestFrameAngle $geometry $width $height]
    return [list [resolutionAtAngle $geometry $nearest] $corner]
}

# ::frameview::farthestCorner --
#	The corner {column row} of a frame of width x height pixels at the
#	greatest scattering angle: on a swung-out detector not the one
#	farthest from the normal's foot.
proc ::frameview::farthestCorner {geometry width height} {
    set farthest {}
    set widest -1
    foreach {column row} [list 0 0 $width 0 $width $height 0 $height] {
	set angle [scatteringAngle $geometry $column $row]
	if {$angle > $widest} {
	    set widest $angle
	    set farthest [list $column $row]
	}
    }
    return $farthest
}

# ::frameview::nearestFrameAngle --
#	The least scattering angle on the border of a frame of width x height
#	pixels.
proc ::frameview::nearestFrameAngle {geometry width height} {
    set corners [list 0 0 $width 0 $width $height 0 $height]
    set ends [lrange [concat $corners $corners] 2 9]
    set nearest Inf
    foreach {fromColumn fromRow} $corners {toColumn toRow} $ends {
	set side [list $fromColumn $fromRow $toColumn $toRow]
	set nearest [expr {min($nearest, [nearestAngleAlong $geometry $side])}]
    }
    return $nearest
}

# ::frameview::nearestAngleAlong --
#	The least scattering angle on the detector's straight line side
#	{fromColumn fromRow toColumn toRow}: along a line it falls to one
#	least and rises after, so a golden-section search finds it.
proc ::frameview::nearestAngleAlong {geometry side} {
    set golden [expr {(sqrt(5.0) - 1) / 2}]
    set low 0.0
    set high 1.0
    for {set step 0} {$step < 80} {incr step} {
	set a [expr {$high - $golden * ($high - $low)}]
	set b [expr {$low + $golden * ($high - $low)}]
	if {[angleAlong $geometry $side $a] < [angleAlong $geometry $side $b]} {
	    set high $b
	} else {
	    set low $a
	}
    }
    return [angleAlong $geometry $side [expr {($low + $high) / 2}]]
}

# ::frameview::angleAlong --
#	The scattering angle at fraction t of the way along side.
proc ::frameview::angleAlong {geometry side t} {
    lassign $side fromColumn fromRow toColumn toRow
    return [scatteringAngle $geometry \
	    [expr {$fromColumn + $t * ($toColumn - $fromColumn)}] \
	    [expr {$fromRow + $t * ($toRow - $fromRow)}]]
}

# ::frameview::distanceAtAngle --
#	How far in pixels from where the beam meets the detector, towards the
#	frame point {column row} towards, the scattering angle reaches
#	twoTheta (radians); "" when the beam misses the detector or that line
#	never reaches the angle. Along a line from the beam the angle only
#	rises, and the sine rule in the triangle of the sample, the beam's
#	point and the point sought gives the distance.
proc ::frameview::distanceAtAngle {geometry towards twoTheta} {
    set beam [beamPoint $geometry]
    if {$beam eq "" || $twoTheta <= 0} {
	return {}
    }
    lassign [pointInLab $geometry {*}$beam] bx by bz
    lassign [pointInLab $geometry {*}$towards] tx ty tz
    # The line's angle to the beam, which its scattering angle nears.
    set limit [expr {atan2(hypot($tx - $bx, $ty - $by), $tz - $bz)}]
    if {$twoTheta >= $limit} {
	return {}
    }
    return [expr {$bz * sin($twoTheta) / sin($limit - $twoTheta)
	    / [dict get $geometry pixelSize]}]
}

# ::frameview::resolutionAtAngle --
#	The d-spacing in angstrom at scattering angle twoTheta (radians),
#	or "" at 0.
proc ::frameview::resolutionAtAngle {geometry twoTheta} {
    set sine [expr {sin($twoTheta / 2.0)}]
    if {$sine <= 0} {
	return {}
    }
    return [expr {[dict get $geometry wavelength] / (2.0 * $sine)}]
}

# ::frameview::resolutionAtPixel --
#	The d-spacing in angstrom at a frame pixel from a geometry that
#	frameGeometry gave, or "" for none or within a pixel of the beam,
#	where a pixel spans angles down to 0 and its middle's d-spacing
#	means nothing.
proc ::frameview::resolutionAtPixel {geometry column row} {
    if {$geometry eq ""} {
	return {}
    }
    set beam [beamPoint $geometry]
    if {$beam ne ""} {
	lassign $beam beamColumn beamRow
	if {hypot($column + 0.5 - $beamColumn, $row + 0.5 - $beamRow) < 1} {
	    return {}
	}
    }
    return [resolutionAtPoint $geometry [expr {$column + 0.5}] \
	    [expr {$row + 0.5}]]
}
