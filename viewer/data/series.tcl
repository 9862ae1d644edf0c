# SPDX-License-Identifier: BSD-3-Clause
# series.tcl --
#
#	Numbered series of frames (name_001.img, name_002.img, ...): the
#	neighbours of a frame on disk (names.tcl has the rules of the names).
#	Files named together on the command line are a list of their own:
#	steps go through it in its order instead.

namespace eval ::frameview {
    # How far past a missing number a step looks for the next frame: a
    # frame or a few lost in a run are stepped over.
    variable seriesGapLimit 1000
    # The files given: files (their absolute paths, in order), named (as
    # given, for messages), index (the one on screen, -1 before the
    # first). An empty list: steps go through the series of the frame on
    # screen.
    variable given
    array set given {files {} named {} index -1}
}

# ::frameview::givenListActive --
#	Whether steps go through a list of files given.
proc ::frameview::givenListActive {} {
    variable given
    expr {[llength $given(files)] > 0}
}

# ::frameview::forgetGivenFiles --
#	No list of files given: steps go through the series on screen.
proc ::frameview::forgetGivenFiles {} {
    variable given
    array set given {files {} named {} index -1}
}

# ::frameview::givenPosition --
#	" (2 of 5)" for the frame on screen as the second of five files
#	given; "" without a list.
proc ::frameview::givenPosition {} {
    variable given
    if {$given(index) < 0} {
	return ""
    }
    return " ([expr {$given(index) + 1}] of [llength $given(files)])"
}

# ::frameview::givenShown --
#	A frame was put on screen (frameShown): its place in the
#	list of files given, found near the last place first (a file can be
#	given twice). A file not in the list (opened, followed) ends it:
#	steps go through its series again.
proc ::frameview::givenShown {path args} {
    variable given
    if {![llength $given(files)]} {
	return
    }
    foreach i [list $given(index) [expr {$given(index) + 1}] [expr {$given(index) - 1}]] {
	if {$i >= 0 && [lindex $given(files) $i] eq $path} {
	    set given(index) $i
	    return
	}
    }
    set given(index) [lsearch -exact $given(files) $path]
    if {$given(index) < 0} {
	set given(files) {}
	set given(named) {}
    }
}
::frameview::listen frameShown ::frameview::givenShown

# ::frameview::givenNeighbour --
#	The file step places after path in the list given, when path is the
#	one on screen there: "" past either end. Returns 0 when the list
#	does not hold path, and the next file then is its series'.
proc ::frameview::givenNeighbour {path step nextVar} {
    variable given
    upvar 1 $nextVar next
    if {$given(index) < 0 || [lindex $given(files) $given(index)] ne [absolutePath $path]} {
	return 0
    }
    # (lindex gives "" before the first as past the last.)
    set next [lindex $given(files) [expr {$given(index) + $step}]]
    return 1
}

# ::frameview::seriesNeighbour --
#	The frame step places after path in its numbered series or, when
#	that one is missing, the nearest beyond it (within seriesGapLimit
#	numbers); "" when the file is not in a series or there is none. In
#	a list of files given, the next one in the list.
proc ::frameview::seriesNeighbour {path step} {
    variable seriesGapLimit
    # Playing and reading ahead go through the files given, too.
    if {[givenNeighbour $path $step next]} {
	return $next
    }
    set parts [seriesName $path]
    if {$parts eq ""} {
	return {}
    }
    set number [expr {[seriesNumber [lindex $parts 1]] + $step}]
    if {$number < 0} {
	return {}
    }
    set found [seriesFrame $path $number]
    if {$found ne "" || $step == 0} {
	return $found
    }
    return [seriesBeyond $path $number [expr {$step > 0 ? 1 : -1}] $seriesGapLimit]
}

# ::frameview::frameNeighbour --
#	{path index} of the frame step places after frame index of the file
#	at path, which holds frames frames: the next frame in the file when
#	it holds several (an Eiger master), else seriesNeighbour's file,
#	frame 0; "" when there is none.
proc ::frameview::frameNeighbour {path index frames step} {
    if {$frames > 1} {
	set next [expr {$index + $step}]
	if {$next < 0 || $next >= $frames} {
	    return {}
	}
	return [list $path $next]
    }
    set next [seriesNeighbour $path $step]
    if {$next eq ""} {
	return {}
    }
    return [list $next 0]
}

# ::frameview::seriesFrame --
#	The frame numbered number in the series of path, or "".
proc ::frameview::seriesFrame {path number} {
    set parts [seriesName $path]
    if {$parts eq "" || $number < 0} {
	return {}
    }
    lassign $parts stem digits extension
    # Padded as this name is (name_009.img after name_010.img), else
    # unpadded (u_9.img after u_10.img); compressed as this one, else
    # otherwise.
    foreach numberText [list [format %0*lld [string length $digits] $number] $number] {
	foreach variant [extensionVariants $extension] {
	    set candidate [inFolder [file dirname $path] $stem$numberText$variant]
	    if {[file isfile $candidate]} {
		return $candidate
	    }
	}
    }
    return {}
}

# ::frameview::seriesBeyond --
#	The frame of path's series nearest number in direction (1 or -1),
#	number itself included, up to limit numbers on; "" when there is
#	none. One listing of the series' names, made only when a step finds
#	a gap, rather than a look for each number.
proc ::frameview::seriesBeyond {path number direction limit} {
    set folder [file dirname $path]
    set best {}
    set bestNumber {}
    foreach {name n} [seriesMembers $path] {
	set away [expr {($n - $number) * $direction}]
	if {$away < 0 || $away > $limit} {
	    continue
	}
	if {$bestNumber eq "" || $away < ($bestNumber - $number) * $direction} {
	    set bestNumber $n
	    set best [inFolder $folder $name]
	}
    }
    return $best
}

# ::frameview::seriesMembers --
#	The files of path's series in its folder, whatever their number and
#	compression, as {name number ...}; none when path is in no series.
proc ::frameview::seriesMembers {path} {
    set parts [seriesName $path]
    if {$parts eq ""} {
	return {}
    }
    lassign $parts stem digits extension
    set variants [extensionVariants $extension]
    set pattern "[string map {\\ \\\\ * \\* ? \\? [ \\[ ] \\] \{ \\\{ \} \\\}} $stem]*"
    set members {}
    foreach name [glob -nocomplain -tails -types f -directory [file dirname $path] -- $pattern] {
	set parts [seriesName $name]
	if {[lindex $parts 0] eq $stem && [lindex $parts 2] in $variants} {
	    lappend members $name [seriesNumber [lindex $parts 1]]
	}
    }
    return $members
}

# ::frameview::framesSteppedTo --
#	The files a step can show from the frame at path: those of the list
#	given when steps go through one, else those of its series.
proc ::frameview::framesSteppedTo {path} {
    variable given
    if {[givenListActive]} {
	return $given(files)
    }
    set folder [file dirname $path]
    lmap {name -} [seriesMembers $path] {inFolder $folder $name}
}

