# SPDX-License-Identifier: BSD-3-Clause
# series.tcl --
#
#	Numbered series of frames (name_001.img, name_002.img, ...): the
#	neighbours of a frame on disk (names.tcl has the rules of the names).

# ::frameview::seriesNeighbour --
#	The frame step places after path in its numbered series, or "" when
#	the file is not in a series or that frame does not exist.
proc ::frameview::seriesNeighbour {path step} {
    set parts [seriesName $path]
    if {$parts eq ""} {
	return {}
    }
    lassign $parts stem digits extension
    set number [expr {[seriesNumber $digits] + $step}]
    if {$number < 0} {
	return {}
    }
    # Padded as this name is (name_009.img after name_010.img), else
    # unpadded (u_9.img after u_10.img); compressed as this one, else
    # otherwise.
    foreach numberText [list [format %0*lld [string length $digits] $number] $number] {
	foreach variant [extensionVariants $extension] {
	    set candidate [file join [file dirname $path] [literalPath $stem$numberText$variant]]
	    if {[file isfile $candidate]} {
		return $candidate
	    }
	}
    }
    return {}
}

