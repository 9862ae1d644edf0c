# SPDX-License-Identifier: BSD-3-Clause
# open.tcl --
#
#	The user puts a frame on screen: opens one, steps through its series
#	or the list of files given, or goes to a frame by its number.

# ::frameview::openFrame --
#	The user opens the frame at path (Open, a step, the command line):
#	with the automatic window, or with -keepWindow the window the user
#	chose, if any; -frame N shows frame N (from 0) of a file of several.
#	A file frameRead refuses is reported and the frame on screen stays.
#	Another frame on screen pauses following; playing stops. Returns 1
#	when the frame is shown.
proc ::frameview::openFrame {path args} {
    set keep 0
    set index 0
    while {[llength $args]} {
	set args [lassign $args option]
	switch -- $option {
	    -keepWindow {set keep 1}
	    -frame {set args [lassign $args index]}
	    default {
		return -code error "bad option \"$option\": should be -keepWindow or -frame"
	    }
	}
    }
    stopPlaying
    set choice [expr {$keep ? [windowChoice] : "auto"}]
    set before [shownFile]
    if {![showFrame $path $choice $index]} {
	return 0
    }
    if {[shownFile] ne $before} {
	frameShownByUser
    }
    return 1
}

# ::frameview::stepSeries --
#	Shows the frame step places after the one on screen in its series,
#	with the window the user chose. A step stops playing.
proc ::frameview::stepSeries {step} {
    stopPlaying
    # A step back is a look at an earlier frame: following would undo it.
    if {$step < 0 && [shownFile] eq ""} {
	pauseFollowing
    }
    if {[givenListActive]} {
	stepGiven $step
	return
    }
    if {[shownFile] eq ""} {
	return
    }
    set next [frameNeighbour [shownFile] [shownFrameIndex] [shownFrameCount] $step]
    if {$next eq ""} {
	# Showing the frame found pauses following once it is on screen,
	# after the message the read clears.
	if {$step < 0} {
	    pauseFollowing
	}
	bell
	setStatus "no frame [expr {$step > 0 ? {after} : {before}}]\
		[fileName [shownFile]][framePlace]"
	return
    }
    openFrame [lindex $next 0] -keepWindow -frame [lindex $next 1]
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

# ::frameview::goToFrame --
#	Shows the frame numbered text (a whole number) of the series on
#	screen, with the window the user chose. Returns "" when shown, else
#	what was wrong, for the dialog to say.
proc ::frameview::goToFrame {text} {
    set file [shownFile]
    if {$file eq "" || ([seriesName $file] eq "" && [shownFrameCount] <= 1)} {
        return "no series on screen"
    }
    set text [string trim $text]
    if {![regexp {^0*([0-9]{1,18})$} $text -> digits]} {
	return "a frame number is a whole number, not \"$text\""
    }
    if {[shownFrameCount] > 1} {
	# The frames of the file on screen, from 1.
	set number [scan $digits %lld]
	if {$number < 1 || $number > [shownFrameCount]} {
	    return "no frame $digits in [fileName $file] (frames 1 to [shownFrameCount])"
	}
	if {$number - 1 != [shownFrameIndex]} {
	    openFrame $file -keepWindow -frame [expr {$number - 1}]
	}
	return ""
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
    set goTo(text) [expr {[shownFrameCount] > 1 ? [shownFrameIndex] + 1
	    : [frameNumber [shownFile]]}]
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

# ::frameview::goToProblem --
#	What the Go to frame dialog said was wrong with the number typed
#	last; "" when that frame was shown.
proc ::frameview::goToProblem {} {
    variable goTo
    return $goTo(problem)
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

# ::frameview::toggleSweepWindow --
#	Opens the Sweep window on the series on screen, or closes it; a
#	click on its charts opens that frame as a step would.
proc ::frameview::toggleSweepWindow {} {
    if {[sweepWindowOpen]} {
	closeSweepWindow
    } else {
	openSweepWindow ::frameview::openSweepChoice
    }
}

# ::frameview::openSweepChoice --
#	The frame at path, chosen in the Sweep window, on screen with the
#	user's window.
proc ::frameview::openSweepChoice {path {frame 0}} {
    openFrame $path -keepWindow -frame $frame
}
