# SPDX-License-Identifier: BSD-3-Clause
# spotList.tcl --
#
#	A spot list read from its file (readSpotList), and what was skipped
#	in it, told.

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
