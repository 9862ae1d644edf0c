# SPDX-License-Identifier: BSD-3-Clause
# memoryBench.tcl --
#
#	The peak memory (VmHWM) of a viewer with a 6144 x 6144 frame on
#	screen at Fit and the next frame of its series read ahead, no stack,
#	beside a process that has frameRead alone read the same frame into a
#	photo, and one with the viewer's window and no frame. Each is a
#	process of its own. Needs a display.
#
#	Usage: tclsh memoryBench.tcl BUILDDIR MAKEFRAME FRAMEDIR
#	       tclsh memoryBench.tcl --child BUILDDIR viewer|frameRead|empty FRAME

source [file join [file dirname [file normalize [info script]]] benchUtils.tcl]

# peakKB --
#	The peak resident size of this process in kB.
proc peakKB {} {
    set f [open /proc/self/status]
    regexp {VmHWM:\s+(\d+)} [read $f] -> kB
    close $f
    return $kB
}

if {[lindex $argv 0] eq "--child"} {
    lassign $argv - buildDir what frame
    loadViewer $buildDir
    switch -- $what {
	viewer {
	    ::frameview::buildWindow
	    wm geometry $::frameview::top 1240x900
	    update
	    ::frameview::openFrame $frame
	    update
	    # The next frame is read ahead in full before the peak is taken.
	    ::frameview::store wait ahead
	    update
	}
	frameRead {
	    image create photo alone
	    frameRead ADSC $frame alone 0 0
	}
	empty {
	    ::frameview::buildWindow
	    wm geometry $::frameview::top 1240x900
	    update
	}
    }
    puts [peakKB]
    exit
}

lassign $argv buildDir makeframe frameDir
set stem [file join $frameDir memory]
exec $makeframe --size 6144 --seed 9 --frames 2 $stem
cacheFiles [glob ${stem}_*.img]
puts [format "%-52s %8s" "peak memory, 6144 x 6144 (VmHWM)" MB]
foreach {what label} {
    viewer "the viewer, a frame on screen, the next read ahead"
    frameRead "frameRead alone into a photo"
    empty "the viewer's window with no frame"
} {
    set kB [exec [info nameofexecutable] [info script] --child $buildDir $what ${stem}_001.img]
    puts [format "%-52s %8.1f" $label [expr {$kB / 1024.0}]]
}
file delete {*}[glob ${stem}_*.img]
exit
