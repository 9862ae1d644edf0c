# SPDX-License-Identifier: BSD-3-Clause
# benchUtils.tcl --
#
#	Shared by the benchmark scripts: the median of a run's figures, the
#	median time of a script, frames just written put in the system's
#	cache, and the viewer loaded with the package of a build tree.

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

# cacheFiles --
#	Writes out the files just made and reads paths into the system's
#	cache, as a series looked at again is: the kernel writing new files
#	back must not overlap the figures that follow.
proc cacheFiles {paths} {
    exec sync
    foreach path $paths {
	set f [open $path rb]
	read $f
	close $f
    }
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
