# SPDX-License-Identifier: BSD-3-Clause
# tiltGeometry.tcl --
#
#	A detector swung out by 2-theta, worked out from vectors for the
#	tests to check the viewer's geometry against: its plane in each
#	convention, where the cone of a d-spacing meets it, the beam's point
#	and the d-spacing at a point of it. A detector is a dict: distance
#	and pixelSize (mm), wavelength (angstrom), and footColumn, footRow,
#	where its normal through the sample meets it (pixels from the first
#	pixel's corner). Needs neither Tk nor tcltest.

# rotate --
#	Vector v turned by angle (radians) about the unit axis, by Rodrigues'
#	formula.
proc rotate {v axis angle} {
    lassign $v vx vy vz
    lassign $axis ax ay az
    set c [expr {cos($angle)}]
    set s [expr {sin($angle)}]
    set along [expr {$ax * $vx + $ay * $vy + $az * $vz}]
    list [expr {$vx * $c + ($ay * $vz - $az * $vy) * $s + $ax * $along * (1 - $c)}] \
	    [expr {$vy * $c + ($az * $vx - $ax * $vz) * $s + $ay * $along * (1 - $c)}] \
	    [expr {$vz * $c + ($ax * $vy - $ay * $vx) * $s + $az * $along * (1 - $c)}]
}

proc dot {u v} {
    expr {[lindex $u 0] * [lindex $v 0] + [lindex $u 1] * [lindex $v 1]
	    + [lindex $u 2] * [lindex $v 2]}
}

# plane --
#	The detector's {normal rowDirection columnDirection} in the
#	laboratory (x along the frame's rows, y down its columns, z along the
#	beam) swung out by twoTheta degrees: about x for an axis along the
#	rows, y for one along the columns, turned so that + moves the
#	detector towards row 0 or column 0.
proc plane {twoTheta convention} {
    set angle [expr {$twoTheta * acos(-1) / 180}]
    switch -- $convention {
	rows+ {set axis {1 0 0}}
	rows- {set axis {1 0 0}; set angle [expr {-$angle}]}
	columns+ {set axis {0 1 0}; set angle [expr {-$angle}]}
	columns- {set axis {0 1 0}}
    }
    lmap v {{0 0 1} {1 0 0} {0 1 0}} {rotate $v $axis $angle}
}

# planePoint --
#	Where the line from the sample along k meets the detector's plane,
#	{column row}; "" when it runs away from the plane.
proc planePoint {detector twoTheta convention k} {
    lassign [plane $twoTheta $convention] normal across down
    if {[dot $k $normal] <= 0} {
	return {}
    }
    dict with detector {
	set t [expr {$distance / [dot $k $normal]}]
	set offset [lmap a $k n $normal {expr {$t * $a - $distance * $n}}]
	list [expr {$footColumn + [dot $offset $across] / $pixelSize}] \
		[expr {$footRow + [dot $offset $down] / $pixelSize}]
    }
}

# conePoint --
#	Where the direction at the scattering angle of d and azimuth phi
#	(degrees, 0 along the rows) meets the plane, {column row}; "" when
#	it runs away from the plane.
proc conePoint {detector twoTheta convention d phi} {
    set scatter [expr {2 * asin([dict get $detector wavelength] / (2 * $d))}]
    set phi [expr {$phi * acos(-1) / 180}]
    planePoint $detector $twoTheta $convention [list \
	    [expr {sin($scatter) * cos($phi)}] [expr {sin($scatter) * sin($phi)}] \
	    [expr {cos($scatter)}]]
}

# beamOnPlane --
#	Where the beam, along z, meets the plane, {column row}.
proc beamOnPlane {detector twoTheta convention} {
    planePoint $detector $twoTheta $convention {0 0 1}
}

# planeResolution --
#	The d-spacing at column, row of the plane, from the angle between
#	the beam and the line from the sample to it.
proc planeResolution {detector twoTheta convention column row} {
    lassign [plane $twoTheta $convention] normal across down
    dict with detector {
	set point [lmap n $normal a $across b $down {
	    expr {$distance * $n + ($column - $footColumn) * $pixelSize * $a
		    + ($row - $footRow) * $pixelSize * $b}
	}]
	set scatter [expr {acos([lindex $point 2] / sqrt([dot $point $point]))}]
	expr {$wavelength / (2 * sin($scatter / 2))}
    }
}

# cornerResolution --
#	The highest resolution (least d-spacing) of the four corners of a
#	frame of width x height pixels on the plane.
proc cornerResolution {detector twoTheta convention width height} {
    tcl::mathfunc::min {*}[lmap {column row} [list 0 0 $width 0 0 $height $width $height] {
	planeResolution $detector $twoTheta $convention $column $row
    }]
}
