# header.tcl --
#
#	The header panel: every key and value of the frame's header.

proc ::frameview::fillHeaderPanel {} {
    variable state
    variable w
    $w(header) delete [$w(header) children {}]
    foreach {key value} $state(header) {
	$w(header) insert {} end -values [list $key $value]
    }
}
