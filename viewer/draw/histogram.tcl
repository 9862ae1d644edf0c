# SPDX-License-Identifier: BSD-3-Clause
# histogram.tcl --
#
#	The histogram of the frame on screen, with the window shaded over it
#	and dragged on it.

namespace eval ::frameview {
    # axisMax, plotYMax: the ends of the intensity and count axes, once a
    # histogram is drawn; drag: which bound a press on it moves ("min",
    # "max", or "new" for a window from dragAnchor), while the button is
    # down.
    variable histogram
    array set histogram {}
}

# ::frameview::histogramAxes --
#	{axisMax countMax width height} the plot was laid out for: its axes'
#	ends and the canvas's size; "" before a histogram is drawn.
proc ::frameview::histogramAxes {} {
    variable histogram
    if {![info exists histogram(axes)]} {
	return {}
    }
    return $histogram(axes)
}

# ::frameview::histogramFrameLoaded --
#	A new frame's histogram, drawn over the intensity range its window
#	gives (window.tcl).
proc ::frameview::histogramFrameLoaded {header width height histogram} {
    drawHistogram $histogram [setWindowAxis $histogram]
}
::frameview::listen frameLoaded ::frameview::histogramFrameLoaded
::frameview::listen windowChanged ::frameview::markWindow
::frameview::listen windowShown ::frameview::markWindow
::frameview::listen coloursChanged ::frameview::markWindow

# ::frameview::drawHistogram --
#	A frame's 512 bins (counts) as a step curve with logarithmic counts,
#	up to the intensity axisMax, and the window over it. The frames of a
#	series mostly keep both axes: then only the curve is drawn again.
proc ::frameview::drawHistogram {counts axisMax} {
    variable histogram
    variable w
    set c $w(histogram)
    set histogram(drawn) [list $counts $axisMax]
    set peak [tcl::mathfunc::max 1 {*}$counts]
    set yMax [expr {10 ** int(ceil(log10($peak)))}]
    if {$yMax <= $peak} {
	set yMax [expr {$yMax * 10}]
    }
    set axes [list $axisMax $yMax [winfo width $c] [winfo height $c]]
    if {[info exists histogram(axes)] && $histogram(axes) eq $axes} {
	$c delete data
	drawCounts $c $counts $axisMax
	markWindow
	return
    }
    # Plotchart keeps the state of every plot made on a canvas until it
    # is cleared (the next plot then takes the same names): without this a
    # long series would slow down step by step.
    ::Plotchart::clearcanvas $c
    set histogram(axisMax) $axisMax
    set xMax $axisMax
    set plot [::Plotchart::createXLogYPlot $c [list 0 $xMax [expr {$xMax / 4}]] \
	    [list 0.5 $yMax 10]]
    $plot xtext "intensity"
    set histogram(plotYMax) $yMax
    set histogram(axes) $axes
    # Plotchart writes the counts' powers of ten out in full (100000000
    # for a 6144 x 6144 frame's background), too wide for the panel.
    set labels {}
    foreach item [$c find withtag yaxis] {
	if {[$c type $item] eq "text"} {
	    set text [$c itemcget $item -text]
	    $c itemconfigure $item -text [powerLabel $text]
	    lappend labels [list $item $text]
	}
    }
    thinPowerLabels $c $labels
    thinIntensityLabels $c
    drawCounts $c $counts $axisMax
    markWindow
}

# ::frameview::drawCounts --
#	The step curve of counts up to the intensity xMax on the plot of
#	canvas c, as one line. The plot maps an intensity and the logarithm
#	of a count linearly: x0 y0 is intensity 0 at count 1, x1 y1
#	intensity 1 at count 10. Empty bins sit on the bottom of the axis.
proc ::frameview::drawCounts {c counts xMax} {
    lassign [::Plotchart::coordsToPixel $c 0 1] x0 y0
    lassign [::Plotchart::coordsToPixel $c 1 10] x1 y1
    set points {}
    for {set k 0} {$k < 512 && 64 * $k < $xMax} {incr k} {
	set y [expr {$y0 + ($y1 - $y0) * log10(max(0.5, [lindex $counts $k]))}]
	lappend points [expr {$x0 + ($x1 - $x0) * 64 * $k}] $y \
		[expr {$x0 + ($x1 - $x0) * min($xMax, 64 * ($k + 1))}] $y
    }
    $c create line $points -fill #204a87 -tags {data data_counts}
}

