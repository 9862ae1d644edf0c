# SPDX-License-Identifier: BSD-3-Clause
# overloads.tcl --
#
#	Overloaded pixels, those at or above the frame's saturation level,
#	painted in one signal colour over the view at every zoom (zoomed out,
#	the block that holds one), and counted in the status line. The pixels
#	come from the file through the native findOverloads, in one pass; the
#	overloads of the frame on screen, and its saturation level, are this
#	file's: other files ask overloadText and shownSaturation.

namespace eval ::frameview {
    # on: the toggle; saturation: the frame's saturation level; count:
    # the frame's overloaded pixels ("" when they could not be read);
    # pixels: findOverloads's byte array of the first of them, column row
    # pairs; problem: why they could not be read.
    variable overloads
    array set overloads {on 1 saturation 65535 count {} pixels {} problem {}}
    # Pure red: none of the grey image's levels, and clear on white and black.
    variable overloadColour #ff0000
    # findOverloads lists at most this many.
    variable overloadLimit 100000
}

# ::frameview::readOverloads --
#	The overloaded pixels of the frame at path (as the viewer shows it:
#	its copy when compressed), laid out as layout ({headerBytes width
#	height bigEndian}), at saturation: findOverloads's {count pixels}.
proc ::frameview::readOverloads {path layout saturation} {
    frameIntensities findOverloads $path {*}$layout $saturation
}

# ::frameview::shownSaturation --
#	The saturation level of the frame on screen (saturationLevel's).
proc ::frameview::shownSaturation {} {
    variable overloads
    return $overloads(saturation)
}

# ::frameview::overloadsChanged --
#	A new frame is on screen: its saturation level, and its overloads at
#	that level. A frame whose pixels cannot be read again (it changed
#	since) has none shown, and the status line says why.
proc ::frameview::overloadsChanged {} {
    variable overloads
    set overloads(saturation) [saturationLevel [shownLayout]]
    if {[catch {readOverloads [shownFile] [frameLayout] $overloads(saturation)} result]} {
	set overloads(count) {}
	set overloads(pixels) {}
	set overloads(problem) $result
	return
    }
    lassign $result overloads(count) overloads(pixels)
    set overloads(problem) {}
}

# ::frameview::overloadText --
#	The status line's word on the overloads of the frame on screen.
proc ::frameview::overloadText {} {
    variable overloads
    variable overloadLimit
    if {$overloads(count) eq ""} {
	return [expr {$overloads(problem) eq "" ? "" : "overloads unknown: $overloads(problem)"}]
    }
    set text "$overloads(count) overloaded"
    if {$overloads(count) > $overloadLimit} {
	append text " (the first $overloadLimit marked)"
    } elseif {!$overloads(on)} {
	append text " (not marked)"
    }
    return $text
}

# ::frameview::markOverloads --
#	Paints the overloads into the view photo as just redrawn, when they
#	are on.
proc ::frameview::markOverloads {} {
    variable overloads
    variable overloadColour
    variable viewPhoto
    if {!$overloads(on) || $overloads(pixels) eq "" || [shownFile] eq ""} {
	return
    }
    lassign [drawnRegion] x y
    if {$x eq ""} {
	return
    }
    markPixels $viewPhoto $overloads(pixels) [isTransposed] {*}[currentZoom] \
	    $x $y $overloadColour
}

# ::frameview::markPhotoOverloads --
#	Headless use: paints the overloads of the frame at path (read into
#	photo as layout says, transposed or not, then shrunk by shrink) into
#	photo.
proc ::frameview::markPhotoOverloads {photo path layout transposed shrink} {
    variable overloadColour
    lassign [readOverloads $path [lmap key {headerBytes width height bigEndian} {
	dict get $layout $key
    }] [saturationLevel $layout]] count pixels
    markPixels $photo $pixels $transposed 1 $shrink 0 0 $overloadColour
    return $count
}

# ::frameview::toggleOverloads --
#	Turns the marking on or off (the O key); the view is drawn again.
proc ::frameview::toggleOverloads {} {
    variable overloads
    set overloads(on) [expr {!$overloads(on)}]
    overloadsToggled
}

proc ::frameview::overloadsToggled {} {
    scheduleRedraw
    updateStatus
}

# ::frameview::addOverloadEntry, addOverloadButton --
#	The toggle in the View menu, and in the tool bar.
proc ::frameview::addOverloadEntry {menu} {
    $menu add checkbutton -label "Overloads" -accelerator O \
	    -variable ::frameview::overloads(on) -command ::frameview::overloadsToggled
}
proc ::frameview::addOverloadButton {toolbar} {
    ttk::checkbutton $toolbar.overloads -text Overloads -takefocus 0 \
	    -variable ::frameview::overloads(on) -command ::frameview::overloadsToggled
    pack $toolbar.overloads -side left -padx 1
}
