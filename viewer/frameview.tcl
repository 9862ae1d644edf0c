# SPDX-License-Identifier: BSD-3-Clause
# frameview.tcl --
#
#	The frame viewer: shows an ADSC frame through frameRead, with the
#	contrast window, its histogram, zoom and pan, the transpose, the pixel
#	under the pointer, the header and the neighbouring frames of a series.
#	The image itself comes only from frameRead and imageTranspose; the
#	rest is plain Tk. The frameview script runs ::frameview::main; the
#	tests source this file and drive the window through the same procs
#	and events a user would.

# Run as a program, the command line is frameview's own: Tk's option
# parser, which reads argv when Tk loads into tclsh, would take -h, -d,
# -n and "--" from it.
namespace eval ::frameview {
    variable commandLine {}
    variable runAsProgram [expr {[info exists ::argv0]
	    && [file normalize $::argv0] eq [file normalize [info script]]}]
    if {$runAsProgram} {
	set commandLine $::argv
	set ::argv {}
	set ::argc 0
    }
}
# The viewer's parts, each a file of its own in the folder of its layer:
# what holds the data (no Tk), what draws it, and what drives it (the
# user, the command line, clients, timers). A file calls only files of its
# own layer or those below, and none that calls it back; a part that must
# hear of what happens above it listens (events.tcl). Only procs and
# their settings, so sourced before Tk, whose failure is told through
# them (the display's name is shown escaped). Listeners are told in the
# order their files are sourced.
apply {{dir} {
    foreach {layer parts} {
	data {events names identity frames series stack readAhead shown status
	    geometry overloads spotList sweep}
	draw {alert show window histogram header view colours pointer overlays
	    overloadToggle profile spots magnify sweep}
	drive {options dialogs open ui cmdline stackControls follow thumbnails
	    spotFiles socket play stats}
    } {
	foreach part $parts {
	    source [file join $dir $layer $part.tcl]
	}
    }
}} [file dirname [file normalize [info script]]]
# The command line is read before Tk loads: --save, --thumbnails, the usage
# and a wrong command line need no display (a node of a cluster has none),
# and never load Tk.
if {!$::frameview::runAsProgram || [::frameview::needsDisplay $::frameview::commandLine]} {
    if {[catch {package require Tk} message]} {
	::frameview::printMessage "cannot open a window: $message"
	exit 1
    }
}
# The build tree, unless the caller says where the package is.
if {[info exists ::env(FRAMEREAD_LIBDIR)]} {
    set ::auto_path [linsert $::auto_path 0 $::env(FRAMEREAD_LIBDIR)]
} else {
    lappend ::auto_path [file join [file dirname [file dirname \
	    [file normalize [info script]]]] build]
}
# (After Tk: the native module has its photo commands only with Tk loaded.)
package require frameviewNative
if {![catch {package present Tk}]} {
    package require frameRead
    package require Plotchart
}

namespace eval ::frameview {
    # The part of the frame on screen: the only photo of it kept, drawn
    # from the frame in memory.
    variable viewPhoto ::frameview::viewImage
    variable top .fv

    # What is shown is kept by the part it concerns, and asked of it: the
    # frame in shown.tcl, the status line in status.tcl, the zoom and
    # transpose in view.tcl, the window in window.tcl, the histogram's
    # axes and drag in histogram.tcl, the geometry and rings in
    # overlays.tcl, the read-out in pointer.tcl, the profile in
    # profile.tcl, following in follow.tcl.

    # Widget paths, filled by buildWindow.
    variable w
    # Called with tk_messageBox's options to report an error; tests replace it.
    variable alertCommand tk_messageBox
}


# Run as a program (not sourced by the tests): the default frame is the
# sample series the build makes beside the package, or the one the
# installed launcher makes in the folder FRAMEVIEW_SAMPLES names.
if {$::frameview::runAsProgram} {
    apply {{} {
	set defaultFile {}
	set sampleDirs {}
	if {[info exists ::env(FRAMEVIEW_SAMPLES)]} {
	    lappend sampleDirs $::env(FRAMEVIEW_SAMPLES)
	}
	foreach dir $::auto_path {
	    lappend sampleDirs [file join $dir samples]
	}
	foreach dir $sampleDirs {
	    set candidate [file join $dir sample_001.img]
	    if {[file isfile $candidate]} {
		set defaultFile $candidate
		break
	    }
	}
	::frameview::main $::frameview::commandLine $defaultFile
    }}
}
