# SPDX-License-Identifier: BSD-3-Clause
# geometry.tcl --
#
#	The detector geometry of a frame's header, and the resolution
#	(d-spacing) it gives: at a pixel for the pointer read-out, and as a
#	radius for the rings drawn over the frame. Both go through the same
#	pair of functions, so that a ring at d passes through the pixels
#	where the read-out shows d.

# ::frameview::frameGeometry --
#	The geometry in a header's key value list, as a dict: distance and
#	wavelength (mm, angstrom), pixelSize (mm), and the beam's position
#	beamColumn, beamRow in pixels from the first pixel's corner (pixel k
#	spans k to k + 1). ADSC's BEAM_CENTER_X runs down the rows and
#	BEAM_CENTER_Y along a row, both in mm. Returns "" when a value is
#	missing, not a finite number, or not positive, and then leaves what
#	is wrong in problemVar.
proc ::frameview::frameGeometry {pairs {problemVar {}}} {
    if {$problemVar ne ""} {
	upvar 1 $problemVar problem
    }
    set values {}
    foreach key {DISTANCE WAVELENGTH PIXEL_SIZE BEAM_CENTER_X BEAM_CENTER_Y} {
	if {![dict exists $pairs $key]} {
	    set problem "the header has no $key"
	    return {}
	}
	set value [dict get $pairs $key]
	if {![isFinite $value]} {
	    set problem "the header's $key is not a number"
	    return {}
	}
	if {$key in {DISTANCE WAVELENGTH PIXEL_SIZE} && $value <= 0} {
	    set problem "the header's $key is not above 0"
	    return {}
	}
	# As a double: a whole "099" would be octal to expr.
	lappend values [scan $value %f]
    }
    lassign $values distance wavelength pixelSize beamX beamY
    set problem ""
    return [dict create distance $distance wavelength $wavelength \
	    pixelSize $pixelSize beamColumn [expr {$beamY / $pixelSize}] \
	    beamRow [expr {$beamX / $pixelSize}]]
}

# ::frameview::saturationLevel --
#	The intensity at and above which a pixel of the frame whose header is
#	pairs (its key value list) is overloaded: the header's
#	CCD_IMAGE_SATURATION when it is a whole number from 1 to 65535, else
#	65535, the most a 16-bit pixel holds.
proc ::frameview::saturationLevel {pairs} {
    if {[dict exists $pairs CCD_IMAGE_SATURATION]
	    && [regexp {^0*([1-9][0-9]{0,4})$} [dict get $pairs CCD_IMAGE_SATURATION] -> digits]
	    && $digits <= 65535} {
	return $digits
    }
    return 65535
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

# ::frameview::isFinite --
#	Whether text is a finite decimal number, as a header states one
#	(string is double takes NaN, Inf and hexadecimal too).
proc ::frameview::isFinite {text} {
    return [expr {[regexp {^\s*[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?\s*$} $text]
	    && [scan $text %f value] == 1 && abs($value) < Inf}]
}
