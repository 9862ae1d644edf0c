# SPDX-License-Identifier: BSD-3-Clause
# stack.tcl --
#
#	Stacked frames: the frame shown is the pixel-wise sum, or maximum, of
#	a number of consecutive frames of the series from the current one on.
#	The frame store folds the stack in memory (store stack), where the
#	view, the read-out, the profile and the overloads read it as any
#	frame; no file of it is written. The frame on screen stays the
#	series' own file, for stepping, the title and following. The stack's
#	setting is this file's: others ask stackDepth and stackMode.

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
    # The stack on screen: {mode depth member index identity ...}, its
    # frames (a file and which of its frames) and their fileSignature when
    # it was folded; {} for a plain frame.
    variable stackOnScreen {}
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

# ::frameview::stackFramesOfFile --
#	The frames of the stack from frame index of path with the setting
#	now, as {path index ...}: the frames of path itself from index on
#	when it holds several (an Eiger master; those ready), else
#	stackMembers's files, each frame 0.
proc ::frameview::stackFramesOfFile {path index} {
    variable stack
    if {$stack(depth) <= 1} {
	return [list $path $index]
    }
    if {![catch {::frameview::framesInFile $path} counts]
	    && [lindex $counts 1] > 1} {
	set last [expr {min($index + $stack(depth), [lindex $counts 0]) - 1}]
	set frames {}
	for {set k $index} {$k <= max($index, $last)} {incr k} {
	    lappend frames $path $k
	}
	return $frames
    }
    set frames {}
    foreach member [stackMembers $path] {
	lappend frames $member 0
    }
    return $frames
}

# ::frameview::stackShown --
#	Puts the stack from path (absolute) on screen, into the store's key
#	shown, when the stack's setting has one there: folded afresh unless
#	the key holds that very stack already (the same frames, unchanged).
#	Returns 1 when a stack is on screen, 0 when path stacks with nothing.
proc ::frameview::stackShown {path {index 0}} {
    variable stack
    variable stackOnScreen
    set frames [stackFramesOfFile $path $index]
    if {[llength $frames] < 4} {
	return 0
    }
    set signature [list $stack(mode) $stack(depth)]
    foreach {member k} $frames {
	lappend signature $member $k [fileSignature $member]
    }
    if {$signature ne $stackOnScreen || ![::frameview::store exists shown]} {
	::frameview::store stack shown $stack(mode) -frames [lmap {- k} $frames {set k}] \
		{*}[lmap {member -} $frames {set member}]
	set stackOnScreen $signature
    }
    return 1
}

# ::frameview::forgetShownStack --
#	A plain frame is on screen now.
proc ::frameview::forgetShownStack {} {
    variable stackOnScreen
    set stackOnScreen {}
}

# ::frameview::shownStack --
#	{mode depth members indices} of the stack on screen, as it was when
#	it was read (its files, and which frame of each); {} when a plain
#	frame is on screen.
proc ::frameview::shownStack {} {
    variable stackOnScreen
    if {$stackOnScreen eq ""} {
	return {}
    }
    set members [lmap {member - -} [lrange $stackOnScreen 2 end] {set member}]
    set indices [lmap {- k -} [lrange $stackOnScreen 2 end] {set k}]
    return [list {*}[lrange $stackOnScreen 0 1] $members $indices]
}

# ::frameview::stackTitle --
#	The title's words for the stack on screen of the frame at path ("sum
#	of frames 12-16"); "" when it is no stack.
proc ::frameview::stackTitle {path} {
    lassign [shownStack] mode - members indices
    if {[lindex $members 0] ne $path} {
	return {}
    }
    set how [expr {$mode eq "sum" ? "sum" : "maximum"}]
    if {[lindex $members end] eq $path} {
	# Frames of one file (an Eiger master), counted from 1.
	return "$how of frames [expr {[lindex $indices 0] + 1}]-[expr {[lindex $indices end] + 1}]"
    }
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
    lassign [shownStack] - - members
    if {$number eq "" && [lindex $members end] eq $path && [llength $members] > 1} {
	# A stack of the frames of one file: cut only by its last frame.
	return {}
    }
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

# ::frameview::storeStacked --
#	Loads frame index of the file at path into the store under key, or
#	the stack from it when the stack's setting has one
#	(stackFramesOfFile); returns the store's info. An error names path
#	as given.
proc ::frameview::storeStacked {key path {index 0}} {
    set frames [stackFramesOfFile [absolutePath $path] $index]
    if {[llength $frames] > 2} {
	set failed [catch {store stack $key [stackMode] -frames [lmap {- k} $frames {set k}] \
		{*}[lmap {member -} $frames {set member}]} info options]
    } else {
	set failed [catch {store load $key {*}$frames} info options]
    }
    if {$failed} {
	return -options $options [asNamed $info $path]
    }
    return $info
}
