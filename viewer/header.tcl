# SPDX-License-Identifier: BSD-3-Clause
# header.tcl --
#
#	The header panel: every key and value of the frame's header.

# ::frameview::fillHeaderPanel --
#	The panel shows pairs, a header's keys and values in file order.
proc ::frameview::fillHeaderPanel {pairs} {
    variable w
    $w(header) delete [$w(header) children {}]
    foreach {key value} $pairs {
	$w(header) insert {} end -values [list $key $value]
    }
}

# ::frameview::buildHeaderPanel --
#	The header's table in the side panel.
proc ::frameview::buildHeaderPanel {side} {
    variable w
    set headerFrame [ttk::labelframe $side.header -text "Header" -padding 4]
    set w(header) [ttk::treeview $headerFrame.tree -columns {key value} \
	    -show headings -height 10 -yscrollcommand [list $headerFrame.y set]]
    $w(header) heading key -text Key -anchor w
    $w(header) heading value -text Value -anchor w
    $w(header) column key -width 130 -stretch 0
    $w(header) column value -width 220
    ttk::scrollbar $headerFrame.y -orient vertical -command [list $w(header) yview]
    grid $w(header) $headerFrame.y -sticky nsew
    grid rowconfigure $headerFrame 0 -weight 1
    grid columnconfigure $headerFrame 0 -weight 1
    return $headerFrame
}
