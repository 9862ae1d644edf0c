# SPDX-License-Identifier: BSD-3-Clause
# stackControls.tcl --
#
#	The stack's setting as the user and the clients change it: the tool
#	bar's spin box and mode, the keys, the menu, and the frame on screen
#	stacked again. The stack itself is in stack.tcl.

# ::frameview::setStack --
#	Stacks depth frames by mode (sum or max) from now on, and makes the
#	frame on screen the new stack once the viewer is idle. A bad depth
#	or mode is an error that changes nothing.
proc ::frameview::setStack {depth {mode {}}} {
    variable stack
    variable stackModes
    if {$mode eq ""} {
	set mode $stack(mode)
    }
    set problem [stackDepthProblem $depth]
    if {$problem ne ""} {
	error "a stack needs $problem"
    }
    if {$mode ni $stackModes} {
	error "a stack is by sum or max, not \"$mode\""
    }
    set depth [scan [string trim $depth] %d]
    set stack(depthText) $depth
    set stack(modeChoice) $mode
    if {$depth == $stack(depth) && $mode eq $stack(mode)} {
	return
    }
    if {!$stack(pending)} {
	set stack(undo) [list $stack(depth) $stack(mode)]
    }
    set stack(depth) $depth
    set stack(mode) $mode
    restack
}

# ::frameview::resetStack --
#	No stack, by sum, as the viewer starts, and nothing waiting to be
#	stacked again.
proc ::frameview::resetStack {} {
    variable stack
    array set stack {depth 1 mode sum depthText 1 modeChoice sum pending 0}
    forgetShownStack
}

# ::frameview::restack --
#	The frame on screen read again with the stack's new setting, once for
#	any number of changes made before the viewer is idle (a spin box held
#	down), with the window the user chose or the automatic one.
proc ::frameview::restack {} {
    variable stack
    if {[shownFile] eq "" || $stack(pending)} {
	return
    }
    set stack(pending) 1
    after idle ::frameview::restackNow
}

proc ::frameview::restackNow {} {
    variable stack
    if {!$stack(pending)} {
	return
    }
    set stack(pending) 0
    set file [shownFile]
    if {$file eq ""} {
	return
    }
    # The note of the stack before goes; loadFrame gives the new one.
    setStatus {}
    if {![showFrame $file [windowChoice]]} {
	# The frame on screen is the stack before: the setting says so again.
	lassign $stack(undo) stack(depth) stack(mode)
	set stack(depthText) $stack(depth)
	set stack(modeChoice) $stack(mode)
    }
}

# ::frameview::changeStackBy --
#	The ] and [ keys: one frame more or fewer in the stack, within 1 and
#	the limit.
proc ::frameview::changeStackBy {step} {
    variable stack
    variable stackLimit
    set depth [expr {min($stackLimit, max(1, $stack(depth) + $step))}]
    if {$depth == $stack(depth)} {
	bell
	return
    }
    setStack $depth
}

# ::frameview::toggleStackMode --
#	The M key: sum or maximum.
proc ::frameview::toggleStackMode {} {
    variable stack
    setStack $stack(depth) [expr {$stack(mode) eq "sum" ? "max" : "sum"}]
}

# ::frameview::stackTyped --
#	The spin box's text, typed or spun, taken as the depth; a bad one is
#	said in the status line and the spin box shows the depth again.
proc ::frameview::stackTyped {} {
    variable stack
    if {[catch {setStack $stack(depthText)} message]} {
	bell
	setStatus $message
	set stack(depthText) $stack(depth)
    }
}

proc ::frameview::stackModeChosen {} {
    variable stack
    setStack $stack(depth) $stack(modeChoice)
}

# ::frameview::addStackControls --
#	The tool bar's stack: a spin box of the frames stacked and the choice
#	of sum or maximum, in one frame so that a row never parts them.
proc ::frameview::addStackControls {t} {
    variable stackLimit
    set s [ttk::frame $t.stack]
    ttk::label $s.label -text Stack
    ttk::spinbox $s.depth -from 1 -to $stackLimit -increment 1 -width 4 \
	    -textvariable ::frameview::stack(depthText) \
	    -command ::frameview::stackTyped
    ttk::combobox $s.mode -values {sum max} -state readonly -width 4 \
	    -textvariable ::frameview::stack(modeChoice) -takefocus 0
    foreach sequence {<Return> <KP_Enter> <FocusOut>} {
	bind $s.depth $sequence ::frameview::stackTyped
    }
    bind $s.mode <<ComboboxSelected>> ::frameview::stackModeChosen
    pack $s.label $s.depth $s.mode -side left -padx 1
    pack $s -side left -padx 1
}

# ::frameview::addStackEntries --
#	The View menu's stack entries.
proc ::frameview::addStackEntries {menu} {
    $menu add command -label "Stack one more frame" -accelerator \] \
	    -command {::frameview::changeStackBy 1}
    $menu add command -label "Stack one frame fewer" -accelerator \[ \
	    -command {::frameview::changeStackBy -1}
    $menu add radiobutton -label "Stack by sum" -accelerator M \
	    -variable ::frameview::stack(modeChoice) -value sum \
	    -command ::frameview::stackModeChosen
    $menu add radiobutton -label "Stack by maximum" -accelerator M \
	    -variable ::frameview::stack(modeChoice) -value max \
	    -command ::frameview::stackModeChosen
}
