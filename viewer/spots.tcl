# SPDX-License-Identifier: BSD-3-Clause
# spots.tcl --
#
#	Spot lists: XDS's SPOT.XDS (also what dials.export format=xds
#	writes), one spot a line: X Y Z intensity, then h k l when indexed.
#	The spots whose centroid falls on the frame on screen (and, when
#	asked, on its neighbours) are drawn as small circles of a fixed
#	screen size, in one colour when indexed and another when not.
#
#	XDS counts pixels from 1 and puts pixel n's centre at n: it covers
#	n-0.5 to n+0.5 along SIZE1 (X) and SIZE2 (Y). Our columns and rows
#	count from 0 and column c covers c to c+1 of the display image, so a
#	spot's display coordinate is X-0.5, Y-0.5. Frames are another
#	matter: image n covers Z from n-1 to n (the rotation starts image n
#	at Z = n-1).

namespace eval ::frameview {
    # file: the list's file, "" when none is loaded; list: the command
    # that holds its spots by image (readSpotList's); count, indexed: how
    # many; on: shown; neighbours: the images either side are shown too;
    # toggles: the menu entries ({menu index}) and buttons, enabled once a
    # list is loaded.
    variable spots
    array set spots {
	file {} list {} count 0 indexed 0 on 0 neighbours 0 toggles {}
    }
    variable spotColours {indexed #4e9a06 unindexed #c000c0}
    # A spot's circle and how near the pointer names it, in screen pixels.
    variable spotRadius 5
    variable spotReach 6
}

# The native module reads a list (::frameview::readSpotList) and parses
# its lines (::frameview::parseSpotLine): {x y image hkl} for a spot, x
# and y in display coordinates, hkl "" when not indexed (absent, or 0 0
# 0); numbers are decimal, and nan, inf and magnitudes from 1e15 place
# nothing.

# ::frameview::readSpotFile --
#	The spots of the SPOT.XDS at path, as readSpotList gives them: a
#	dict of list (the command that holds them), count, indexed, problems
#	(the first malformed lines skipped, as {number reason}) and skipped
#	(how many were). Only a regular file is read; one that cannot be is
#	an error naming it as given.
proc ::frameview::readSpotFile {path} {
    if {[catch {readSpotList [absolutePath $path]} list]} {
	error "couldn't read spots \"$path\": $list"
    }
    return $list
}

# ::frameview::spotProblemText --
#	The malformed lines of a read list (readSpotFile's dict) as a note for
#	the status line: the first lines skipped.
proc ::frameview::spotProblemText {list} {
    set problems [dict get $list problems]
    set skipped [dict get $list skipped]
    set numbers [lmap problem [lrange $problems 0 4] {lindex $problem 0}]
    set text "skipped malformed line[expr {$skipped > 1 ? "s" : ""}] [join $numbers {, }]"
    if {$skipped > 5} {
	append text " and [expr {$skipped - 5}] more"
    }
    if {$skipped == 1} {
	append text " ([lindex $problems 0 1])"
    }
    return $text
}

# ::frameview::useSpots --
#	Shows the spots read from path (readSpotFile's dict), and says in the
#	status line how many, and which lines were skipped.
proc ::frameview::useSpots {path list} {
    variable spots
    if {$spots(list) ni [list "" [dict get $list list]]} {
	rename $spots(list) {}
    }
    set spots(file) $path
    foreach key {list count indexed} {
	set spots($key) [dict get $list $key]
    }
    set spots(on) 1
    enableSpotToggles 1
    drawSpots
    showPointer
    set note "[fileName $path]: $spots(count) spots, $spots(indexed) indexed"
    if {[dict get $list skipped]} {
	append note "; [spotProblemText $list]"
    }
    setStatus $note
}

# ::frameview::loadSpots --
#	Reads the SPOT.XDS at path and shows its spots; a file that cannot be
#	read is reported and the spots shown stay. Returns 1 when loaded.
proc ::frameview::loadSpots {path} {
    if {[catch {readSpotFile $path} list]} {
	alert $list
	return 0
    }
    useSpots $path $list
    return 1
}

proc ::frameview::loadSpotsDialog {} {
    variable top
    variable spots
    set options [list -parent $top -title "Load spots" \
	    -filetypes {{{XDS spot lists} {.XDS .xds}} {{All files} *}}]
    foreach file [list $spots(file) [shownFile]] {
	if {$file ne ""} {
	    lappend options -initialdir [file dirname $file]
	    break
	}
    }
    set path [tk_getOpenFile {*}$options]
    if {$path ne ""} {
	loadSpots $path
    }
}

# ::frameview::readCommandLineSpots --
#	The list --spots names, read before the window opens: its malformed
#	lines on standard error, and a file that cannot be read an error
#	there that ends the program. "" without --spots.
proc ::frameview::readCommandLineSpots {options} {
    if {![dict exists $options spots]} {
	return {}
    }
    set path [dict get $options spots]
    if {[catch {readSpotFile $path} list]} {
	printMessage $list
	exit 1
    }
    foreach problem [dict get $list problems] {
	lassign $problem number reason
	printMessage "$path line $number: $reason"
    }
    set more [expr {[dict get $list skipped] - [llength [dict get $list problems]]}]
    if {$more > 0} {
	printMessage "$path: $more more malformed lines skipped"
    }
    return [list $path $list]
}

# ::frameview::addSpotEntries --
#	The spot toggles in menu: shown (key S), and the neighbouring images'
#	spots with them.
proc ::frameview::addSpotEntries {menu} {
    variable spots
    set spots(toggles) {}
    $menu add checkbutton -label "Spots" -accelerator S \
	    -variable ::frameview::spots(on) -command ::frameview::spotsToggled
    lappend spots(toggles) [list $menu [$menu index end]]
    $menu add checkbutton -label "Spots of the neighbouring frames" \
	    -variable ::frameview::spots(neighbours) -command ::frameview::spotsToggled
    lappend spots(toggles) [list $menu [$menu index end]]
    enableSpotToggles [expr {$spots(file) ne ""}]
}

# ::frameview::addSpotButton --
#	The spots' toggle in the tool bar toolbar.
proc ::frameview::addSpotButton {toolbar} {
    variable spots
    ttk::checkbutton $toolbar.spots -text Spots -takefocus 0 \
	    -variable ::frameview::spots(on) -command ::frameview::spotsToggled
    pack $toolbar.spots -side left -padx 1
    lappend spots(toggles) [list $toolbar.spots]
    enableSpotToggles [expr {$spots(file) ne ""}]
}

proc ::frameview::enableSpotToggles {usable} {
    variable spots
    enableToggles $spots(toggles) $usable
}

# ::frameview::toggleSpots --
#	Key S: shows the spots or hides them; nothing before a list is
#	loaded.
proc ::frameview::toggleSpots {} {
    variable spots
    if {$spots(file) eq ""} {
	return
    }
    set spots(on) [expr {!$spots(on)}]
    spotsToggled
}

proc ::frameview::spotsToggled {} {
    drawSpots
    showPointer
}

# ::frameview::shownSpots --
#	The spots to show over the frame on screen, each {x y hkl} in
#	display coordinates (the transpose swaps X and Y): those of its
#	image number, and of the images either side when asked, within area
#	({left top right bottom} in display coordinates) when one is given;
#	none when they are hidden or the frame's name has no number.
proc ::frameview::shownSpots {{area {}}} {
    variable spots
    set number [frameNumber [shownFile]]
    if {!$spots(on) || $spots(list) eq "" || $number eq ""} {
	return {}
    }
    set images [expr {$spots(neighbours) ? [list [expr {$number - 1}] $number \
	    [expr {$number + 1}]] : [list $number]}]
    set transposed [isTransposed]
    if {$transposed && $area ne ""} {
	lassign $area left top right bottom
	set area [list $top $left $bottom $right]
    }
    set shown {}
    foreach image $images {
	foreach spot [$spots(list) spots $image {*}$area] {
	    lassign $spot x y hkl
	    if {$transposed} {
		lappend shown [list $y $x $hkl]
	    } else {
		lappend shown $spot
	    }
	}
    }
    return $shown
}

# ::frameview::drawSpots --
#	Draws the spots shown that lie in or near the view, circles of a
#	fixed screen size about their centroids at the current zoom.
proc ::frameview::drawSpots {} {
    variable w
    variable spotColours
    variable spotRadius
    set c $w(canvas)
    $c delete spot
    set s [zoomFactor]
    set r $spotRadius
    set left [expr {[$c canvasx 0] - $r}]
    set top [expr {[$c canvasy 0] - $r}]
    set right [expr {$left + [winfo width $c] + 2 * $r}]
    set bottom [expr {$top + [winfo height $c] + 2 * $r}]
    set area [lmap edge [list $left $top $right $bottom] {expr {$edge / $s}}]
    foreach spot [shownSpots $area] {
	lassign $spot x y hkl
	set x [expr {$x * $s}]
	set y [expr {$y * $s}]
	set kind [expr {$hkl eq "" ? "unindexed" : "indexed"}]
	$c create oval [expr {$x - $r}] [expr {$y - $r}] [expr {$x + $r}] \
		[expr {$y + $r}] -outline [dict get $spotColours $kind] -width 2 \
		-tags [list spot $kind]
    }
    $c raise spot
}

# ::frameview::spotNear --
#	What the read-out says of the spot shown nearest to window position
#	x, y of the view, within spotReach screen pixels: its h k l, or
#	"unindexed"; "" when none is that near.
proc ::frameview::spotNear {x y} {
    variable w
    variable spotReach
    set c $w(canvas)
    set s [zoomFactor]
    set x [$c canvasx $x]
    set y [$c canvasy $y]
    set best {}
    set nearest $spotReach
    set reach [expr {double($spotReach) / $s}]
    set area [list [expr {$x / $s - $reach}] [expr {$y / $s - $reach}] \
	    [expr {$x / $s + $reach}] [expr {$y / $s + $reach}]]
    foreach spot [shownSpots $area] {
	lassign $spot spotX spotY hkl
	set distance [expr {hypot($spotX * $s - $x, $spotY * $s - $y)}]
	if {$distance <= $nearest} {
	    set nearest $distance
	    set best [expr {$hkl eq "" ? "unindexed" : [join $hkl]}]
	}
    }
    return $best
}
