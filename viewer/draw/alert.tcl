# SPDX-License-Identifier: BSD-3-Clause
# alert.tcl --
#
#	An error told in a dialog over the viewer.

# ::frameview::alert --
#	Shows an error in a dialog over the viewer.
proc ::frameview::alert {message} {
    variable alertCommand
    variable top
    set options [list -icon error -title "frameview" -message $message -type ok]
    if {[winfo exists $top]} {
	lappend options -parent $top
    }
    {*}$alertCommand {*}$options
}
