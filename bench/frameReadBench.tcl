# SPDX-License-Identifier: BSD-3-Clause
# frameReadBench.tcl --
#
#	End-to-end timings of frameRead beside Tk's own PGM reader, a plain
#	read of the frame file and the fabio + numpy pipeline, on the frames
#	that writeBenchFrames wrote. Needs Tk, so a display (bench/run gives
#	it one under Xvfb).
#
#	Usage: tclsh frameReadBench.tcl BUILDDIR FRAMEDIR RUNS SIZE ?SIZE ...?

package require Tk
wm withdraw .
lassign $argv buildDir frameDir runs
set sizes [lrange $argv 3 end]
set ::auto_path [linsert $::auto_path 0 $buildDir]
package require frameRead

set python [expr {[info exists ::env(FRAMEREAD_PYTHON)] ? $::env(FRAMEREAD_PYTHON) : "/usr/bin/python3"}]
set fabioScript [file join [file dirname [file normalize [info script]]] fabioNumpy.py]

source [file join [file dirname [file normalize [info script]]] benchUtils.tcl]

# readFile --
#	The whole file as bytes, as a script that reads it itself would: one
#	read of the known size through a large channel buffer.
proc readFile {path} {
    set f [open $path rb]
    fconfigure $f -buffersize 1048576
    set bytes [read $f [file size $path]]
    close $f
    string length $bytes
}

# sameImage --
#	Whether two photos agree on a sample of a thousand pixels.
proc sameImage {a b size} {
    expr {srand(7)}
    for {set k 0} {$k < 1000} {incr k} {
	set x [expr {int(rand() * $size)}]
	set y [expr {int(rand() * $size)}]
	if {[$a get $x $y] ne [$b get $x $y]} {
	    return 0
	}
    }
    return 1
}

puts [format "%-6s %10s %10s %10s %10s %10s %9s %9s %9s" size \
	"new photo" existing "Tk PGM" "file read" "fabio+np" \
	"exist/PGM" "fabio/ex" "exist/rd"]
set rows {}
foreach size $sizes {
    set frame [file join $frameDir frame$size.img]
    set pgm [file join $frameDir frame$size.pgm]

    set newPhoto [timeRuns $runs {catch {image delete fresh}; image create photo fresh} \
	    [list frameRead ADSC $frame fresh 0 0]]
    image delete fresh
    image create photo shown
    frameRead ADSC $frame shown 0 0
    set existing [timeRuns $runs {} [list frameRead ADSC $frame shown 0 0]]
    image create photo tkPgm
    tkPgm read $pgm
    set tkReader [timeRuns $runs {} [list tkPgm read $pgm]]
    if {![sameImage shown tkPgm $size]} {
	puts stderr "frameReadBench: frameRead and the PGM differ for $frame"
	exit 1
    }
    image delete shown tkPgm
    set fileRead [timeRuns $runs {} [list readFile $frame]]
    set fabio [lindex [exec env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE \
	    $python $fabioScript $frame $runs] 0]

    puts [format "%-6d %10.1f %10.1f %10.1f %10.1f %10.1f %8.2fx %8.1fx %8.2fx" \
	    $size $newPhoto $existing $tkReader $fileRead $fabio \
	    [expr {$existing / $tkReader}] [expr {$fabio / $existing}] \
	    [expr {$existing / $fileRead}]]
}
# The largest frame again, stored big-endian: its one extra pass.
set size [lindex $sizes end]
image create photo shown
frameRead ADSC [file join $frameDir frame$size.img] shown 0 0
set little [timeRuns $runs {} [list frameRead ADSC [file join $frameDir frame$size.img] shown 0 0]]
set big [timeRuns $runs {} [list frameRead ADSC [file join $frameDir frame$size-be.img] shown 0 0]]
image delete shown
puts [format "%-6d little-endian %.1f ms, big-endian %.1f ms: %.2fx (existing photo)" \
	$size $little $big [expr {$big / $little}]]
puts "milliseconds, medians of $runs runs; exist/PGM: frameRead into an existing\
	photo over Tk's PGM reader into one; fabio/ex: fabio + numpy over that\
	frameRead; exist/rd: that frameRead over reading the file alone"
exit 0
