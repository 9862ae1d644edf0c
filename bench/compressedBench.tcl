# SPDX-License-Identifier: BSD-3-Clause
# compressedBench.tcl --
#
#	How much longer the viewer takes to open a gzip frame than the plain
#	one, on the 6144 x 6144 frame that writeBenchFrames wrote: as the
#	first frame of a fresh viewer (a process of its own each run) and as
#	the next frame in a running one, with the time of zlib's inflate
#	alone, which bounds the latter. Needs a display (bench/run gives it
#	one under Xvfb).
#
#	Usage: tclsh compressedBench.tcl BUILDDIR FRAMEDIR RUNS
#	       tclsh compressedBench.tcl --open FILE	(one fresh viewer)

source [file join [file dirname [file normalize [info script]]] benchUtils.tcl]
set viewer [file join [file dirname [file dirname [file normalize [info script]]]] \
	viewer frameview.tcl]

# openMs --
#	Milliseconds from asking the viewer for path to the frame on screen.
proc openMs {path} {
    set start [clock microseconds]
    if {![::frameview::openFrame $path]} {
	error "frameview could not open $path"
    }
    update
    expr {([clock microseconds] - $start) / 1000.0}
}

if {[lindex $argv 0] eq "--open"} {
    source $viewer
    set ::frameview::alertCommand {apply {args {puts stderr [dict get $args -message]}}}
    ::frameview::buildWindow
    update
    puts [openMs [lindex $argv 1]]
    exit
}

lassign $argv buildDir frameDir runs
set ::env(FRAMEREAD_LIBDIR) [file normalize $buildDir]
source $viewer
::frameview::buildWindow
update

proc readBytes {path} {
    set f [open $path rb]
    set bytes [read $f]
    close $f
    return $bytes
}

set plain [file join $frameDir frame6144.img]
set archive $plain.gz
set f [open $archive wb]
puts -nonewline $f [zlib gzip [readBytes $plain] -level 6]
close $f

# The first frame of a viewer: a fresh process each time.
set fresh {plain {} gzip {}}
for {set r 0} {$r < $runs} {incr r} {
    foreach {kind path} [list plain $plain gzip $archive] {
	dict lappend fresh $kind [exec [info nameofexecutable] [info script] --open $path]
    }
}
# The next frame of a running viewer: the two in turn, so that each gzip
# open decompresses afresh.
set next {plain {} gzip {}}
openMs $plain
for {set r 0} {$r < $runs} {incr r} {
    foreach {kind path} [list gzip $archive plain $plain] {
	dict lappend next $kind [openMs $path]
    }
}
# zlib's inflate of the whole archive in memory, the least a gzip open adds.
set compressed [readBytes $archive]
set inflate {}
for {set r 0} {$r < $runs} {incr r} {
    set start [clock microseconds]
    set bytes [zlib gunzip $compressed]
    lappend inflate [expr {([clock microseconds] - $start) / 1000.0}]
    unset bytes
}

puts "\n== compressed frames (6144 x 6144, gzip level 6: [format %.1f [expr {[file size $archive] / 1e6}]]\
	of [format %.1f [expr {[file size $plain] / 1e6}]] MB; medians of $runs; target: at most 2.5 x the plain one)"
foreach {label times} [list "first frame of a viewer" $fresh "next frame in a viewer " $next] {
    set plainMs [median [dict get $times plain]]
    set gzipMs [median [dict get $times gzip]]
    puts [format "%s: plain %6.1f ms, gzip %6.1f ms: %.2f x" $label $plainMs $gzipMs \
	    [expr {$gzipMs / $plainMs}]]
}
puts [format "zlib inflate alone:       %6.1f ms" [median $inflate]]
file delete $archive
exit
