# SPDX-License-Identifier: BSD-3-Clause
# status.tcl --
#
#	What the viewer says: the status line's message and fields (as text,
#	which the window shows), and messages on standard error.

namespace eval ::frameview {
    # The status line: fields (the frame on screen's), message (what was
    # done or went wrong, in a place of its own so that it never pushes
    # the fields out of sight), and status, both as one text.
    variable ui
    array set ui {status {} fields {} fieldsShown {} message {}}
}

# ::frameview::printable --
#	text with each control character (a newline, an escape, a C1 control
#	such as \x9b, a bidirectional override) written as a visible escape:
#	\n, \t, \r, \xHH or \uHHHH. Names and lines from files and clients go
#	through it, so that they cannot move the cursor, recolour or retitle
#	a terminal, or break the status line.
proc ::frameview::printable {text} {
    if {![regexp {[[:cntrl:]]} $text]} {
	return $text
    }
    set shown ""
    foreach char [split $text ""] {
	if {![string is control $char]} {
	    append shown $char
	    continue
	}
	scan $char %c code
	switch -- $char {
	    \n {append shown {\n}}
	    \t {append shown {\t}}
	    \r {append shown {\r}}
	    default {
		append shown [format [expr {$code < 0x100 ? {\x%02x} : {\u%04x}}] $code]
	    }
	}
    }
    return $shown
}

# ::frameview::printMessage --
#	Writes text on standard error as frameview's message, its control
#	characters escaped but for its line breaks (a usage follows a wrong
#	command line on lines of its own).
proc ::frameview::printMessage {text} {
    puts stderr "frameview: [join [lmap line [split $text \n] {printable $line}] \n]"
}

# ::frameview::setStatus --
#	Puts text in the status line's message ("" clears it), its control
#	characters escaped; the frame's fields stay.
proc ::frameview::setStatus {text} {
    variable ui
    set ui(message) [printable $text]
    joinStatus
}

# ::frameview::setFields --
#	The status line's fields.
proc ::frameview::setFields {text} {
    variable ui
    set ui(fields) $text
    # On screen a field's words are held together, so that a narrow
    # window wraps the line between fields ("zoom 1:6" stays whole).
    set ui(fieldsShown) [regsub -all {(\S) (?=\S)} $text "\\1\u00a0"]
    joinStatus
}

proc ::frameview::joinStatus {} {
    variable ui
    set ui(status) [join [lsearch -all -inline -not -exact \
	    [list $ui(message) $ui(fields)] {}] "    "]
}

# ::frameview::statusText --
#	What the status line says now: the message, if any, then the fields.
proc ::frameview::statusText {} {
    variable ui
    return $ui(status)
}

# ::frameview::statusMessage, statusFields --
#	The status line's message ("" when there is none); its fields.
proc ::frameview::statusMessage {} {
    variable ui
    return $ui(message)
}

proc ::frameview::statusFields {} {
    variable ui
    return $ui(fields)
}
