# geometry.tcl --
#
#	The detector geometry of a frame's header: the resolution (d-spacing)
#	at a pixel.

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
