# SPDX-License-Identifier: BSD-3-Clause
# spotFiles.tcl --
#
#	A spot list loaded: from the Spots menu's dialog or the command line,
#	then drawn over the frame.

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
