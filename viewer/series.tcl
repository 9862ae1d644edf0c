# SPDX-License-Identifier: BSD-3-Clause
# series.tcl --
#
#	Numbered series of frames (name_001.img, name_002.img, ...): the
#	neighbours of a frame on disk (names.tcl has the rules of the names).

namespace eval ::frameview {
    # How far past a missing number a step looks for the next frame: a
    # frame or a few lost in a run are stepped over.
    variable seriesGapLimit 1000
}

# ::frameview::seriesNeighbour --
#	The frame step places after path in its numbered series or, when
#	that one is missing, the nearest beyond it (within seriesGapLimit
#	numbers); "" when the file is not in a series or there is none.
proc ::frameview::seriesNeighbour {path step} {
    variable seriesGapLimit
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
	    set candidate [file join [file dirname $path] [literalPath $stem$numberText$variant]]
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
    lassign [seriesName $path] stem digits extension
    set folder [file dirname $path]
    set variants [extensionVariants $extension]
    set pattern "[string map {\\ \\\\ * \\* ? \\? [ \\[ ] \\] \{ \\\{ \} \\\}} $stem]*"
    set best {}
    set bestNumber {}
    foreach name [glob -nocomplain -tails -types f -directory $folder -- $pattern] {
	set parts [seriesName $name]
	if {[lindex $parts 0] ne $stem || [lindex $parts 2] ni $variants} {
	    continue
	}
	set n [seriesNumber [lindex $parts 1]]
	set away [expr {($n - $number) * $direction}]
	if {$away < 0 || $away > $limit} {
	    continue
	}
	if {$bestNumber eq "" || $away < ($bestNumber - $number) * $direction} {
	    set bestNumber $n
	    set best [file join $folder [literalPath $name]]
	}
    }
    return $best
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
