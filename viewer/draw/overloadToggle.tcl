# SPDX-License-Identifier: BSD-3-Clause
# overloadToggle.tcl --
#
#	The overloads' marking turned on and off: the O key, the View menu's
#	entry and the tool bar's button. What is overloaded is overloads.tcl's.

# ::frameview::toggleOverloads --
#	Turns the marking on or off (the O key); the view is drawn again.
proc ::frameview::toggleOverloads {} {
    variable overloads
    set overloads(on) [expr {!$overloads(on)}]
    overloadsToggled
}

proc ::frameview::overloadsToggled {} {
    announce overloadsToggled
}

# ::frameview::markOverloads --
#	Turns the marking on (1) or off, as the toggles do.
proc ::frameview::markOverloads {on} {
    variable overloads
    set overloads(on) $on
    overloadsToggled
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
