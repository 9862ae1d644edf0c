# SPDX-License-Identifier: BSD-3-Clause
# benchUtils.tcl --
#
#	Shared by the benchmark scripts: the median of a run's figures, and
#	the viewer loaded with the package of a build tree.

proc median {values} {
    lindex [lsort -real $values] [expr {[llength $values] / 2}]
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
