# SPDX-License-Identifier: BSD-3-Clause
# thumbnailRun.tcl --
#
#	frameview --thumbnails with some of its settings changed first, for
#	the tests of what a real run cannot be made to show cheaply (more
#	workers than the cap, workers that cannot start):
#	    tclsh thumbnailRun.tcl SCRIPT ARGUMENT...
#	runs SCRIPT in ::frameview once the viewer is loaded, then the
#	thumbnail program on the ARGUMENTs. Sourced, the viewer loads Tk
#	here; the workers it starts are the program itself, without it.

source [file join [file dirname [file dirname [file normalize [info script]]]] viewer frameview.tcl]
namespace eval ::frameview [lindex $::argv 0]
exit [::frameview::thumbnailMain [lrange $::argv 1 end]]
