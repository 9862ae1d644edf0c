# SPDX-License-Identifier: BSD-3-Clause
# options.tcl --
#
#	The command line's usage and the readers of option values that the
#	viewer's command line, the thumbnail run, following and the socket
#	share.

proc ::frameview::usage {} {
    return "usage: frameview \[--spots SPOT.XDS\] \[--fps N\] \[--two-theta-axis rows+|rows-|columns+|columns-\] \[--stack N \[--stack-mode sum|max\]\] \[FILE...\]\n       frameview --save OUT.png \[--window MIN MAX\] \[--transpose\] \[--shrink N\] \[--overloads\] \[--rings\] \[--colours MAP\] \[--stack N \[--stack-mode sum|max\]\] \[--frame N\] FILE
       frameview --follow DIR \[--poll SECONDS\] \[--spots SPOT.XDS\] \[FILE\]
       frameview --socket \[PORT\] \[--socket-users NAME,...\] \[--follow DIR \[--poll SECONDS\]\] \[FILE\]
       frameview --stats OUT.csv \[--threshold N\] FILE...
       frameview --thumbnails DIR \[--size PIXELS\] \[--window MIN MAX\] \[--colours MAP\] \[-j JOBS\] \[--force\] FILE..."
}

# ::frameview::takeValue --
#	The value that follows option, taken from the list in argumentsVar;
#	an error with the usage, saying what option needs, when there is none.
proc ::frameview::takeValue {argumentsVar option what} {
    upvar 1 $argumentsVar arguments
    if {![llength $arguments]} {
	error "$option needs $what\n[usage]"
    }
    set arguments [lassign $arguments value]
    return $value
}

# ::frameview::parseWindowOption --
#	Takes MIN MAX after --window from arguments into the window of the
#	options dict in optionsVar; returns the arguments left.
proc ::frameview::parseWindowOption {arguments optionsVar} {
    upvar 1 $optionsVar options
    if {[llength $arguments] < 2} {
	error "--window needs MIN and MAX\n[usage]"
    }
    set arguments [lassign $arguments min max]
    set problem [parseWindow $min $max window]
    if {$problem eq ""} {
	set problem [orderProblem {*}$window]
    }
    if {$problem ne ""} {
	error "--window needs $problem"
    }
    dict set options window $window
    return $arguments
}

# ::frameview::colourOption --
#	The map name after --colours, else an error with the usage.
proc ::frameview::colourOption {name} {
    if {[catch {checkColourMap $name} message]} {
	error "--colours: $message\n[usage]"
    }
    return $name
}

# ::frameview::wholeNumber --
#	text as a whole number from 1 to 999999 (leading zeros are not
#	octal), else an error that starts with what needs one.
proc ::frameview::wholeNumber {text what} {
    if {![regexp {^0*([1-9][0-9]{0,5})$} $text -> digits]} {
	error "$what from 1 to 999999, not \"$text\""
    }
    return $digits
}
