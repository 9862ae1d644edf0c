# SPDX-License-Identifier: BSD-3-Clause
# storeBench.tcl --
#
#	The frame store on a 6144 x 6144 series in the page cache: a frame
#	loaded into the store and its Fit view (1:8, 768 x 768) drawn and on
#	screen, beside frameRead alone on the same frames; a change of window
#	at Fit (drawn from memory, until update idletasks has returned); and
#	a gzip frame's load. Each with every worker the process may use and
#	with one. Needs a display.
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
destroy .v
exit
