# series.tcl --
#
#	Numbered series of frames (name_001.img, name_002.img, ...): their
#	names, their numbers and the neighbours of a frame.

# ::frameview::seriesName --
#	A numbered series' file name (name_001.img, name_002.img, ...) cut
#	into stem ("name_"), digits and extension (with a compression
#	suffix: ".img.gz"); "" when it is none.
proc ::frameview::seriesName {path} {
    set name [fileName $path]
    set suffix [compressionSuffix $name]
    # By string search, not a regular expression: a followed folder's
    # thousands of names go through here.
    set plain [withoutCompression $name]
    set dot [string last . $plain]
    set underscore [string last _ $plain $dot]
    if {$dot < 0 || $underscore < 0} {
	return {}
    }
    set digits [string range $plain $underscore+1 $dot-1]
    if {![regexp {^[0-9]+$} $digits]} {
	return {}
    }
    list [string range $plain 0 $underscore] $digits [string range $plain $dot end]$suffix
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

# ::frameview::frameNumber --
#	The number of a file in its series, or "" when its name has none.
proc ::frameview::frameNumber {path} {
    set parts [seriesName $path]
    if {$parts eq ""} {
	return {}
    }
    return [seriesNumber [lindex $parts 1]]
}

# ::frameview::seriesNumber --
#	The number the digits of a series name stand for: decimal whatever
#	their leading zeros, and as long as they are (a wide scan would stop
#	at 2^63).
proc ::frameview::seriesNumber {digits} {
    scan $digits %lld
}
