# SPDX-License-Identifier: BSD-3-Clause
# storeBench.tcl --
#
#	The frame store on a 6144 x 6144 series in the page cache: a frame
#	loaded into the store and its Fit view (1:8, 768 x 768) drawn and on
#	screen, beside frameRead alone on the same frames; a change of window
#	at Fit (drawn from memory, until update idletasks has returned); and
#	a gzip frame's load. Each with every worker the process may use and
#	with one. Then the other formats, with every worker: a Pilatus 6M CBF
#	and an Eiger 16M frame from the file to the Fit view on screen, a
#	step through the frames of a master, and its first frame on screen
#	from a master not opened before. Needs a display.
#
#	Usage: tclsh storeBench.tcl BUILDDIR MAKEFRAME FRAMEDIR RUNS

lassign $argv buildDir makeframe frameDir runs
source [file join [file dirname [file normalize [info script]]] benchUtils.tcl]
set ::auto_path [linsert $::auto_path 0 [file normalize $buildDir]]
package require Tk
package require frameRead
package require frameviewNative
wm withdraw .

set stem [file join $frameDir store]
exec $makeframe --size 6144 --seed 5 --frames 2 $stem
set frames [list ${stem}_001.img ${stem}_002.img]
exec gzip -k -f -6 [lindex $frames 0]
set archive [lindex $frames 0].gz
cacheFiles [list {*}$frames $archive]

toplevel .v
label .v.view -image [image create photo view] -borderwidth 0
pack .v.view
update

set step 0
# The next frame of the two, in turn.
proc nextFrame {} {
    lindex $::frames [expr {[incr ::step] % 2}]
}

image create photo frame
set frameReadMs [timeRuns $runs {} {frameRead ADSC [nextFrame] frame 0 0}]
image delete frame

set allWorkers [::frameview::workers]
set figures {}
foreach workers [list $allWorkers 1] {
    ::frameview::workers $workers
    set loadMs [timeRuns $runs {} {
	::frameview::store load shown [nextFrame]
	::frameview::drawView shown view 0 0 6144 6144 -shrink 8 -overloads #ff0000
	update idletasks
    }]
    set window 100
    set windowMs [timeRuns $runs {} {
	::frameview::drawView shown view 0 0 6144 6144 -shrink 8 \
		-window [list 0 [incr ::window 7]] -overloads #ff0000
	update idletasks
    }]
    set coloursMs [timeRuns $runs {} {
	::frameview::drawView shown view 0 0 6144 6144 -shrink 8 -colours viridis \
		-window [list 0 [incr ::window 7]] -overloads #ff0000
	update idletasks
    }]
    set gzipMs [timeRuns [expr {min($runs, 5)}] {} {::frameview::store load packed $archive}]
    lappend figures $workers $loadMs $windowMs $coloursMs $gzipMs
}

puts [format "%-52s %8s %8s" "the frame store, 6144 x 6144 (medians of $runs)" "$allWorkers w, ms" "1 w, ms"]
puts [format "%-52s %8.1f" "frameRead alone" $frameReadMs]
set rows {
    1 "a load into the store and its Fit view on screen"
    2 "a change of window at Fit, on screen"
    3 "a change of window and colour map at Fit"
    4 "a gzip frame's load"
}
foreach {column label} $rows {
    puts [format "%-52s %8.1f %8.1f" $label [lindex $figures $column] [lindex $figures [expr {$column + 5}]]]
}
puts [format "%-52s %8.2f" "load and Fit view / frameRead alone" \
	[expr {[lindex $figures 1] / $frameReadMs}]]

# The frames of hybrid pixel detectors.
::frameview::workers $allWorkers
exec $makeframe --format cbf --frames 2 [file join $frameDir pilatus]
set cbfFrames [lmap n {1 2} {file join $frameDir pilatus_0000$n.cbf}]
exec $makeframe --format eiger --frames 20 --frames-per-file 10 [file join $frameDir eiger]
set master [file join $frameDir eiger_master.h5]
cacheFiles [list {*}$cbfFrames $master {*}[glob [file join $frameDir eiger_data_*.h5]]]
set cbfStep 0
set cbfMs [timeRuns $runs {} {
    ::frameview::store load shown [lindex $::cbfFrames [expr {[incr ::cbfStep] % 2}]]
    ::frameview::drawView shown view 0 0 2463 2527 -shrink 4 -overloads #ff0000
    update idletasks
}]
set eigerStep 0
set eigerMs [timeRuns $runs {} {
    ::frameview::store load shown $::master [expr {[incr ::eigerStep] % 20}]
    ::frameview::drawView shown view 0 0 4150 4371 -shrink 6 -overloads #ff0000
    update idletasks
}]
# The first frame of a master the store has not opened: its links, its
# geometry and its pixel mask are read first.
set firstMs [timeRuns 3 {
    ::frameview::store drop shown
    file copy -force $::master [file join $::frameDir eiger_copy_master.h5]
} {
    ::frameview::store load shown [file join $::frameDir eiger_copy_master.h5] 0
    ::frameview::drawView shown view 0 0 4150 4371 -shrink 6 -overloads #ff0000
    update idletasks
}]
puts [format "%-52s %8.1f" "a Pilatus 6M CBF to its Fit view on screen" $cbfMs]
puts [format "%-52s %8.1f" "an Eiger 16M frame to its Fit view on screen" $eigerMs]
puts [format "%-52s %8.1f" "stepping a master at Fit, frames a second" [expr {1000.0 / $eigerMs}]]
puts [format "%-52s %8.1f" "a master's first frame on screen, not opened before" $firstMs]
destroy .v
exit