# ::frameview::powerLabel --
#	A label of a logarithmic axis written short: a power of ten from 100
#	on as 10 with a superscript exponent (10\u00b2, 10\u2074); any other
#	text as it is.
proc ::frameview::powerLabel {text} {
    if {![regexp {^10(0+)$} $text -> zeros]} {
	return $text
    }
    set superscripts [list \u2070 \u00b9 \u00b2 \u00b3 \u2074 \u2075 \u2076 \u2077 \u2078 \u2079]
    set exponent {}
    foreach digit [split [expr {[string length $zeros] + 1}] {}] {
	append exponent [lindex $superscripts $digit]
    }
    return 10$exponent
}

# ::frameview::thinPowerLabels --
#	On a short histogram the powers of ten would overlap: then only every
#	second (1, 10\u00b2, 10\u2074, ...), third or more keep their labels,
#	as few left out as keep a line's height between them. labels: {item
#	text} of each label of the count axis, text as Plotchart wrote it.
proc ::frameview::thinPowerLabels {c labels} {
    set ys [lsort -real [lmap label $labels {
	lindex [$c coords [lindex $label 0]] 1
    }]]
    set gap Inf
    foreach a [lrange $ys 0 end-1] b [lrange $ys 1 end] {
	set gap [expr {min($gap, $b - $a)}]
    }
    set lineHeight [font metrics [$c itemcget [lindex $labels 0 0] -font] -linespace]
    if {$gap >= $lineHeight} {
	return
    }
    set every [expr {$gap > 0 ? int(ceil($lineHeight / $gap)) : [llength $labels]}]
    foreach label $labels {
	lassign $label item text
	if {[string is double -strict $text] && $text >= 1
		&& round(log10($text)) % $every} {
	    $c itemconfigure $item -text {}
	}
    }
}

# ::frameview::thinIntensityLabels --
#	The intensity axis's labels of a narrow histogram that would run into
#	each other: every second one left out, then every fourth, ..., the
#	first kept, until none touches the next.
proc ::frameview::thinIntensityLabels {c} {
    set items [lmap item [$c find withtag xaxis] {
	if {[$c type $item] ne "text" || [$c itemcget $item -text] eq ""} continue
	set item
    }]
    set items [lsort -command [list ::frameview::compareItemsByX $c] $items]
    set every 1
    while {[labelsTouch $c $items $every] && $every < [llength $items]} {
	set every [expr {2 * $every}]
    }
    set k 0
    foreach item $items {
	if {$k % $every} {
	    $c itemconfigure $item -text {}
	}
	incr k
    }
}

proc ::frameview::compareItemsByX {c a b} {
    expr {[lindex [$c coords $a] 0] < [lindex [$c coords $b] 0] ? -1 : 1}
}

# ::frameview::labelsTouch --
#	Whether any two of the text items (in order along x) kept when only
#	every nth is shown come within a few pixels of each other.
proc ::frameview::labelsTouch {c items every} {
    set previous {}
    set k 0
    foreach item $items {
	if {$k % $every == 0} {
	    lassign [$c bbox $item] left - right
	    if {$previous ne "" && $left < $previous + 4} {
		return 1
	    }
	    set previous $right
	}
	incr k
    }
    return 0
}

# ::frameview::markWindow --
#	Shades the window on the histogram in the colour map's steps, framed,
#	and draws its two bounds. The items stay from one window to the next
#	and are only moved and recoloured: made again, each would allocate its
#	colour on the display anew, which costs more than the rest of a frame's
#	histogram.
proc ::frameview::markWindow {} {
    variable histogram
    variable w
    set c $w(histogram)
    if {![info exists histogram(plotYMax)]} {
	return
    }
    lassign [windowBounds] min max
    lassign [histogramPixel $min 0.5] x0 y0
    lassign [histogramPixel $max $histogram(plotYMax)] x1 y1
    # The band in the colour map's steps, from the window's bottom to its
    # top, as the view shows them.
    set steps 16
    set k 0
    foreach colour [mapColours $steps] {
	set left [expr {$x0 + ($x1 - $x0) * $k / double($steps)}]
	set right [expr {$x0 + ($x1 - $x0) * ($k + 1) / double($steps)}]
	placeItem $c band$k {band} rectangle [list $left $y0 $right $y1] \
		-fill $colour -stipple gray50 -outline {}
	incr k
    }
    placeItem $c windowFrame {window} rectangle [list $x0 $y0 $x1 $y1] -outline #888a85
    placeItem $c minMark {window} line [list $x0 $y0 $x0 $y1] -fill #cc0000 -width 2
    placeItem $c maxMark {window} line [list $x1 $y0 $x1 $y1] -fill #cc0000 -width 2
    $c lower window
    $c lower band
}

