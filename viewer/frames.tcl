# frames.tcl --
#
#	Frame files: the header as frameRead reads it, raw intensities from
#	the file, and loading a frame into a photo.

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
    set tail [file tail [literalPath $path]]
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
    return [lindex [rawIntensities $path $headerBytes $width [list [list $column $row]]] 0]
}

# ::frameview::rawIntensities --
#	The stored intensities at a list of {column row} pixels, read through
#	one channel.
proc ::frameview::rawIntensities {path headerBytes width pixels} {
    set f [openFrameFile [plainCopyOf $path]]
    try {
	set values {}
	foreach pixel $pixels {
	    lassign $pixel column row
	    lappend values {*}[readRun $f $path $headerBytes $width $column $row 1]
	}
	return $values
    } finally {
	close $f
    }
}

# ::frameview::readRun --
#	count stored intensities along a row from column, row, read from f,
#	the open file of the frame at path; an error naming path when the
#	file ends before them.
proc ::frameview::readRun {f path headerBytes width column row count} {
    seek $f [expr {$headerBytes / 2 * 2 + 2 * ($row * $width + $column)}]
    if {[binary scan [read $f [expr {2 * $count}]] su$count values] != 1} {
	error "frame file \"$path\" ends before column $column, row $row"
    }
    return $values
}

# ::frameview::loadIntoPhoto --
#	Reads a frame into photo through the window {min max} ({0 0}: the
#	automatic one), transposes it when asked, and trims the photo to the
#	frame: a reused photo keeps its old size otherwise. An error from
#	frameRead leaves the photo as it was and is passed on. A compressed
#	frame is read from its copy (compressed.tcl), named as the archive.
#	Returns a dict: result (frameRead's), lines (the header), headerBytes,
#	width and height (of the frame in the file).
proc ::frameview::loadIntoPhoto {photo path window transposed} {
    set readable [readableFrame $photo $path]
    try {
	set result [frameRead ADSC $readable $photo {*}$window]
	set lines [readHeader $readable]
    } on error {message options} {
	dropReadCopy $photo
	return -code error -errorcode [dict get $options -errorcode] \
		[string map [list $readable $path] $message]
    }
    keepReadCopy $photo $readable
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
#	Headless use: writes the frame at path to a PNG through window,
#	shrunk by a whole factor as the zoomed-out view shows it (each PNG
#	pixel the darkest, that is the strongest, of its block); a factor of
#	1 gives one PNG pixel per frame pixel.
proc ::frameview::savePng {output path window transposed {shrink 1}} {
    set photo [image create photo]
    try {
	loadIntoPhoto $photo [literalPath $path] $window $transposed
	if {$shrink > 1} {
	    shrinkPhoto $photo $photo $shrink
	}
	writePng $photo $output
    } finally {
	releaseCopy $photo
	image delete $photo
    }
}

# ::frameview::writePng --
#	Writes photo as a PNG to output through a partial file beside it,
#	made afresh (never a file or link someone else put there) and renamed
#	into place once whole, so that a failed write leaves what was at
#	output as it was. Only a regular file (or a link, which the rename
#	replaces) is replaced.
proc ::frameview::writePng {photo output} {
    set output [literalPath $output]
    if {[file exists $output] && [file type $output] ni {file link}} {
	error "couldn't write \"$output\": it is a [file type $output], not a file"
    }
    set data [$photo data -format png]
    set channel [createPartialFile $output partial]
    try {
	fconfigure $channel -translation binary
	puts -nonewline $channel $data
	close $channel
	set channel {}
	file rename -force -- $partial $output
    } on error {message} {
	set reason [openFailure $message]
	if {$channel ne ""} {
	    catch {close $channel}
	}
	file delete -force -- $partial
	error "couldn't write \"$output\": $reason"
    }
}

# ::frameview::createPartialFile --
#	A new file beside path, opened for writing, created by this call
#	alone (O_EXCL: a name someone planted is passed over), its name in
#	the variable partialVar.
proc ::frameview::createPartialFile {path partialVar} {
    upvar 1 $partialVar partial
    set stem [file join [file dirname $path] .[fileName $path]]
    for {set try 0} {1} {incr try} {
	set partial $stem.[pid].[expr {int(rand() * 1e9)}]
	if {![catch {open $partial {WRONLY CREAT EXCL BINARY} 0666} channel]} {
	    return $channel
	}
	if {[lindex $::errorCode 1] ne "EEXIST" || $try >= 100} {
	    error "couldn't write \"$path\": [openFailure $channel]"
	}
    }
}

