# SPDX-License-Identifier: BSD-3-Clause
# spotBench.tcl --
#
#	Reading a SPOT.XDS of ten million spots (about 360 MB, in the page
#	cache) over 3,600 images, listed in no order of Z, half of them
#	indexed: the time to read it, the process's peak memory while reading
#	it and what the list keeps, and the time to ask for one image's spots
#	and its neighbours'. Needs a display (the viewer loads Tk).
#
#	Usage: tclsh spotBench.tcl BUILDDIR FRAMEDIR RUNS

lassign $argv buildDir frameDir runs
source [file join [file dirname [file normalize [info script]]] benchUtils.tcl]
loadViewer $buildDir

# memoryMB --
#	The process's resident memory (VmRSS) or its peak (VmHWM), in MB.
proc memoryMB {field} {
    set f [open /proc/self/status r]
    set status [read $f]
    close $f
    regexp "$field:\\s+(\\d+) kB" $status -> kB
    expr {$kB / 1024.0}
}

set spotCount 10000000
set images 3600
set path [file join $frameDir SPOT.XDS]
# awk writes it in seconds, where a Tcl loop would take a minute.
exec awk -v n=$spotCount -v images=$images {BEGIN {
    srand(7)
    for (i = 0; i < n; i++) {
	if (i % 2) {
	    printf "%.2f %.2f %.2f %.1f %d %d %d\n", 1 + rand() * 6143, 1 + rand() * 6143,
		rand() * images, rand() * 50000, int(rand() * 80) - 40, int(rand() * 80) - 40,
		int(rand() * 120) - 60
	} else {
	    printf "%.2f %.2f %.2f %.1f\n", 1 + rand() * 6143, 1 + rand() * 6143,
		rand() * images, rand() * 50000
	}
    }
}} > $path
exec sync
exec cat $path > /dev/null
set megabytes [expr {[file size $path] / 1e6}]

set before [memoryMB VmRSS]
set start [clock microseconds]
set list [::frameview::readSpotFile $path]
set firstMs [expr {([clock microseconds] - $start) / 1000.0}]
set peak [memoryMB VmHWM]
set kept [expr {[memoryMB VmRSS] - $before}]
set count [dict get $list count]
rename [dict get $list list] {}

set loadRuns [expr {min($runs, 3)}]
set loadMs [timeRuns $loadRuns {} {rename [dict get [::frameview::readSpotFile $path] list] {}}]

set list [dict get [::frameview::readSpotFile $path] list]
set image [expr {$images / 2}]
set oneMs [timeRuns $runs {} [list $list spots $image]]
set threeMs [timeRuns $runs {} [list apply {{list image} {
    foreach i [list [expr {$image - 1}] $image [expr {$image + 1}]] {
	$list spots $i
    }
}} $list $image]]
set perImage [llength [$list spots $image]]
file delete $path

puts [format "%-52s %10s" "a SPOT.XDS of $count spots, [format %.0f $megabytes] MB" ""]
puts [format "%-52s %10.0f" "read, ms (the first)" $firstMs]
puts [format "%-52s %10.0f" "read, ms (median of $loadRuns)" $loadMs]
puts [format "%-52s %10.0f" "peak memory of the process while reading, MB" $peak]
puts [format "%-52s %10.0f" "memory the list keeps, MB" $kept]
puts [format "%-52s %10.0f" "memory of the process before, MB" $before]
puts [format "%-52s %10.2f" "one image's $perImage spots, ms (median of $runs)" $oneMs]
puts [format "%-52s %10.2f" "and its neighbours', ms (median of $runs)" $threeMs]
exit
