# SPDX-License-Identifier: BSD-3-Clause
# stack.tcl --
#
#	Stacked frames: the frame shown is the pixel-wise sum, or maximum, of
#	a number of consecutive frames of the series from the current one on.
#	The native stackFrames writes the stack as a frame file into the
#	private temporary folder (compressed.tcl), where it is the copy of
#	the photo it is read into: frameRead shows it as any frame, and the
#	read-out, profile and overloads read its pixels through plainCopyOf.
#	The frame on screen stays the series' own file, for stepping, the
#	title and following. The stack's setting is this file's: others ask
#	stackDepth and stackMode.

namespace eval ::frameview {
    # depth: frames stacked (1: no stack); mode: sum or max; depthText
    # and modeChoice: the tool bar's spin box and the mode's choice;
    # pending: a stack made again waits for the viewer to be idle, from
    # the setting before (undo) when it cannot be shown.
    variable stack
    array set stack {
	depth 1 mode sum depthText 1 modeChoice sum pending 0 undo {}
    }
    variable stackLimit 100
    # How frames are stacked: summed, or the maximum of each pixel.
    variable stackModes {sum max}
}

# ::frameview::stackDepth, stackMode --
#	The frames stacked (1: none) and how (sum or max).
proc ::frameview::stackDepth {} {
    variable stack
    return $stack(depth)
}

proc ::frameview::stackMode {} {
    variable stack
    return $stack(mode)
}

# ::frameview::stackDepthProblem --
#	"" when text is a number of frames to stack (a whole number from 1 to
#	the limit, leading zeros not octal), else what is wrong with it.
proc ::frameview::stackDepthProblem {text} {
    variable stackLimit
    if {[regexp {^0*([1-9][0-9]{0,2})$} [string trim $text] -> digits]
	    && $digits <= $stackLimit} {
	return {}
    }
    return "a whole number of frames from 1 to $stackLimit, not \"$text\""
}

# ::frameview::setStack --
#	Stacks depth frames by mode (sum or max) from now on, and makes the
#	frame on screen the new stack once the viewer is idle. A bad depth
#	or mode is an error that changes nothing.
proc ::frameview::setStack {depth {mode {}}} {
    variable stack
    variable stackModes
    if {$mode eq ""} {
	set mode $stack(mode)
    }
    set problem [stackDepthProblem $depth]
    if {$problem ne ""} {
	error "a stack needs $problem"
    }
    if {$mode ni $stackModes} {
	error "a stack is by sum or max, not \"$mode\""
    }
    set depth [scan [string trim $depth] %d]
    set stack(depthText) $depth
    set stack(modeChoice) $mode
    if {$depth == $stack(depth) && $mode eq $stack(mode)} {
	return
    }
    if {!$stack(pending)} {
	set stack(undo) [list $stack(depth) $stack(mode)]
    }
    set stack(depth) $depth
    set stack(mode) $mode
    restack
}

# ::frameview::restack --
#	The frame on screen read again with the stack's new setting, once for
#	any number of changes made before the viewer is idle (a spin box held
#	down), with the window the user chose or the automatic one.
proc ::frameview::restack {} {
    variable stack
    if {[shownFile] eq "" || $stack(pending)} {
	return
    }
    set stack(pending) 1
    after idle ::frameview::restackNow
}

proc ::frameview::restackNow {} {
    variable stack
    if {!$stack(pending)} {
	return
    }
    set stack(pending) 0
    set file [shownFile]
    if {$file eq ""} {
	return
    }
    # The note of the stack before goes; loadFrame gives the new one.
    setStatus {}
    if {![showFrame $file [windowChoice]]} {
	# The frame on screen is the stack before: the setting says so again.
	lassign $stack(undo) stack(depth) stack(mode)
	set stack(depthText) $stack(depth)
	set stack(modeChoice) $stack(mode)
    }
}

