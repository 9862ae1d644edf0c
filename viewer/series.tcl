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

# ::frameview::openGivenFiles --
#	Shows the first of files that can be read, and makes them the list
#	that steps go through; the files that cannot are named in the status
#	line. Returns 1 when one is shown.
proc ::frameview::openGivenFiles {files} {
    variable given
    # (An empty name stays one, for loadFrame to refuse in the list.)
    set given(files) [lmap file $files {
	expr {$file eq "" ? "" : [absolutePath $file]}
    }]
    set given(named) $files
    set given(index) -1
    return [stepGiven 1]
}

# ::frameview::givenListActive --
#	Whether steps go through a list of files given.
proc ::frameview::givenListActive {} {
    variable given
    expr {[llength $given(files)] > 0}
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

# ::frameview::stepGiven --
#	Shows the file step places on in the list from the one on screen.
#	One that cannot be read is named in the status line and stepped
#	over, so that a bad file does not stop the way through the list;
#	with none left the frame on screen stays. Returns 1 when one is
#	shown.
proc ::frameview::stepGiven {step} {
    variable given
    set from $given(index)
    set count [llength $given(files)]
    # The first file gets the automatic window; steps keep the user's.
    set choice [expr {$from < 0 ? "auto" : [windowChoice]}]
    set skipped {}
    for {set i [expr {$from + $step}]} {$i >= 0 && $i < $count} {incr i $step} {
	set path [lindex $given(files) $i]
	# Where loadFrame looks for the file it shows in the list.
	set given(index) $i
	if {[catch {loadFrame $path $choice} message]} {
	    set message [asNamed $message [lindex $given(named) $i]]
	    lappend skipped "[expr {$i + 1}] of $count, $message"
	    continue
	}
	frameShownByUser
	if {[llength $skipped]} {
	    setStatus "skipped [join $skipped {; }]"
	}
	return 1
    }
    set given(index) $from
    bell
    if {$from < 0} {
	set text "none of the $count files given could be shown"
    } else {
	set text "no file [expr {$step > 0 ? {after} : {before}}]\
		[fileName [lindex $given(files) $from]] in the $count given"
    }
    if {[llength $skipped]} {
	append text ": skipped [join $skipped {; }]"
    }
    setStatus $text
    return 0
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

# ::frameview::goToFrame --
#	Shows the frame numbered text (a whole number) of the series on
#	screen, with the window the user chose. Returns "" when shown, else
#	what was wrong, for the dialog to say.
proc ::frameview::goToFrame {text} {
    set file [shownFile]
    if {$file eq "" || [seriesName $file] eq ""} {
        return "no series on screen"
    }
    set text [string trim $text]
    if {![regexp {^0*([0-9]{1,18})$} $text -> digits]} {
	return "a frame number is a whole number, not \"$text\""
    }
    set path [seriesFrame $file [scan $digits %lld]]
    if {$path eq ""} {
	return "no frame $digits in the series of [fileName $file]"
    }
    if {$path ne $file} {
	openFrame $path -keepWindow
    }
    return ""
}

# ::frameview::goToFrameDialog --
#	Ctrl+G: asks for a frame number of the series on screen and shows
#	that frame; a number with no frame is said in the dialog, which stays.
proc ::frameview::goToFrameDialog {} {
    variable top
    variable goTo
    set d $top.goTo
    if {[winfo exists $d]} {
	raise $d
	focus $d.entry
	return
    }
    set goTo(text) [frameNumber [shownFile]]
    set goTo(problem) {}
    toplevel $d -class frameview
    wm title $d "Go to frame"
    wm transient $d $top
    ttk::label $d.label -text "Frame number:"
    ttk::entry $d.entry -width 10 -textvariable ::frameview::goTo(text)
    ttk::label $d.problem -textvariable ::frameview::goTo(problem) -foreground #a40000
    ttk::button $d.go -text Go -command ::frameview::goToFrameApply
    ttk::button $d.cancel -text Cancel -command [list destroy $d]
    grid $d.label $d.entry -padx 4 -pady 4 -sticky w
    grid $d.problem - -padx 4 -sticky w
    grid $d.go $d.cancel -padx 4 -pady 4
    bind $d.entry <Return> ::frameview::goToFrameApply
    bind $d.entry <KP_Enter> ::frameview::goToFrameApply
    bind $d <Escape> [list destroy $d]
    $d.entry selection range 0 end
    focus $d.entry
}

proc ::frameview::goToFrameApply {} {
    variable top
    variable goTo
    set goTo(problem) [goToFrame $goTo(text)]
    if {$goTo(problem) eq ""} {
	destroy $top.goTo
	variable w
	focus $w(canvas)
    }
}
