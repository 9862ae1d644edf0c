# SPDX-License-Identifier: BSD-3-Clause
# shown.tcl --
#
#	The frame on screen: which file it is, its layout as stored and its
#	header, and its read into the frame store's key shown. show.tcl puts
#	a frame on screen; every other part asks these.

namespace eval ::frameview {
    # The frame on screen: file (its absolute path), index (which of the
    # file's frames, from 0) and frames (how many it holds), lines and header (its
    # header's lines and their pairs), layout (as its reader gave it),
    # headerBytes, width and height (as stored), saturation (the store's
    # level), histogram (frameRead's 512 bins), loadMs (how long its read
    # took); reloadPending: a new window waits for the viewer to be idle.
    variable frame
    array set frame {
	file {} index 0 frames 1 lines {} header {} layout {} headerBytes 0 width 0 height 0
	bigEndian 0 saturation 65535 extraBytes 0
	histogram {} loadMs 0 reloadPending 0
    }
}

# ::frameview::shownFile --
#	The file on screen, as an absolute path; "" before the first frame.
proc ::frameview::shownFile {} {
    variable frame
    return $frame(file)
}

# ::frameview::shownFrameIndex, shownFrameCount --
#	Which of its file's frames is on screen (from 0), and how many the
#	file holds (an Eiger master many, other files one).
proc ::frameview::shownFrameIndex {} {
    variable frame
    return $frame(index)
}

proc ::frameview::shownFrameCount {} {
    variable frame
    return $frame(frames)
}

# ::frameview::frameLayout --
#	{headerBytes width height bigEndian} of the frame on screen, as
#	stored.
proc ::frameview::frameLayout {} {
    variable frame
    return [list $frame(headerBytes) $frame(width) $frame(height) $frame(bigEndian)]
}

# ::frameview::shownLayout --
#	The layout of the frame on screen as its reader gave it: the store's
#	info less the header's lines and the histogram.
proc ::frameview::shownLayout {} {
    variable frame
    return $frame(layout)
}

# ::frameview::shownHeader --
#	The header of the frame on screen, as its key value list.
proc ::frameview::shownHeader {} {
    variable frame
    return $frame(header)
}

# ::frameview::shownHistogram --
#	The 512 bins of frameRead's histogram of the frame on screen.
proc ::frameview::shownHistogram {} {
    variable frame
    return $frame(histogram)
}

# ::frameview::headerPanelPairs --
#	What the header panel lists for a frame of the store's info and
#	header lines, as key value pairs: an ADSC header's KEY=VALUE; lines;
#	a CBF's "# Key value" lines (the key its first word); for a file with
#	no text header (an Eiger master), what its reader found: the format,
#	the frames, the counts' type and overload level, the geometry.
proc ::frameview::headerPanelPairs {info lines} {
    switch -- [dict get $info format] {
	ADSC {
	    return [headerPairs $lines]
	}
	CBF {
	    set pairs {}
	    foreach line $lines {
		if {[regexp {^#[ \t]*([^#\s]\S*)\s*(.*?)\s*$} $line -> key value]} {
		    # "# Tau = 0 s": the value without its "=".
		    regsub {^[=:]\s*} $value {} value
		    lappend pairs [string trimright $key :] $value
		}
	    }
	    return $pairs
	}
    }
    set pairs [list format [dict get $info format] frames [dict get $info frames] \
	    pixels [dict get $info pixelType] saturation [dict get $info saturation] \
	    masked [expr {[dict get $info masked] ? "yes" : "no"}]]
    dict for {key value} [dict get $info geometry] {
	lappend pairs $key [format %.6g $value]
    }
    return $pairs
}

# ::frameview::isMaskedValue --
#	Whether a value the store gives for a pixel (store intensities,
#	store pixels) is a masked pixel's, {masked REASON}, rather than a
#	count.
proc ::frameview::isMaskedValue {value} {
    expr {[lindex $value 0] eq "masked"}
}

# ::frameview::pixelValueText --
#	A pixel's value as the read-out and the profile's CSV say it: the
#	count, or "masked (gap)" with the mask's reason.
proc ::frameview::pixelValueText {value} {
    if {[isMaskedValue $value]} {
	return "masked ([lindex $value 1])"
    }
    return $value
}

# ::frameview::forgetShownFrame --
#	No frame on screen, as the viewer starts (the store keeps its key
#	shown until the next read replaces it).
proc ::frameview::forgetShownFrame {} {
    variable frame
    set frame(file) {}
}

# ::frameview::storeShown --
#	Reads frame index of the file at path (absolute) into the store's key shown: the
#	stack from path on (stack.tcl) when there is one, else the frame read
#	ahead when it is that file unchanged, else the file itself. Returns
#	the store's info of it; on an error the key keeps the frame it had.
proc ::frameview::storeShown {path {index 0}} {
    announce frameReading
    if {[stackShown $path $index]} {
	return [::frameview::store info shown]
    }
    if {[takeReadAhead $path $index]} {
	set info [::frameview::store info shown]
    } else {
	set info [::frameview::store load shown $path $index]
    }
    forgetShownStack
    return $info
}