# ::frameview::changeStackBy --
#	The ] and [ keys: one frame more or fewer in the stack, within 1 and
#	the limit.
proc ::frameview::changeStackBy {step} {
    variable stack
    variable stackLimit
    set depth [expr {min($stackLimit, max(1, $stack(depth) + $step))}]
    if {$depth == $stack(depth)} {
	bell
	return
    }
    setStack $depth
}

# ::frameview::toggleStackMode --
#	The M key: sum or maximum.
proc ::frameview::toggleStackMode {} {
    variable stack
    setStack $stack(depth) [expr {$stack(mode) eq "sum" ? "max" : "sum"}]
}

# ::frameview::stackTyped --
#	The spin box's text, typed or spun, taken as the depth; a bad one is
#	said in the status line and the spin box shows the depth again.
proc ::frameview::stackTyped {} {
    variable stack
    if {[catch {setStack $stack(depthText)} message]} {
	bell
	setStatus $message
	set stack(depthText) $stack(depth)
    }
}

proc ::frameview::stackModeChosen {} {
    variable stack
    setStack $stack(depth) $stack(modeChoice)
}

# ::frameview::addStackControls --
#	The tool bar's stack: a spin box of the frames stacked and the choice
#	of sum or maximum, in one frame so that a row never parts them.
proc ::frameview::addStackControls {t} {
    variable stackLimit
    set s [ttk::frame $t.stack]
    ttk::label $s.label -text Stack
    ttk::spinbox $s.depth -from 1 -to $stackLimit -increment 1 -width 4 \
	    -textvariable ::frameview::stack(depthText) \
	    -command ::frameview::stackTyped
    ttk::combobox $s.mode -values {sum max} -state readonly -width 4 \
	    -textvariable ::frameview::stack(modeChoice) -takefocus 0
    foreach sequence {<Return> <KP_Enter> <FocusOut>} {
	bind $s.depth $sequence ::frameview::stackTyped
    }
    bind $s.mode <<ComboboxSelected>> ::frameview::stackModeChosen
    pack $s.label $s.depth $s.mode -side left -padx 1
    pack $s -side left -padx 1
}

# ::frameview::addStackEntries --
#	The View menu's stack entries.
proc ::frameview::addStackEntries {menu} {
    $menu add command -label "Stack one more frame" -accelerator \] \
	    -command {::frameview::changeStackBy 1}
    $menu add command -label "Stack one frame fewer" -accelerator \[ \
	    -command {::frameview::changeStackBy -1}
    $menu add radiobutton -label "Stack by sum" -accelerator M \
	    -variable ::frameview::stack(modeChoice) -value sum \
	    -command ::frameview::stackModeChosen
    $menu add radiobutton -label "Stack by maximum" -accelerator M \
	    -variable ::frameview::stack(modeChoice) -value max \
	    -command ::frameview::stackModeChosen
}

# ::frameview::stackMembers --
#	The frames of the stack from path with the setting now: path, then
#	those of the next numbers that are there, up to the depth in all.
#	Just path when there is no stack, or path is in no series.
proc ::frameview::stackMembers {path} {
    variable stack
    set number [frameNumber $path]
    if {$stack(depth) <= 1 || $number eq ""} {
	return [list $path]
    }
    set members [list $path]
    for {set k 1} {$k < $stack(depth)} {incr k} {
	set member [seriesFrame $path [expr {$number + $k}]]
	if {$member ne ""} {
	    lappend members $member
	}
    }
    return $members
}

