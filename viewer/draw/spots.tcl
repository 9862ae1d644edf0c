# SPDX-License-Identifier: BSD-3-Clause
# spots.tcl --
#
#	Spot lists: XDS's SPOT.XDS (also what dials.export format=xds
#	writes), one spot a line: X Y Z intensity, then h k l when indexed.
#	The spots whose centroid falls on the frame on screen (and, when
#	asked, on its neighbours) are drawn as small circles of a fixed
#	screen size (zoomed in, around the pixel the centroid lies in), in
#	one colour when indexed and another when not.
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
    # A spot's circle and how near the pointer names it, in screen pixels;
    # zoomed in, how far the circle keeps outside the spot's pixel.
    variable spotRadius 5
    variable spotReach 6
    variable spotMargin 3
}

# ::frameview::loadedSpots --
#	The list loaded, as a dict: file (its file, "" when none is), list
#	(the command that holds its spots by image), count and indexed.
proc ::frameview::loadedSpots {} {
    variable spots
    return [dict create file $spots(file) list $spots(list) \
	    count $spots(count) indexed $spots(indexed)]
}

# The native module reads a list (::frameview::readSpotList) and parses
# its lines (::frameview::parseSpotLine): {x y image hkl} for a spot, x
# and y in display coordinates, hkl "" when not indexed (absent, or 0 0
# 0); numbers are decimal, and nan, inf and magnitudes from 1e15 place
# nothing.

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
    announce spotsChanged
}

# ::frameview::showSpotNeighbours --
#	Shows (on 1) the spots of the images either side too, or not, as the
#	Spots menu's toggle does.
proc ::frameview::showSpotNeighbours {on} {
    variable spots
    set spots(neighbours) $on
    spotsToggled
}

# ::frameview::forgetSpots --
#	No spot list, as the viewer starts.
proc ::frameview::forgetSpots {} {
    variable spots
    if {$spots(list) ne ""} {
	rename $spots(list) {}
    }
    array set spots {file {} list {} count 0 indexed 0 on 0 neighbours 0}
    enableSpotToggles 0
    drawSpots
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

# ::frameview::spotCircleRadius --
#	The radius in screen pixels of the circle about a spot at display
#	position x, y at scale s (screen pixels per frame pixel): spotRadius,
#	or zoomed in, enough to enclose the whole pixel the centroid lies in
#	with spotMargin to spare, so that the circle is drawn around the
#	spot's pixel rather than inside it.
proc ::frameview::spotCircleRadius {x y s} {
    variable spotRadius
    variable spotMargin
    set dx [expr {max($x - floor($x), floor($x) + 1 - $x)}]
    set dy [expr {max($y - floor($y), floor($y) + 1 - $y)}]
    return [expr {max($spotRadius, hypot($dx, $dy) * $s + $spotMargin)}]
}

# ::frameview::largestSpotRadius --
#	The largest radius spotCircleRadius gives at scale s.
proc ::frameview::largestSpotRadius {s} {
    variable spotRadius
    variable spotMargin
    return [expr {max($spotRadius, sqrt(2) * $s + $spotMargin)}]
}

# ::frameview::drawSpots --
#	Draws the spots shown that lie in or near the view, circles about
#	their centroids at the current zoom: of a fixed screen size, or,
#	zoomed in, around the pixel the centroid lies in.
proc ::frameview::drawSpots {} {
    variable w
    variable spotColours
    set c $w(canvas)
    $c delete spot
    set s [zoomFactor]
    set r [largestSpotRadius $s]
    set left [expr {[$c canvasx 0] - $r}]
    set top [expr {[$c canvasy 0] - $r}]
    set right [expr {$left + [winfo width $c] + 2 * $r}]
    set bottom [expr {$top + [winfo height $c] + 2 * $r}]
    set area [lmap edge [list $left $top $right $bottom] {expr {$edge / $s}}]
    foreach spot [shownSpots $area] {
	lassign $spot x y hkl
	set r [spotCircleRadius $x $y $s]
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
#	x, y of the view, within spotReach screen pixels or inside its
#	circle: its h k l, or "unindexed"; "" when none is that near.
proc ::frameview::spotNear {x y} {
    variable w
    variable spotReach
    set c $w(canvas)
    set s [zoomFactor]
    set x [$c canvasx $x]
    set y [$c canvasy $y]
    set best {}
    set nearest Inf
    set reach [expr {max($spotReach, [largestSpotRadius $s]) / double($s)}]
    set area [list [expr {$x / $s - $reach}] [expr {$y / $s - $reach}] \
	    [expr {$x / $s + $reach}] [expr {$y / $s + $reach}]]
    foreach spot [shownSpots $area] {
	lassign $spot spotX spotY hkl
	set distance [expr {hypot($spotX * $s - $x, $spotY * $s - $y)}]
	set within [expr {max($spotReach, [spotCircleRadius $spotX $spotY $s])}]
	if {$distance <= $within && $distance < $nearest} {
	    set nearest $distance
	    set best [expr {$hkl eq "" ? "unindexed" : [join $hkl]}]
	}
    }
    return $best
}
