# SPDX-License-Identifier: BSD-3-Clause
# benchUtils.tcl --
#
#	Shared by the benchmark scripts: the median of a run's figures, the
#	median time of a script, and the viewer loaded with the package of a
#	build tree.

proc median {values} {
    lindex [lsort -real $values] [expr {[llength $values] / 2}]
}

# timeRuns --
#	Milliseconds of script as the median of runs runs after one warm-up;
#	setup runs before each, untimed.
proc timeRuns {runs setup script} {
    set times {}
    for {set r 0} {$r <= $runs} {incr r} {
	uplevel #0 $setup
	set start [clock microseconds]
	uplevel #0 $script
	set elapsed [expr {([clock microseconds] - $start) / 1000.0}]
	if {$r > 0} {
	    lappend times $elapsed
	}
    }
    median $times
}

# loadViewer --
#	Sources the viewer (which loads Tk and the package) from buildDir,
#	with Tk's main window hidden.
proc loadViewer {buildDir} {
    set ::env(FRAMEREAD_LIBDIR) [file normalize $buildDir]
    uplevel #0 [list source [file join [file dirname [file dirname \
	    [file normalize [info script]]]] viewer frameview.tcl]]
    wm withdraw .
}
