# SPDX-License-Identifier: BSD-3-Clause
# stats.tcl --
#
#	frameview --stats OUT.csv FILES...: the Sweep window's CSV of the
#	frames given, without a window or a display.

namespace eval ::frameview {
    # The run: done (set when every frame is in), failed (frames that
    # could not be read).
    variable statsRun
    array set statsRun {done 0 failed 0}
}

# ::frameview::statsMain --
#	Measures files in the order given (an Eiger master's every frame)
#	and writes the CSV to output, a row a frame read; a frame that cannot be read is named on standard
#	error and has no row. Returns the exit status: 0, or 1 when a frame
#	or the CSV could not be written or read, 2 when output is a frame
#	given or a file the CSV must not replace.
proc ::frameview::statsMain {output files threshold} {
    variable statsRun
    foreach file $files {
	if {[sameFile $output $file]} {
	    printMessage "--stats would write over a frame it reads, \"$file\""
	    return 2
	}
    }
    set problem [writeProblem $output ::frameview::isSweepCsv "a sweep's CSV"]
    if {$problem ne ""} {
	printMessage "couldn't write \"$output\": $problem"
	return 2
    }
    array set statsRun {done 0 failed 0}
    listen sweepChanged ::frameview::statsFrameDone
    lassign [sweepFrameList $files] paths named frames
    startSweep $paths $named [sweepNumbers $named] $threshold $frames
    if {[sweepPending] > 0} {
	vwait ::frameview::statsRun(done)
    }
    stopSweep
    foreach {index found} [sweepBreakList] {
	printMessage [sweepBreakText $index $found]
    }
    if {[catch {writeSweepCsv $output} message]} {
	printMessage $message
	return 1
    }
    return [expr {$statsRun(failed) > 0}]
}

# ::frameview::statsFrameDone --
#	A frame of the run is in (sweepChanged): a failure is told at once.
proc ::frameview::statsFrameDone {index} {
    variable statsRun
    set failure [sweepFailure $index]
    if {$failure ne ""} {
	printMessage "$failure: skipped"
	incr statsRun(failed)
    }
    if {[sweepPending] == 0} {
	set statsRun(done) 1
    }
}
