# SPDX-License-Identifier: BSD-3-Clause
# socketBench.tcl --
#
#	How long a load_image line on the control socket takes to put a
#	6144 x 6144 frame on screen, from the client sending it to the view
#	drawn, beside frameRead of the same frames alone and the viewer's own
#	open of them. The client is a
#	socket of this process on loopback. Then how long the view takes to
#	answer a key while a client of its own process floods it: 200,000
#	contrast_max lines, and 500 pairs of load_image and slabs, of a
#	2048 x 2048 series (the time from a key's press being due to its
#	binding run and the view drawn, every 20 ms of the flood). Needs a
#	display.
#
#	Usage: tclsh socketBench.tcl BUILDDIR MAKEFRAME FRAMEDIR RUNS

lassign $argv buildDir makeframe frameDir runs
source [file join [file dirname [file normalize [info script]]] benchUtils.tcl]
loadViewer $buildDir

set stem [file join $frameDir socket]
exec $makeframe --size 6144 --seed 4 --frames 2 $stem
set frames [list ${stem}_001.img ${stem}_002.img]

# frameRead alone, into a photo of the frame's size, alternating frames.
image create photo frame
set next 0
set readMs [timeRuns $runs {} {
    frameRead ADSC [lindex $frames [set next [expr {1 - $next}]]] frame 0 0
}]
image delete frame

::frameview::buildWindow
wm geometry $::frameview::top 1240x900
update
set port [::frameview::listenOnSocket 0]
set client [socket 127.0.0.1 $port]
fconfigure $client -buffering none -translation lf
::frameview::openFrame [lindex $frames 0]
update

# The same open made directly, as a key or the Open dialog makes it.
set next 0
set openMs [timeRuns $runs {} {
    ::frameview::openFrame [lindex $frames [set next [expr {1 - $next}]]] -keepWindow
    update
}]

proc frameShown {args} {
    set ::shown 1
}
proc readStarted {args} {
    lappend ::startTimes [expr {([clock microseconds] - $::start) / 1000.0}]
}
trace add execution ::frameview::loadFrame leave frameShown
trace add execution ::frameview::loadFrame enter readStarted
set startTimes {}

# From the line sent to the frame read and the view drawn (Tk draws when
# idle: update idletasks does it at once).
set lineTimes {}
for {set r 0} {$r <= $runs} {incr r} {
    set path [lindex $frames [expr {1 - ($r % 2)}]]
    set shown 0
    set start [clock microseconds]
    puts $client "load_image $path"
    vwait ::shown
    update
    lappend lineTimes [expr {([clock microseconds] - $start) / 1000.0}]
    if {[::frameview::shownFile] ne $path} {
	puts stderr "socketBench: the viewer shows [::frameview::shownFile], not $path"
	exit 1
    }
}
set lineMs [median [lrange $lineTimes 1 end]]
set startMs [median [lrange $startTimes 1 end]]

puts [format "%-44s %8s" "control socket, 6144 x 6144 (medians of $runs)" ms]
puts [format "%-44s %8.1f" "frameRead alone, existing photo" $readMs]
puts [format "%-44s %8.1f" "the viewer's open, frame on screen" $openMs]
puts [format "%-44s %8.1f" "load_image sent to the viewer's read begun" $startMs]
puts [format "%-44s %8.1f" "load_image sent to the frame on screen" $lineMs]
puts [format "%-44s %8.1f" "load_image beyond frameRead" [expr {$lineMs - $readMs}]]
puts [format "%-44s %8.1f" "load_image beyond the viewer's open" [expr {$lineMs - $openMs}]]

# The flood's client: sends a file of lines, then stays until its
# standard input ends.
set clientScript [file join $frameDir floodClient.tcl]
set f [open $clientScript w]
puts $f {
    lassign $argv port file
    set s [socket 127.0.0.1 $port]
    fconfigure $s -translation binary
    set f [open $file rb]
    puts -nonewline $s [read $f]
    close $f
    flush $s
    read stdin
}
close $f

proc countLine {args} {
    incr ::linesSeen
}
trace add execution ::frameview::socketCommand enter countLine

# A key's press due every 20 ms: its delay to the binding run and the
# view drawn (the idle pass after it). A probe starts the next.
proc probe {} {
    set ::probeDue [expr {[clock microseconds] + 20000}]
    after 20 {
	event generate $::frameview::w(canvas) <<Probe>> -when tail
    }
}
bind $::frameview::w(canvas) <<Probe>> {
    after idle {
	lappend ::keyDelays [expr {([clock microseconds] - $::probeDue) / 1000.0}]
	if {$::linesSeen < $::floodLines} probe
    }
}

# floodTimes --
#	Sends text (lines lines) from a client process; the milliseconds to
#	the last line taken and what it asked for shown, and the median and
#	longest delay of a key meanwhile.
proc floodTimes {text lines shown} {
    set file [file join $::frameDir flood.txt]
    set f [open $file wb]
    puts -nonewline $f $text
    close $f
    set ::linesSeen 0
    set ::floodLines $lines
    set ::keyDelays {}
    set start [clock microseconds]
    set flooder [open |[list [info nameofexecutable] $::clientScript $::port $file] w]
    probe
    while {$::linesSeen < $lines || ![uplevel #0 [list expr $shown]]} {
	after 5 {set ::tick 1}
	vwait ::tick
    }
    update
    set total [expr {([clock microseconds] - $start) / 1000.0}]
    close $flooder
    after cancel probe
    list $total [median $::keyDelays] [tcl::mathfunc::max {*}$::keyDelays] [llength $::keyDelays]
}

set pairStem [file join $frameDir pairs]
exec $makeframe --size 2048 --seed 6 --frames 4 $pairStem
set pairFrames [lmap n {1 2 3 4} {format %s_%03d.img $pairStem $n}]
::frameview::openFrame [lindex $pairFrames 0]
update
set contrastText "contrast_min 3\n"
for {set i 0} {$i < 200000} {incr i} {
    append contrastText "contrast_max [expr {1000 + $i % 5000}]\n"
}
set contrastTimes [floodTimes $contrastText 200001 \
	{[::frameview::windowBounds] eq {3 5999} && !$::frameview::frame(reloadPending)}]

set pairText {}
for {set i 0} {$i < 499} {incr i} {
    append pairText "load_image [lindex $pairFrames [expr {$i % 4}]]\nslabs [expr {1 + $i % 3}]\n"
}
append pairText "load_image [lindex $pairFrames 1]\nslabs 2\n"
set pairTimes [floodTimes $pairText 1000 \
	{[wm title $::frameview::top] eq "pairs_002.img - sum of frames 2-3 - frameview"}]

puts ""
puts [format "%-52s %8s %8s %8s" "control socket flooded (keys every 20 ms)" "all, ms" "key med" "key max"]
foreach {name times} [list "200,000 contrast_max lines, 2048 x 2048" $contrastTimes \
	"500 pairs of load_image and slabs, 2048 x 2048" $pairTimes] {
    lassign $times total medianDelay maxDelay
    puts [format "%-52s %8.1f %8.1f %8.1f" $name $total $medianDelay $maxDelay]
}
close $client
::frameview::closeSocket
destroy $::frameview::top
exit
