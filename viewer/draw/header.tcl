# SPDX-License-Identifier: BSD-3-Clause
# header.tcl --
#
#	The header panel: every key and value of the frame's header.

# ::frameview::fillHeaderPanel --
#	The panel shows pairs, a header's keys and values in file order (a
#	frame's other news, as frameLoaded tells it, is not for the panel).
proc ::frameview::fillHeaderPanel {pairs args} {
    variable w
    $w(header) delete [$w(header) children {}]
    set widest 0
    foreach {key value} $pairs {
	$w(header) insert {} end -values [list $key $value]
	set widest [expr {max($widest, [font measure TkDefaultFont $key])}]
    }
    # Wide enough for CCD_IMAGE_SATURATION, not for a runaway key.
    $w(header) column key -width [expr {min(max(130, $widest + 12), 260)}]
}
::frameview::listen frameLoaded ::frameview::fillHeaderPanel

# ::frameview::buildHeaderPanel --
#	The header's table in the side panel. It takes the height the other
#	panels leave, so it grows with the window, and scrolls when the
#	header is longer. Rows as close as the font allows, and no headings
#	(a key and its value need no labels), show a whole ADSC header in a
#	window of about a thousand pixels.
proc ::frameview::buildHeaderPanel {side} {
    variable w
    ttk::style configure Header.Treeview \
	    -rowheight [expr {[font metrics TkDefaultFont -linespace] + 1}]
    set headerFrame [ttk::labelframe $side.header -text "Header" -padding 4]
    set w(header) [ttk::treeview $headerFrame.tree -columns {key value} \
	    -show {} -height 4 -style Header.Treeview \
	    -yscrollcommand [list $headerFrame.y set]]
    $w(header) column key -width 130 -stretch 0
    $w(header) column value -width 220
    ttk::scrollbar $headerFrame.y -orient vertical -command [list $w(header) yview]
    grid $w(header) $headerFrame.y -sticky nsew
    grid rowconfigure $headerFrame 0 -weight 1
    grid columnconfigure $headerFrame 0 -weight 1
    return $headerFrame
}
