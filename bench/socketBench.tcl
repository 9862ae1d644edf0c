# SPDX-License-Identifier: BSD-3-Clause
# socketBench.tcl --
#
#	How long a load_image line on the control socket takes to put a
#	6144 x 6144 frame on screen, from the client sending it to the view
#	drawn, beside frameRead of the same frames alone and the viewer's own
#	open of them. The client is a
#	socket of this process on loopback. Needs a display.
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
close $client
::frameview::closeSocket
destroy $::frameview::top
exit
