# SPDX-License-Identifier: BSD-3-Clause
# readAhead.tcl --
#
#	Reading ahead: once a frame is on screen and the viewer is idle, the
#	next one in the direction of playing is read into the store's key
#	ahead, so that a step or a play shows it without waiting for the file.

namespace eval ::frameview {
    # The read ahead waiting for the viewer to be idle (job), the frame
    # it is for (path, and index of frames in its file), the frame of the
    # file being read ahead (pending), and the way a step goes from it (direction: 1, or
    # -1 while playing backward).
    variable ahead
    array set ahead {job {} path {} index 0 frames 1 pending 0 direction 1}
}

# ::frameview::frameOnScreen --
#	A frame was put on screen (frameShown): its next one in
#	the direction of playing is read ahead once the viewer is idle.
proc ::frameview::frameOnScreen {path newFrame {index 0} {frames 1}} {
    variable ahead
    cancelReadAhead
    set ahead(path) $path
    set ahead(index) $index
    set ahead(frames) $frames
    set ahead(job) [after idle ::frameview::readNextAhead]
}
::frameview::listen frameShown ::frameview::frameOnScreen

proc ::frameview::cancelReadAhead {} {
    variable ahead
    after cancel $ahead(job)
    set ahead(job) {}
}

# ::frameview::readNextAhead --
#	Reads ahead the frame after the one on screen, in the background,
#	into the store's key ahead (a stack is folded when it is shown).
#	Failing is not an error here: the step itself tells what is wrong.
proc ::frameview::readNextAhead {} {
    variable ahead
    set ahead(job) {}
    set next [frameNeighbour $ahead(path) $ahead(index) $ahead(frames) $ahead(direction)]
    if {$next eq "" || [stackDepth] > 1 || [aheadHolds {*}$next]} {
	return
    }
    lassign $next path index
    set ahead(pending) $index
    catch {::frameview::store readAhead ahead $path {} $index}
}

# ::frameview::aheadHolds --
#	Whether the store's key ahead is reading frame index of path, or
#	holds it unchanged.
proc ::frameview::aheadHolds {path {index 0}} {
    variable ahead
    set store ::frameview::store
    if {[$store pending ahead] ne ""} {
	return [expr {[$store pending ahead] eq $path && $ahead(pending) == $index}]
    }
    if {![$store exists ahead]} {
	return 0
    }
    set info [$store info ahead]
    expr {[dict get $info path] eq $path && [dict get $info frame] == $index
	    && [dict get $info signature] eq [fileSignature $path]}
}

# ::frameview::takeReadAhead --
#	Makes the frame read ahead the store's frame on screen (key shown)
#	when it is the file at path, unchanged since: its read is finished
#	first if it is still going. Returns 1 when it is, 0 when path is to
#	be read (a read ahead of it that failed is read again, for its error).
proc ::frameview::takeReadAhead {path {index 0}} {
    variable ahead
    set store ::frameview::store
    set pending [$store pending ahead]
    if {$pending ne ""} {
	if {$pending ne $path || $ahead(pending) != $index} {
	    return 0
	}
    } elseif {![$store exists ahead] || [dict get [$store info ahead] path] ne $path
	    || [dict get [$store info ahead] frame] != $index} {
	return 0
    }
    if {[catch {$store wait ahead} info]} {
	$store drop ahead
	return 0
    }
    if {[dict get $info signature] ne [fileSignature $path] || [dict get $info frame] != $index} {
	$store drop ahead
	return 0
    }
    $store move ahead shown
    return 1
}

# ::frameview::setReadAheadDirection --
#	The way the next step goes: 1, or -1 while playing backward.
proc ::frameview::setReadAheadDirection {direction} {
    variable ahead
    set ahead(direction) $direction
}
