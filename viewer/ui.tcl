# ui.tcl --
#
#	The viewer's window: menus, tool bar, view, side panel, status line
#	and keys.

# ::frameview::buildWindow --
#	Creates the viewer's toplevel with its menus, tool bar, view,
#	histogram, window controls, pointer read-out, header panel and status
#	line, and binds the keys.
proc ::frameview::buildWindow {} {
    variable top
    variable w
    variable photo
    variable viewPhoto
    variable ui

    catch {image delete $photo $viewPhoto}
    image create photo $photo
    image create photo $viewPhoto
    toplevel $top
    wm geometry $top 1200x800
    wm minsize $top 640 480
    wm protocol $top WM_DELETE_WINDOW ::frameview::quit

    buildMenus
    buildToolbar

    set pane [ttk::panedwindow $top.pane -orient horizontal]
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
    buildSidePanel $side
    $pane add $view -weight 1
    $pane add $side -weight 0

    ttk::label $top.status -textvariable ::frameview::ui(status) -anchor w \
	    -relief sunken -padding {4 1}
    pack $top.tools -side top -fill x
    pack $top.status -side bottom -fill x
    pack $pane -side top -fill both -expand 1

    # A click also takes the keyboard back from the window entries.
    bind $w(canvas) <ButtonPress-1> {focus %W; %W scan mark %x %y}
    bind $w(canvas) <B1-Motion> {%W scan dragto %x %y 1; ::frameview::pointerMoved %x %y}
    bind $w(canvas) <Motion> {::frameview::pointerMoved %x %y}
    bind $w(canvas) <Leave> ::frameview::pointerLeft
    bind $w(canvas) <Configure> ::frameview::viewResized
    # The wheel scrolls (with Shift sideways) and, with Control, zooms.
    bind $w(canvas) <Button-4> {%W yview scroll -40 units}
    bind $w(canvas) <Button-5> {%W yview scroll 40 units}
    bind $w(canvas) <Shift-Button-4> {%W xview scroll -40 units}
    bind $w(canvas) <Shift-Button-5> {%W xview scroll 40 units}
    bind $w(canvas) <Control-Button-4> {::frameview::zoomBy 1}
    bind $w(canvas) <Control-Button-5> {::frameview::zoomBy -1}
    bindKeys
    setStatus "no frame"
}

proc ::frameview::viewResized {} {
    variable state
    if {$state(fit) && $state(file) ne ""} {
	setZoom [fitZoom]
    } else {
	layoutView
    }
}

proc ::frameview::buildMenus {} {
    variable top
    set m [menu $top.menu -tearoff 0]
    $top configure -menu $m
    $m add cascade -label File -underline 0 -menu [menu $m.file -tearoff 0]
    $m.file add command -label "Open..." -accelerator Ctrl+O \
	    -command ::frameview::openDialog
    $m.file add command -label "Save view as PNG..." -accelerator Ctrl+S \
	    -command ::frameview::saveDialog
    $m.file add separator
    $m.file add command -label Quit -accelerator Ctrl+Q -command ::frameview::quit
    $m add cascade -label View -underline 0 -menu [menu $m.view -tearoff 0]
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
	    -variable ::frameview::state(transposed) \
	    -command ::frameview::transposeChanged
    $m.view add command -label "Automatic window" -accelerator A \
	    -command ::frameview::autoWindow
    $m add cascade -label Frame -underline 1 -menu [menu $m.frame -tearoff 0]
    $m.frame add command -label "Next frame" -accelerator PgDn \
	    -command {::frameview::stepSeries 1}
    $m.frame add command -label "Previous frame" -accelerator PgUp \
	    -command {::frameview::stepSeries -1}
    $m.frame add checkbutton -label "Follow the folder" -accelerator L \
	    -variable ::frameview::follow(on) -command ::frameview::followToggled
}

proc ::frameview::buildToolbar {} {
    variable top
    set t [ttk::frame $top.tools -padding {4 2}]
    foreach {name text command} {
	open Open... ::frameview::openDialog
	save {Save PNG...} ::frameview::saveDialog
	previous {< Previous} {::frameview::stepSeries -1}
	next {Next >} {::frameview::stepSeries 1}
	fit Fit ::frameview::zoomFit
	one 1:1 ::frameview::zoomOne
	in {Zoom in} {::frameview::zoomBy 1}
	out {Zoom out} {::frameview::zoomBy -1}
	transpose Transpose ::frameview::toggleTranspose
	auto Auto ::frameview::autoWindow
    } {
	ttk::button $t.$name -text $text -command $command -takefocus 0
	pack $t.$name -side left -padx 1
    }
    ttk::checkbutton $t.follow -text Follow -style Toolbutton -takefocus 0 \
	    -variable ::frameview::follow(on) -command ::frameview::followToggled
    pack $t.follow -side left -padx 1
}