# ::frameview::frameToRead --
#	The file frameRead is to read for path into photo: with stacked and
#	a stack of more than one frame there, the stack, written afresh unless
#	photo holds that very stack already (the same frames, unchanged),
#	and held as photo's copy (keepReadCopy); else readableFrame's. A
#	frame of the stack that cannot be read is an error naming it.
proc ::frameview::frameToRead {photo path stacked} {
    variable stack
    if {!$stacked} {
	return [readableFrame $photo $path]
    }
    set members [stackMembers $path]
    if {[llength $members] < 2} {
	return [readableFrame $photo $path]
    }
    set signature [list stack $stack(mode) $stack(depth)]
    foreach member $members {
	lappend signature $member [archiveSignature $member]
    }
    set copy [currentCopy $photo $path $signature]
    if {$copy ne ""} {
	return $copy
    }
    if {[catch {newCopyName $path} out options]} {
	return -options $options [string map {"couldn't decompress" "couldn't stack"} $out]
    }
    # A compressed frame is read from a plain copy of its own, gone again
    # once the stack is written.
    set holders {}
    set names {}
    try {
	set arguments {}
	foreach member $members {
	    set holder ::frameview::stackInput[llength $holders]
	    lappend holders $holder
	    set readable [readableFrame $holder $member]
	    lappend names $readable $member
	    lappend arguments $readable [saturationLevel [readFrameHeader $readable]]
	}
	stackFrames $stack(mode) $out {*}$arguments
    } on error {message options} {
	file delete -force -- $out
	return -code error -errorcode [dict get $options -errorcode] \
		[string map $names $message]
    } finally {
	foreach holder $holders {
	    releaseCopy $holder
	}
    }
    offerCopy $photo $path $signature $out
    return $out
}

# ::frameview::shownStack --
#	{mode depth members} of the stack on screen, as the signature of the
#	photo's copy records it when it was read; {} when a plain frame is
#	on screen.
proc ::frameview::shownStack {} {
    variable photo
    set known [lindex [heldCopy $photo] 1]
    if {[lindex $known 0] ne "stack"} {
	return {}
    }
    lassign $known - mode depth
    set members [lmap {member -} [lrange $known 3 end] {set member}]
    return [list $mode $depth $members]
}

# ::frameview::stackTitle --
#	The title's words for the stack on screen of the frame at path ("sum
#	of frames 12-16"); "" when it is no stack.
proc ::frameview::stackTitle {path} {
    lassign [shownStack] mode - members
    if {[lindex $members 0] ne $path} {
	return {}
    }
    set how [expr {$mode eq "sum" ? "sum" : "maximum"}]
    return "$how of frames [frameNumber $path]-[frameNumber [lindex $members end]]"
}

# ::frameview::stackNote --
#	The status line's note on the stack on screen of the frame at path:
#	the frames missing from it, or that it is in no series; "" when
#	there is nothing to say.
proc ::frameview::stackNote {path} {
    variable stack
    if {$stack(depth) <= 1} {
	return {}
    }
    set number [frameNumber $path]
    if {$number eq ""} {
	return "[fileName $path] is in no numbered series: no stack"
    }
    # Only the frame itself was there when no stack is on screen.
    lassign [shownStack] - depth members
    if {[lindex $members 0] ne $path} {
	set depth $stack(depth)
	set members [list $path]
    }
    set numbers [lmap member $members {frameNumber $member}]
    set missing {}
    for {set k 1} {$k < $depth} {incr k} {
	if {[expr {$number + $k}] ni $numbers} {
	    lappend missing [expr {$number + $k}]
	}
    }
    if {![llength $missing]} {
	return {}
    }
    return "stacked [llength $members] of $depth frames:\
	    [expr {[llength $missing] == 1 ? "frame" : "frames"}] [numberRanges $missing] missing"
}

# ::frameview::numberRanges --
#	Ascending numbers as text, runs as first-last: "14-16, 19".
proc ::frameview::numberRanges {numbers} {
    set parts {}
    set first {}
    foreach n [concat $numbers {{}}] {
	if {$first ne "" && ($n eq "" || $n != $last + 1)} {
	    lappend parts [expr {$last > $first ? "$first-$last" : $first}]
	    set first {}
	}
	if {$n ne "" && $first eq ""} {
	    set first $n
	}
	set last $n
    }
    return [join $parts ", "]
}
