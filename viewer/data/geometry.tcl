# SPDX-License-Identifier: BSD-3-Clause
# geometry.tcl --
#
#	The detector geometry of a frame's layout, and the resolution
#	(d-spacing) it gives: at a pixel for the pointer read-out, and as a
#	radius for the rings drawn over the frame. Both go through the same
#	pair of functions, so that a ring at d passes through the pixels
#	where the read-out shows d.

# ::frameview::frameGeometry --
#	The geometry of a frame's layout (readFrameHeader's or the store's
#	info) that a resolution needs, as a dict: distance and wavelength
#	(mm, angstrom), pixelSize (mm), and the beam's position beamColumn,
#	beamRow in pixels from the first pixel's corner (pixel k spans k to
#	k + 1), as the format's reader found them. Returns "" when one is
#	missing or unusable, and then leaves the reader's word on what is
#	wrong in problemVar.
proc ::frameview::frameGeometry {layout {problemVar {}}} {
    if {$problemVar ne ""} {
	upvar 1 $problemVar problem
    }
    set problem [dict get $layout geometryProblem]
    if {$problem ne ""} {
	return {}
    }
    set geometry [dict get $layout geometry]
    return [dict create {*}[concat {*}[lmap key {
	distance wavelength pixelSize beamColumn beamRow
    } {list $key [dict get $geometry $key]}]]]
}

# ::frameview::resolutionAtRadius --
#	The d-spacing in angstrom at radius pixels from the beam, or "" at
#	the beam itself.
proc ::frameview::resolutionAtRadius {geometry radius} {
    dict with geometry {
	set theta [expr {atan2($radius * $pixelSize, $distance) / 2.0}]
    }
    if {sin($theta) <= 0} {
	return {}
    }
    return [expr {[dict get $geometry wavelength] / (2.0 * sin($theta))}]
}

# ::frameview::radiusAtResolution --
#	The inverse: the radius in pixels of the ring of d-spacing d, or ""
#	when no ring of d reaches the detector (d below half the wavelength,
#	or a scattering angle of 90 degrees or more).
proc ::frameview::radiusAtResolution {geometry d} {
    if {$d <= 0} {
	return {}
    }
    set sine [expr {[dict get $geometry wavelength] / (2.0 * $d)}]
    if {$sine >= 1} {
	return {}
    }
    set twoTheta [expr {2.0 * asin($sine)}]
    if {$twoTheta >= acos(-1) / 2} {
	return {}
    }
    dict with geometry {
	return [expr {$distance * tan($twoTheta) / $pixelSize}]
    }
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
    dict with geometry {
	set left $beamColumn
	set right [expr {$width - $beamColumn}]
	set top $beamRow
	set bottom [expr {$height - $beamRow}]
    }
    set nearest [expr {min($left, $right, $top, $bottom)}]
    set edge [expr {$nearest > 0 ? [resolutionAtRadius $geometry $nearest] : ""}]
    set farthest [expr {hypot(max(abs($left), abs($right)), max(abs($top), abs($bottom)))}]
    return [list $edge [resolutionAtRadius $geometry $farthest]]
}

# ::frameview::pixelRadius --
#	Distance in pixels from the beam to the middle of a frame pixel.
proc ::frameview::pixelRadius {geometry column row} {
    dict with geometry {
	return [expr {hypot($column + 0.5 - $beamColumn, $row + 0.5 - $beamRow)}]
    }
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
    set radius [pixelRadius $geometry $column $row]
    if {$radius < 1} {
	return {}
    }
    return [resolutionAtRadius $geometry $radius]
}