proc ::frameview::buildSidePanel {side} {
    variable w
    set w(histogram) [canvas $side.histogram -width 380 -height 200 \
	    -background white -highlightthickness 0]
    bind $w(histogram) <ButtonPress-1> {::frameview::histogramPress %x}
    bind $w(histogram) <B1-Motion> {::frameview::histogramDrag %x}
    bind $w(histogram) <ButtonRelease-1> {::frameview::histogramRelease %x}

    set controls [ttk::labelframe $side.window -text "Window" -padding 4]
    foreach which {min max} label {Min Max} {
	ttk::label $controls.${which}Label -text $label
	set w(${which}Entry) [ttk::entry $controls.${which}Entry -width 8 \
		-textvariable ::frameview::ui(${which}Text)]
	set w(${which}Scale) [ttk::scale $controls.${which}Scale -from 0 -to 1024 \
		-variable ::frameview::ui(${which}Scale) \
		-command [list ::frameview::scaleMoved $which]]
	bind $w(${which}Entry) <Return> ::frameview::applyEntries
	bind $w(${which}Entry) <KP_Enter> ::frameview::applyEntries
	grid $controls.${which}Label $w(${which}Entry) $w(${which}Scale) -sticky ew -pady 1
    }
    set w(auto) [ttk::button $controls.auto -text Auto -command ::frameview::autoWindow]
    grid $w(auto) - - -sticky w -pady {3 0}
    grid columnconfigure $controls 2 -weight 1

    set pointer [ttk::labelframe $side.pointer -text "Under the pointer" -padding 4]
    foreach {key label} {column Column row Row intensity Intensity resolution Resolution} {
	ttk::label $pointer.${key}Label -text $label
	set w($key) [ttk::label $pointer.$key -textvariable ::frameview::ui($key) -width 12]
	grid $pointer.${key}Label $w($key) -sticky w -padx {0 8}
    }

    set headerFrame [ttk::labelframe $side.header -text "Header" -padding 4]
    set w(header) [ttk::treeview $headerFrame.tree -columns {key value} \
	    -show headings -height 10 -yscrollcommand [list $headerFrame.y set]]
    $w(header) heading key -text Key -anchor w
    $w(header) heading value -text Value -anchor w
    $w(header) column key -width 130 -stretch 0
    $w(header) column value -width 220
    ttk::scrollbar $headerFrame.y -orient vertical -command [list $w(header) yview]
    grid $w(header) $headerFrame.y -sticky nsew
    grid rowconfigure $headerFrame 0 -weight 1
    grid columnconfigure $headerFrame 0 -weight 1

    pack $w(histogram) -side top
    pack $controls -side top -fill x -pady {6 0}
    pack $pointer -side top -fill x -pady {6 0}
    pack $headerFrame -side top -fill both -expand 1 -pady {6 0}
}

# ::frameview::bindKeys --
#	Keyboard shortcuts. Plain keys are ignored while an entry has the
#	focus, so that typing a window bound does not zoom.
proc ::frameview::bindKeys {} {
    variable top
    foreach {sequence command} {
	<Control-o> ::frameview::openDialog
	<Control-s> ::frameview::saveDialog
	<Control-q> ::frameview::quit
	<Next> {::frameview::stepSeries 1}
	<Prior> {::frameview::stepSeries -1}
    } {
	bind $top $sequence $command
    }
    foreach {sequence command} {
	<Key-t> ::frameview::toggleTranspose
	<Key-f> ::frameview::zoomFit
	<Key-1> ::frameview::zoomOne
	<Key-plus> {::frameview::zoomBy 1}
	<Key-equal> {::frameview::zoomBy 1}
	<KP_Add> {::frameview::zoomBy 1}
	<Key-minus> {::frameview::zoomBy -1}
	<KP_Subtract> {::frameview::zoomBy -1}
	<Key-a> ::frameview::autoWindow
	<Key-l> ::frameview::toggleFollowing
    } {
	bind $top $sequence [list ::frameview::plainKey %W $command]
    }
}

proc ::frameview::plainKey {widget command} {
    if {[winfo class $widget] in {TEntry Entry}} {
	return
    }
    {*}$command
}
