# SPDX-License-Identifier: BSD-3-Clause
# ui.tcl --
#
#	The viewer's window: menus, tool bar, view, side panel, status line,
#	the mouse in the view, and the keys with their list in the Help menu.

namespace eval ::frameview {
    # The keys: sequence, what it does (shown in Help), command. Plain
    # keys are ignored while an entry or slider has the focus.
    variable keys {
	<Control-o> {Ctrl+O} {Open a frame} ::frameview::openDialog
	<Control-s> {Ctrl+S} {Save what the view shows to a PNG} ::frameview::saveViewDialog
	<Control-q> {Ctrl+Q} {Quit} ::frameview::quit
	<Next> {PageDown} {Next frame of the series} {::frameview::stepSeries 1}
	<Prior> {PageUp} {Previous frame of the series (pauses following)} {::frameview::stepSeries -1}
	<Control-g> {Ctrl+G} {Go to a frame number of the series} ::frameview::goToFrameDialog
    }
    variable plainKeys {
	{<Key-f> <Home>} {F, Home} {Fit the frame to the view} ::frameview::zoomFit
	<Key-1> {1} {Actual size (1:1)} ::frameview::zoomOne
	{<Key-plus> <Key-equal> <KP_Add>} {+} {Zoom in} {::frameview::zoomBy 1}
	{<Key-minus> <KP_Subtract>} {-} {Zoom out} {::frameview::zoomBy -1}
	{<Left> <Right> <Up> <Down>} {Arrows} {Pan} {}
	<Key-t> {T} {Transpose} ::frameview::toggleTranspose
	<Key-a> {A} {Automatic window} ::frameview::autoWindow
	<Key-r> {R} {Resolution rings} {::frameview::toggleOverlay rings}
	<Key-i> {I} {Ice rings} {::frameview::toggleOverlay iceRings}
	<Key-o> {O} {Overloaded pixels marked} ::frameview::toggleOverloads
	<Key-c> {C} {Next colour map} ::frameview::cycleColourMap
	<Key-s> {S} {Spots of the loaded spot list} ::frameview::toggleSpots
	<Key-l> {L} {Follow the folder of the frame, or pause} ::frameview::toggleFollowing
	<Key-bracketright> {]} {Stack one more frame of the series} {::frameview::changeStackBy 1}
	<Key-bracketleft> {[} {Stack one frame fewer} {::frameview::changeStackBy -1}
	<Key-m> {M} {Stack by sum or by maximum} ::frameview::toggleStackMode
	<Key-v> {V} {Magnify: the pixel values around the pointer} ::frameview::toggleMagnify
	<Key-p> {P} {Fold the side panel away, or back} ::frameview::toggleSidePanel
	<Key-w> {W} {Sweep: each frame's figures and header breaks, or close} ::frameview::toggleSweepWindow
	<Key-space> {Space} {Play the series, or stop} {::frameview::togglePlaying 1}
	<Shift-Key-space> {Shift+Space} {Play the series backward, or stop} {::frameview::togglePlaying -1}
	<Key-Escape> {Escape} {Close the line profile (also in its window)} ::frameview::closeProfile
    }
    # What the mouse does, for the same list.
    # The first window: as large as this, or as the screen leaves room
    # for beside a desktop's panels and the window's frame.
    variable windowSize {1200 800}
    variable screenMargins {16 72}
    # Narrower than this, the side panel starts folded away: the frame
    # would get too little of the window beside it.
    variable sidePanelWidth 1000
    # side: the side panel is shown beside the view.
    variable panels
    array set panels {side 1}
    variable mouse {
	{Wheel} {Zoom in or out about the pointer}
	{Drag} {Pan}
	{Shift+drag} {Line profile}
	{Shift+wheel, Ctrl+wheel} {Pan sideways, up and down}
	{Drag on the histogram} {Set the window}
    }
}

# ::frameview::buildWindow --
#	Creates the viewer's toplevel with its menus, tool bar, view,
#	histogram, window controls, pointer read-out, header panel and status
#	line, and binds the mouse and keys.
proc ::frameview::buildWindow {} {
    variable top
    variable w
    variable panels
    variable viewPhoto

    catch {image delete $viewPhoto}
    image create photo $viewPhoto
    # Named and classed frameview before any frame, for the window
    # manager and the option database.
    toplevel $top -class frameview
    wm title $top frameview
    lassign [firstWindowSize [winfo screenwidth $top] [winfo screenheight $top] \
	    [expr {[font metrics TkMenuFont -linespace] + 14}]] width height
    wm geometry $top ${width}x$height
    wm minsize $top [expr {min(640, $width)}] [expr {min(480, $height)}]
    wm protocol $top WM_DELETE_WINDOW ::frameview::quit

    buildMenus
    buildToolbar

    set pane [ttk::panedwindow $top.pane -orient horizontal]
    set w(pane) $pane
    set view [ttk::frame $pane.view]
    set w(canvas) [canvas $view.c -background #808080 -highlightthickness 0 \
	    -xscrollincrement 1 -yscrollincrement 1 \
	    -xscrollcommand [list ::frameview::scrolled $view.x] \
	    -yscrollcommand [list ::frameview::scrolled $view.y]]
    ttk::scrollbar $view.x -orient horizontal -command [list $w(canvas) xview]
    ttk::scrollbar $view.y -orient vertical -command [list $w(canvas) yview]
    $w(canvas) create image 0 0 -anchor nw -image $viewPhoto -tags view
    grid $w(canvas) $view.y -sticky nsew
    grid $view.x -sticky ew
    grid rowconfigure $view 0 -weight 1
    grid columnconfigure $view 0 -weight 1

    set side [ttk::frame $pane.side -padding 6]
    set w(side) $side
    pack [buildHistogramPanel $side] -side top
    pack [buildWindowControls $side] -side top -fill x -pady {6 0}
    pack [buildPointerPanel $side] -side top -fill x -pady {6 0}
    pack [buildHeaderPanel $side] -side top -fill both -expand 1 -pady {6 0}
    $pane add $view -weight 1
    variable sidePanelWidth
    set panels(side) [expr {$width >= $sidePanelWidth}]
    sidePanelToggled

    # The frame's fields and the message on lines of their own: a long
    # message cannot push the fields out of sight.
    ttk::frame $top.status
    ttk::label $top.status.fields -textvariable ::frameview::ui(fieldsShown) -anchor w \
	    -relief sunken -padding {4 1}
    ttk::label $top.status.message -textvariable ::frameview::ui(message) -anchor w \
	    -relief sunken -padding {4 1}
    pack $top.status.fields $top.status.message -side top -fill x
    # In a narrow window the lines wrap rather than lose their ends.
    bind $top.status <Configure> {
	foreach line {fields message} {
	    %W.$line configure -wraplength [expr {max(100, %w - 10)}]
	}
    }
    pack $top.tools -side top -fill x
    pack $top.status -side bottom -fill x
    pack $pane -side top -fill both -expand 1

    bindMouse $w(canvas)
    bindKeys
    # What lies over the frame, and the read-out of the pixel under a
    # pointer that stays, follow each redraw of the view; the profile's
    # line goes below the rings.
    whenRedrawn ::frameview::showPointer ::frameview::drawProfileLine \
	    ::frameview::drawOverlays ::frameview::drawSpots
    updateStatus
}

# ::frameview::firstWindowSize --
#	{width height} of the viewer's first window on a screen of the given
#	size: windowSize, or less where the screen, less its margins and the
#	menu bar's height, has no room for it.
proc ::frameview::firstWindowSize {screenWidth screenHeight menuHeight} {
    variable windowSize
    variable screenMargins
    lassign $windowSize width height
    lassign $screenMargins marginX marginY
    return [list [expr {max(200, min($width, $screenWidth - $marginX))}] \
	    [expr {max(150, min($height, $screenHeight - $marginY - $menuHeight))}]]
}

# ::frameview::toggleSidePanel --
#	Key P: folds the side panel away, so that the frame has the whole
#	width, or brings it back.
proc ::frameview::toggleSidePanel {} {
    variable panels
    set panels(side) [expr {!$panels(side)}]
    sidePanelToggled
}

# ::frameview::sidePanelToggled --
#	panels(side) was set (by the menu's check button, or
#	toggleSidePanel): the panel is shown beside the view, or not.
proc ::frameview::sidePanelToggled {} {
    variable panels
    variable w
    set shown [expr {$w(side) in [$w(pane) panes]}]
    if {$panels(side) && !$shown} {
	$w(pane) add $w(side) -weight 0
    } elseif {!$panels(side) && $shown} {
	$w(pane) forget $w(side)
    }
}

# ::frameview::bindMouse --
#	Drag pans, Shift+drag draws a profile, the wheel zooms about the
#	pointer (with Shift or Control it pans).
proc ::frameview::bindMouse {c} {
    # A click also takes the keyboard back from the window entries.
    bind $c <ButtonPress-1> {focus %W; %W scan mark %x %y}
    bind $c <B1-Motion> {::frameview::dragMoved %W %x %y}
    bind $c <Shift-ButtonPress-1> {focus %W; ::frameview::profileStart %x %y}
    bind $c <Shift-B1-Motion> {::frameview::profileDrag %x %y; ::frameview::pointerMoved %x %y}
    bind $c <ButtonRelease-1> {::frameview::profileEnd %x %y}
    bind $c <Motion> {::frameview::pointerMoved %x %y}
    bind $c <Leave> ::frameview::pointerLeft
    bind $c <Configure> ::frameview::viewResized
    bind $c <Button-4> {::frameview::zoomBy 1 %x %y}
    bind $c <Button-5> {::frameview::zoomBy -1 %x %y}
    bind $c <MouseWheel> {::frameview::zoomBy [expr {%D > 0 ? 1 : -1}] %x %y}
    bind $c <Shift-Button-4> {%W xview scroll -40 units}
    bind $c <Shift-Button-5> {%W xview scroll 40 units}
    bind $c <Control-Button-4> {%W yview scroll -40 units}
    bind $c <Control-Button-5> {%W yview scroll 40 units}
}

# ::frameview::dragMoved --
#	A drag without Shift pans, unless it began as a profile (Shift let go
#	on the way).
proc ::frameview::dragMoved {c x y} {
    if {[profileDragging]} {
	profileDrag $x $y
    } else {
	$c scan dragto $x $y 1
    }
    pointerMoved $x $y
}

proc ::frameview::buildMenus {} {
    variable top
    variable w
    set m [menu $top.menu -tearoff 0]
    $top configure -menu $m
    $m add cascade -label File -underline 0 -menu [menu $m.file -tearoff 0]
    $m.file add command -label "Open..." -accelerator Ctrl+O \
	    -command ::frameview::openDialog
    $m.file add command -label "Load spots..." -command ::frameview::loadSpotsDialog
    $m.file add command -label "Save view..." -accelerator Ctrl+S \
	    -command ::frameview::saveViewDialog
    $m.file add command -label "Save frame..." -command ::frameview::saveFrameDialog
    $m.file add separator
    $m.file add command -label Quit -accelerator Ctrl+Q -command ::frameview::quit
    set w(viewMenu) [menu $m.view -tearoff 0]
    $m add cascade -label View -underline 0 -menu $m.view
    $m.view add command -label "Fit to window" -accelerator F \
	    -command ::frameview::zoomFit
    $m.view add command -label "Actual size (1:1)" -accelerator 1 \
	    -command ::frameview::zoomOne
    $m.view add command -label "Zoom in" -accelerator + \
	    -command {::frameview::zoomBy 1}
    $m.view add command -label "Zoom out" -accelerator - \
	    -command {::frameview::zoomBy -1}
    $m.view add separator
    $m.view add checkbutton -label Transpose -accelerator T \
	    -variable ::frameview::display(transposed) \
	    -command ::frameview::transposeChanged
    $m.view add command -label "Automatic window" -accelerator A \
	    -command ::frameview::autoWindow
    $m.view add separator
    addOverlayEntries $m.view
    addOverloadEntry $m.view
    $m.view add separator
    addColourEntries $m.view
    addSpotEntries $m.view
    $m.view add separator
    $m.view add checkbutton -label Magnify -accelerator V \
	    -variable ::frameview::magnify(on) -command ::frameview::magnifyToggled
    $m.view add checkbutton -label "Side panel" -accelerator P \
	    -variable ::frameview::panels(side) -command ::frameview::sidePanelToggled
    $m.view add separator
    addStackEntries $m.view
    $m.view add separator
    $m.view add command -label "Sweep..." -accelerator W \
	    -command ::frameview::toggleSweepWindow
    $m.view add cascade -label "Play rate" -menu [menu $m.view.rate -tearoff 0]
    foreach fps $::frameview::playRates {
	$m.view.rate add radiobutton -label "$fps frames a second" \
		-variable ::frameview::play(fps) -value $fps
    }
    $m add cascade -label Frame -underline 1 -menu [menu $m.frame -tearoff 0]
    $m.frame add command -label "Next frame" -accelerator PgDn \
	    -command {::frameview::stepSeries 1}
    $m.frame add command -label "Previous frame" -accelerator PgUp \
	    -command {::frameview::stepSeries -1}
    $m.frame add command -label "Play" -accelerator Space \
	    -command {::frameview::togglePlaying 1}
    $m.frame add command -label "Play backward" -accelerator Shift+Space \
	    -command {::frameview::togglePlaying -1}
    $m.frame add command -label "Go to frame..." -accelerator Ctrl+G \
	    -command ::frameview::goToFrameDialog
    $m.frame add checkbutton -label "Follow the folder" -accelerator L \
	    -variable ::frameview::follow(on) -command ::frameview::followToggled
    $m add cascade -label Help -underline 0 -menu [menu $m.help -tearoff 0]
    $m.help add command -label "Keys and mouse" -command ::frameview::showKeys
}

proc ::frameview::buildToolbar {} {
    variable top
    variable w
    set t [ttk::frame $top.tools -padding {4 2}]
    set w(tools) $t
    # The theme's buttons are at least nine characters wide: "Fit" and
    # "1:1" as wide as "Save view..." push the last controls onto a row of
    # their own. A few characters keep short labels easy to hit.
    ttk::style configure Tools.TButton -width -4 -padding {6 3}
    foreach {name text command} {
	open Open... ::frameview::openDialog
	save {Save view...} ::frameview::saveViewDialog
	previous {< Previous} {::frameview::stepSeries -1}
	next {Next >} {::frameview::stepSeries 1}
	fit Fit ::frameview::zoomFit
	one 1:1 ::frameview::zoomOne
	in {Zoom in} {::frameview::zoomBy 1}
	out {Zoom out} {::frameview::zoomBy -1}
	transpose Transpose ::frameview::toggleTranspose
	auto Auto ::frameview::autoWindow
    } {
	ttk::button $t.$name -text $text -command $command -takefocus 0 \
		-style Tools.TButton
	pack $t.$name -side left -padx 1
    }
    addOverlayButtons $t
    addOverloadButton $t
    addSpotButton $t
    addStackControls $t
    ttk::checkbutton $t.follow -text Follow -takefocus 0 \
	    -variable ::frameview::follow(on) -command ::frameview::followToggled
    pack $t.follow -side left -padx 1
    # Controls that do not fit on one line go on the next, so that every
    # one can be reached in a small window.
    bind $t <Configure> [list ::frameview::flowToolbar $t]
}

# ::frameview::flowToolbar --
#	Lays the tool bar's controls out in rows as wide as the tool bar, in
#	the order they were made (whether packed here or by another file).
proc ::frameview::flowToolbar {t} {
    variable w
    set width [winfo width $t]
    if {$width <= 1} {
	return
    }
    # In the order they were packed at first (raising them into their
    # rows changes the order of winfo children); any packed later after.
    if {![info exists w(toolsOrder)] || [lindex $w(toolsOrder) 0] ni [winfo children $t]} {
	set w(toolsOrder) {}
    }
    foreach control [pack slaves $t] {
	if {![string match $t.row* $control] && $control ni $w(toolsOrder)} {
	    lappend w(toolsOrder) $control
	}
    }
    set controls [lmap control $w(toolsOrder) {
	if {![winfo exists $control]} continue
	set control
    }]
    set room [expr {$width - 2 * 4}]
    set widths [lmap control $controls {expr {[winfo reqwidth $control] + 2}}]
    set rows [toolbarRows $widths $room]
    set layout [list $width $controls $rows]
    if {[info exists w(toolsLayout)] && $w(toolsLayout) eq $layout} {
	return
    }
    set w(toolsLayout) $layout
    foreach control $controls {
	pack forget $control
    }
    foreach frame [winfo children $t] {
	if {[string match $t.row* $frame]} {
	    destroy $frame
	}
    }
    set row 0
    foreach members $rows {
	set frame [ttk::frame $t.row$row]
	incr row
	pack $frame -side top -fill x
	foreach index $members {
	    set control [lindex $controls $index]
	    # The row frame is made after the control: the control must
	    # stay above it to be seen.
	    raise $control $frame
	    pack $control -in $frame -side left -padx 1
	}
    }
}

# ::frameview::toolbarRows --
#	The tool bar's controls, of the given widths, in rows no wider than
#	room: a list of rows, each the indices of its controls in order. As
#	few rows as the controls fit in and, when they need more than one,
#	rows of even widths, so that no row is left with a control or two
#	alone (a control wider than room has a row of its own).
proc ::frameview::toolbarRows {widths room} {
    set rows [fillRows $widths $room]
    if {[llength $rows] < 2} {
	return $rows
    }
    # The narrowest limit that still needs no more rows: each row then
    # takes about an even share.
    set total [tcl::mathop::+ {*}$widths]
    set low [expr {max([tcl::mathfunc::max {*}$widths], $total / [llength $rows])}]
    set high $room
    while {$low < $high} {
	set middle [expr {($low + $high) / 2}]
	if {[llength [fillRows $widths $middle]] <= [llength $rows]} {
	    set high $middle
	} else {
	    set low [expr {$middle + 1}]
	}
    }
    return [fillRows $widths $high]
}

# ::frameview::fillRows --
#	Controls of the given widths put in rows in order, each row filled
#	up to limit before the next one starts.
proc ::frameview::fillRows {widths limit} {
    set rows {}
    set row {}
    set used 0
    set index 0
    foreach width $widths {
	if {[llength $row] && $used + $width > $limit} {
	    lappend rows $row
	    set row {}
	    set used 0
	}
	lappend row $index
	incr used $width
	incr index
    }
    if {[llength $row]} {
	lappend rows $row
    }
    return $rows
}

# ::frameview::bindKeys --
#	The keys of the tables above, on the viewer's window.
proc ::frameview::bindKeys {} {
    variable top
    variable keys
    variable plainKeys
    foreach {sequences name description command} $keys {
	foreach sequence $sequences {
	    bind $top $sequence $command
	}
    }
    foreach {sequences name description command} $plainKeys {
	foreach sequence $sequences {
	    bind $top $sequence [list ::frameview::plainKey %W $command]
	}
    }
    # The arrows pan by an eighth of the view.
    foreach {sequence dx dy} {<Left> -1 0 <Right> 1 0 <Up> 0 -1 <Down> 0 1} {
	bind $top $sequence [list ::frameview::plainKey %W \
		[list ::frameview::pan [expr {$dx / 8.0}] [expr {$dy / 8.0}]]]
    }
}

proc ::frameview::plainKey {widget command} {
    if {[winfo class $widget] in {TEntry Entry TSpinbox Spinbox TScale Scale Treeview} || $command eq ""} {
	return
    }
    {*}$command
}

# ::frameview::keyList --
#	The keys and mouse actions as lines of text, for Help.
proc ::frameview::keyList {} {
    variable keys
    variable plainKeys
    variable mouse
    set lines {}
    foreach {sequences name description command} [concat $plainKeys $keys] {
	lappend lines [format "%-26s %s" $name $description]
    }
    lappend lines ""
    foreach {name description} $mouse {
	lappend lines [format "%-26s %s" $name $description]
    }
    return [join $lines \n]
}

# ::frameview::showKeys --
#	A window with the list of keys and mouse actions, no higher than the
#	screen leaves room for; it scrolls.
proc ::frameview::showKeys {} {
    variable top
    variable screenMargins
    set k $top.keys
    if {[winfo exists $k]} {
	raise $k
	return
    }
    toplevel $k
    wm title $k "Keys - frameview"
    set text [keyList]
    set lines [llength [split $text \n]]
    set room [expr {([winfo screenheight $k] - [lindex $screenMargins 1] - 60)
	    / [font metrics TkFixedFont -linespace]}]
    set columns [tcl::mathfunc::max {*}[lmap line [split $text \n] {string length $line}]]
    ttk::frame $k.keys
    text $k.list -font TkFixedFont -wrap none -borderwidth 0 -highlightthickness 0 \
	    -padx 10 -pady 10 -width $columns -height [expr {max(5, min($lines, $room))}] \
	    -background [ttk::style lookup TFrame -background] \
	    -yscrollcommand [list $k.y set]
    $k.list insert end $text
    $k.list configure -state disabled
    ttk::scrollbar $k.y -orient vertical -command [list $k.list yview]
    ttk::button $k.close -text Close -command [list destroy $k]
    pack $k.close -side bottom -pady {0 8}
    pack $k.y -side right -fill y
    pack $k.list -side top -fill both -expand 1
    bind $k <Key-Escape> [list destroy $k]
}
