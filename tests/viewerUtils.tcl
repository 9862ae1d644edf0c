# viewerUtils.tcl --
#
#	Shared by the test files of the viewer's features: the viewer sourced
#	into the test process with its dialogs recorded, the viewer program
#	run as a child, and what the viewer shows compared with frameRead's
#	own reading of a frame.

source [file join [file dirname [file normalize [info script]]] testUtils.tcl]

set viewerScript [file join [file dirname [file dirname [file normalize [info script]]]] \
	viewer frameview.tcl]
set makeframe [file join $::env(FRAMEREAD_BUILDDIR) makeframe makeframe]
testConstraint makeframe [file executable $makeframe]

source $viewerScript

# Error dialogs are recorded instead of waiting for a click.
set alerts {}
proc recordAlert {args} {
    lappend ::alerts [dict get $args -message]
    return ok
}
set ::frameview::alertCommand recordAlert

# startViewer --
#	Builds the viewer's window in this process.
proc startViewer {} {
    ::frameview::buildWindow
    update
    set ::photo $::frameview::photo
}

# compressed.test reads the frame on screen as state(file), where the
# viewer kept it before each part kept its own.
namespace eval ::frameview {
    namespace upvar ::frameview frame state
}

# resetViewer --
#	The viewer as started: no frame, nothing recorded, automatic window.
proc resetViewer {} {
    set ::alerts {}
    set ::frameview::display(transposed) 0
    set ::frameview::display(fit) 1
    set ::frameview::contrast(auto) 1
    set ::frameview::frame(file) {}
}

# framePhotoData --
#	What frameRead itself makes of path through window: the data of a
#	photo, as the viewer's photo shows it.
proc framePhotoData {path {window {0 0}}} {
    set ref [image create photo]
    try {
	frameRead ADSC $path $ref {*}$window
	return [$ref data]
    } finally {
	image delete $ref
    }
}

# showsFrame --
#	1 when the viewer's photo is frameRead's reading of path.
proc showsFrame {path {window {0 0}}} {
    expr {[$::photo data] eq [framePhotoData $path $window]}
}

# key --
#	Presses a key in the view, as a user with the pointer over it would.
proc key {keysym {state 0}} {
    focus -force $::frameview::w(canvas)
    event generate $::frameview::w(canvas) <KeyPress> -keysym $keysym -state $state
    update
}

# run --
#	Runs a program; returns its exit status and what it printed.
proc run {args} {
    set status 0
    if {[catch {exec {*}$args 2>@1} output]} {
	set status [lindex $::errorCode 2]
	regsub {\nchild process exited abnormally$} $output {} output
    }
    list $status $output
}

# headless --
#	Runs the viewer program with arguments.
proc headless {args} {
    run [info nameofexecutable] $::viewerScript {*}$args
}

# readBytes --
#	The contents of a file.
proc readBytes {path} {
    set f [open $path rb]
    try {
	return [read $f]
    } finally {
	close $f
    }
}

# writeBytes --
#	Writes bytes to path (replacing it).
proc writeBytes {path bytes} {
    set f [open $path wb]
    puts -nonewline $f $bytes
    close $f
}

# screenPoint, pointerAt --
#	The canvas window position over the middle of display pixel x, y;
#	the read-out (column, row, intensity, resolution) with the pointer
#	moved there.
proc screenPoint {x y} {
    set s [::frameview::zoomFactor]
    list [expr {int(($x + 0.5) * $s - [$::frameview::w(canvas) canvasx 0])}] \
	    [expr {int(($y + 0.5) * $s - [$::frameview::w(canvas) canvasy 0])}]
}
proc pointerAt {x y} {
    lassign [screenPoint $x $y] sx sy
    event generate $::frameview::w(canvas) <Motion> -x $sx -y $sy
    update
    list $::frameview::pointer(column) $::frameview::pointer(row) \
	    $::frameview::pointer(intensity) $::frameview::pointer(resolution)
}