# ::frameview::placeItem --
#	The item of canvas c tagged name (also tagged tags) at coords with
#	options: made when there is none, else moved and given the options
#	that differ.
proc ::frameview::placeItem {c name tags type coords args} {
    set item [$c find withtag $name]
    if {$item eq ""} {
	$c create $type $coords {*}$args -tags [linsert $tags end $name]
	return
    }
    $c coords $item $coords
    foreach {option value} $args {
	if {[$c itemcget $item $option] ne $value} {
	    $c itemconfigure $item $option $value
	}
    }
}

# ::frameview::histogramPixel --
#	Canvas position of an intensity and a count, held to the plot area.
proc ::frameview::histogramPixel {intensity count} {
    variable histogram
    variable w
    set intensity [expr {max(0, min($histogram(axisMax), $intensity))}]
    return [::Plotchart::coordsToPixel $w(histogram) $intensity $count]
}

# ::frameview::histogramIntensity --
#	The intensity at canvas x on the histogram.
proc ::frameview::histogramIntensity {x} {
    variable histogram
    variable w
    set intensity [lindex [::Plotchart::pixelToCoords $w(histogram) $x 0] 0]
    return [expr {max(0, min($histogram(axisMax), round($intensity)))}]
}

# ::frameview::histogramPress --
#	A press near a bound drags that bound; elsewhere it starts a new
#	window from the pressed intensity.
proc ::frameview::histogramPress {x} {
    variable histogram
    if {![info exists histogram(plotYMax)]} {
	return
    }
    lassign [windowBounds] min max
    set xMin [lindex [histogramPixel $min 1] 0]
    set xMax [lindex [histogramPixel $max 1] 0]
    set intensity [histogramIntensity $x]
    if {abs($x - $xMax) <= 4} {
	set histogram(drag) max
    } elseif {abs($x - $xMin) <= 4} {
	set histogram(drag) min
    } else {
	set histogram(drag) new
	set histogram(dragAnchor) $intensity
    }
}

proc ::frameview::histogramDrag {x} {
    variable histogram
    if {![info exists histogram(drag)]} {
	return
    }
    set intensity [histogramIntensity $x]
    lassign [windowBounds] min max
    switch -- $histogram(drag) {
	min {setWindow [expr {min($intensity, $max - 1)}] $max}
	max {setWindow $min [expr {max($intensity, $min + 1)}]}
	new {
	    set anchor $histogram(dragAnchor)
	    if {$intensity != $anchor} {
		setWindow [expr {min($intensity, $anchor)}] [expr {max($intensity, $anchor)}]
	    }
	}
    }
}

proc ::frameview::histogramRelease {x} {
    variable histogram
    histogramDrag $x
    unset -nocomplain histogram(drag)
}

# ::frameview::buildHistogramPanel --
#	The histogram's canvas in the side panel: a press and drag on it set
#	the window.
proc ::frameview::buildHistogramPanel {side} {
    variable w
    set w(histogram) [canvas $side.histogram -width 380 -height 200 \
	    -background white -highlightthickness 0]
    bind $w(histogram) <ButtonPress-1> {::frameview::histogramPress %x}
    bind $w(histogram) <B1-Motion> {::frameview::histogramDrag %x}
    bind $w(histogram) <ButtonRelease-1> {::frameview::histogramRelease %x}
    bind [winfo toplevel $side] <Configure> {::frameview::fitHistogramHeight %W %h}
    # Drawn while the side panel was folded away, the plot had no size.
    bind $w(histogram) <Configure> {
	if {[info exists ::frameview::histogram(drawn)]} {
	    after idle ::frameview::redrawHistogram
	}
    }
    return $w(histogram)
}

# ::frameview::fitHistogramHeight --
#	In a short window (800 x 600) the histogram gives up some of its
#	height, so that the header panel below it keeps a few rows; the
#	histogram on screen is drawn again at its new size.
proc ::frameview::fitHistogramHeight {window height} {
    variable w
    variable histogram
    if {$window ne [winfo toplevel $w(histogram)]} {
	return
    }
    set wanted [expr {$height < 740 ? 120 : 200}]
    if {[$w(histogram) cget -height] == $wanted} {
	return
    }
    $w(histogram) configure -height $wanted
    if {[info exists histogram(drawn)]} {
	after idle [list ::frameview::redrawHistogram]
    }
}

# ::frameview::redrawHistogram --
#	Draws the histogram on screen again, after its canvas changed size.
proc ::frameview::redrawHistogram {} {
    variable histogram
    if {[info exists histogram(drawn)]} {
	update idletasks
	drawHistogram {*}$histogram(drawn)
    }
}
