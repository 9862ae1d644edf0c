# SPDX-License-Identifier: BSD-3-Clause
# sweep.tcl --
#
#	The Sweep window: the figures of every frame of the series on screen
#	(data/sweep.tcl works them out), a small chart each against the
#	frame number, drawn with plotchart as the histogram and profile are;
#	the frame on screen and the header's breaks marked, the breaks
#	listed, and the CSV exported. A click on a chart shows that frame,
#	through the command the window was opened with.

namespace eval ::frameview {
    # The window's state: choose (the command a clicked frame's path is
    # appended to), threshold (the entry's text), redraw (the pending
    # idle redraw), told (breaks already named in the status line),
    # summary (the line under the charts).
    variable sweepView
    array set sweepView {choose {} threshold 100 redraw {} drawn 0 told {} summary {}}
    # The charts: figure, label, colour.
    variable sweepCharts {
	mean {mean intensity} #204a87
	maximum maximum #4e9a06
	overloads {overloaded pixels} #cc0000
	above {pixels above the threshold} #75507b
    }
}

# ::frameview::sweepWindowOpen --
#	Whether the Sweep window is open; never without Tk (--stats).
proc ::frameview::sweepWindowOpen {} {
    variable top
    expr {[llength [info commands ::winfo]] && [winfo exists $top.sweep]}
}

# ::frameview::openSweepWindow --
#	Opens the Sweep window on the series (or list of files) on screen
#	and starts measuring it; a click on a chart calls choose with the
#	frame's path appended. Raises the window when it is open.
proc ::frameview::openSweepWindow {choose} {
    variable top
    variable sweepView
    set sweepView(choose) $choose
    if {[sweepWindowOpen]} {
	raise $top.sweep
	return
    }
    buildSweepWindow
    sweepSeriesOnScreen
}

# ::frameview::buildSweepWindow --
#	The window's charts, threshold entry, list of breaks and Export.
proc ::frameview::buildSweepWindow {} {
    variable top
    variable w
    variable sweepCharts
    set s [toplevel $top.sweep]
    wm title $s "Sweep - frameview"
    wm protocol $s WM_DELETE_WINDOW ::frameview::closeSweepWindow
    set bar [ttk::frame $s.bar -padding {6 4}]
    ttk::label $bar.label -text "Count pixels above"
    set w(sweepThreshold) [ttk::entry $bar.threshold -width 7 \
	    -textvariable ::frameview::sweepView(threshold)]
    bind $bar.threshold <Return> ::frameview::sweepThresholdEntered
    ttk::button $bar.export -text "Export..." -command ::frameview::exportSweepDialog
    pack $bar.label $bar.threshold -side left -padx {0 6}
    pack $bar.export -side right
    pack $bar -side top -fill x
    foreach {figure label colour} $sweepCharts {
	set c [canvas $s.$figure -width 640 -height 130 -background white \
		-highlightthickness 0]
	set w(sweep,$figure) $c
	bind $c <Button-1> [list ::frameview::sweepChartClicked $figure %x %y]
	pack $c -side top -fill x
    }
    ttk::label $s.summary -textvariable ::frameview::sweepView(summary) \
	    -anchor w -padding {6 2}
    pack $s.summary -side top -fill x
    set w(sweepBreaks) [listbox $s.breaks -height 4 -activestyle none]
    pack $s.breaks -side top -fill both -expand 1 -padx 6 -pady {0 6}
    bind $w(sweepBreaks) <<ListboxSelect>> ::frameview::sweepBreakChosen
    bind $s <Key-Escape> ::frameview::closeSweepWindow
}

# ::frameview::closeSweepWindow --
#	Closes the window and ends the background work.
proc ::frameview::closeSweepWindow {} {
    variable top
    variable sweepView
    variable sweepCharts
    variable w
    after cancel $sweepView(redraw)
    set sweepView(redraw) {}
    stopSweep
    array unset sweepView axes,*
    if {[sweepWindowOpen]} {
	foreach {figure label colour} $sweepCharts {
	    ::Plotchart::clearcanvas $w(sweep,$figure)
	}
	destroy $top.sweep
    }
}

# ::frameview::sweepSeriesOnScreen --
#	Measures the frames a step can show from the one on screen: the
#	list of files given, else its series in the order of its numbers.
proc ::frameview::sweepSeriesOnScreen {} {
    variable sweepView
    set shown [shownFile]
    set sweepView(told) {}
    if {$shown eq ""} {
	startSweep {} {} {} $sweepView(threshold)
    } elseif {[givenListActive]} {
	set files [framesSteppedTo $shown]
	startSweep $files $files [sweepNumbers $files] $sweepView(threshold)
    } else {
	lassign [seriesSweepFiles $shown] files numbers frames
	startSweep $files $files $numbers $sweepView(threshold) $frames
    }
    redrawSweepSoon
}

# ::frameview::sweepThresholdEntered --
#	A new threshold (Return in its entry) measures the sweep again.
proc ::frameview::sweepThresholdEntered {} {
    variable sweepView
    set problem [thresholdProblem $sweepView(threshold)]
    if {$problem ne ""} {
	setStatus "the threshold must be $problem"
	return
    }
    set sweepView(threshold) [scan [string trim $sweepView(threshold)] %d]
    sweepSeriesOnScreen
}

# ::frameview::sweepFrameShown --
#	A frame was put on screen (frameShown): marked on the charts; a new
#	frame of the series (following, or written since) is added to the
#	sweep, a frame of another series measures that one instead.
proc ::frameview::sweepFrameShown {path args} {
    if {![sweepWindowOpen]} {
	return
    }
    if {[sweepIndexOf $path] eq ""} {
	set number [frameNumber $path]
	set count [sweepFrameCount]
	set last [expr {$count > 0 ? [sweepNumber [expr {$count - 1}]] : ""}]
	set lastFile [expr {$count > 0 ? [sweepFile [expr {$count - 1}]] : ""}]
	if {$number ne "" && $last ne "" && $number > $last && ![givenListActive]
		&& [lindex [seriesName $path] 0] eq [lindex [seriesName $lastFile] 0]
		&& [file dirname $path] eq [file dirname $lastFile]} {
	    addNewSeriesFrames $lastFile $last
	} else {
	    sweepSeriesOnScreen
	    return
	}
    }
    redrawSweepSoon
}
::frameview::listen frameShown ::frameview::sweepFrameShown

# ::frameview::addNewSeriesFrames --
#	Adds the frames of lastFile's series numbered above last.
proc ::frameview::addNewSeriesFrames {lastFile last} {
    lassign [seriesSweepFiles $lastFile] files numbers
    set newFiles {}
    set newNumbers {}
    foreach file $files number $numbers {
	if {$number > $last} {
	    lappend newFiles $file
	    lappend newNumbers $number
	}
    }
    addToSweep $newFiles $newFiles $newNumbers
}

# ::frameview::sweepFigureCame --
#	A frame was measured (sweepChanged): its break, if it has one, in
#	the status line; the charts redrawn once the event loop is idle.
proc ::frameview::sweepFigureCame {index} {
    variable sweepView
    if {![sweepWindowOpen]} {
	return
    }
    foreach {at found} [sweepBreakList] {
	set text [sweepBreakText $at $found]
	if {$text ni $sweepView(told)} {
	    lappend sweepView(told) $text
	    setStatus $text
	}
    }
    redrawSweepSoon
}
::frameview::listen sweepChanged ::frameview::sweepFigureCame

# ::frameview::redrawSweepSoon --
#	One redraw for the figures that come in one turn of the event loop,
#	and at most five a second while they pour in, so that drawing the
#	charts never takes the time keys and steps need.
proc ::frameview::redrawSweepSoon {} {
    variable sweepView
    if {$sweepView(redraw) ne ""} {
	return
    }
    set since [expr {[clock milliseconds] - $sweepView(drawn)}]
    if {$since >= 200} {
	set sweepView(redraw) [after idle ::frameview::redrawSweep]
    } else {
	set sweepView(redraw) [after [expr {200 - $since}] \
		[list after idle ::frameview::redrawSweep]]
    }
}

# ::frameview::sweepAxis --
#	The frame numbers' axis: {first last step}, a little beyond the
#	first and last frame.
proc ::frameview::sweepAxis {} {
    set count [sweepFrameCount]
    if {$count == 0} {
	return {0 1 1}
    }
    set first [sweepNumber 0]
    set last [sweepNumber [expr {$count - 1}]]
    set step [expr {max(1, int([niceCeiling [expr {max(1, $last - $first) / 6.0}]]))}]
    set start [expr {$first - $first % $step}]
    set end [expr {$start + $step * int(ceil(($last - $start + 1.0) / $step))}]
    list $start $end $step
}

# ::frameview::redrawSweep --
#	Draws each chart from the figures in, with the frame on screen and
#	the breaks marked, and the summary and list of breaks.
proc ::frameview::redrawSweep {} {
    variable sweepView
    variable sweepCharts
    variable w
    after cancel $sweepView(redraw)
    set sweepView(redraw) {}
    if {![sweepWindowOpen]} {
	return
    }
    set sweepView(drawn) [clock milliseconds]
    set xAxis [sweepAxis]
    set count [sweepFrameCount]
    set breaks [sweepBreakList]
    set shown [sweepIndexOf [shownFile] [shownFrameIndex]]
    foreach {figure label colour} $sweepCharts {
	set numbers {}
	set values {}
	for {set i 0} {$i < $count} {incr i} {
	    set value [sweepFigure $i $figure]
	    if {$value ne ""} {
		lappend numbers [sweepNumber $i]
		lappend values $value
	    }
	}
	set highest [expr {[llength $values] ? [tcl::mathfunc::max {*}$values] : 0}]
	set yMax [niceCeiling [expr {max(1, $highest)}] {1 1.2 1.5 2 2.5 3 4 5 6 8 10}]
	set c $w(sweep,$figure)
	# The axes drawn again only when they change: the line and marks
	# alone are redrawn as the figures come.
	set axes [list $xAxis $yMax]
	if {![info exists sweepView(axes,$figure)] || $sweepView(axes,$figure) ne $axes} {
	    ::Plotchart::clearcanvas $c
	    set plot [::Plotchart::createXYPlot $c $xAxis [list 0 $yMax [expr {$yMax / 2.0}]]]
	    $plot title $label
	    set sweepView(axes,$figure) $axes
	}
	$c delete sweepData sweepMark
	set coords [sweepChartCoords $c $numbers $values]
	if {[llength $coords] >= 4} {
	    $c create line {*}$coords -fill $colour -tags sweepData
	} elseif {[llength $coords] == 2} {
	    lassign $coords x y
	    $c create oval [expr {$x - 2}] [expr {$y - 2}] [expr {$x + 2}] [expr {$y + 2}] \
		    -fill $colour -outline $colour -tags sweepData
	}
	foreach {index found} $breaks {
	    sweepMark $c [sweepNumber $index] $yMax #ef2929 {4 2} break
	}
	if {$shown ne ""} {
	    sweepMark $c [sweepNumber $shown] $yMax #f57900 {} shown
	}
    }
    set failed 0
    set done 0
    for {set i 0} {$i < $count} {incr i} {
	incr done [expr {[sweepFigure $i mean] ne ""}]
	incr failed [expr {[sweepFailure $i] ne ""}]
    }
    set summary "$done of $count frames measured"
    if {$failed} {
	append summary " ($failed unreadable)"
    }
    set breakCount [expr {[llength $breaks] / 2}]
    append summary [expr {$breakCount == 1 ? "; 1 break" : "; $breakCount breaks"}] \
	    " in the header"
    set sweepView(summary) $summary
    $w(sweepBreaks) delete 0 end
    foreach {index found} $breaks {
	$w(sweepBreaks) insert end [sweepBreakText $index $found]
    }
}

# ::frameview::sweepChartCoords --
#	The canvas coordinates of the points (numbers, values) of chart c,
#	by the plot's own scale (two points of it, then a line each way).
proc ::frameview::sweepChartCoords {c numbers values} {
    if {![llength $numbers]} {
	return {}
    }
    lassign [::Plotchart::coordsToPixel $c 0 0] x0 y0
    lassign [::Plotchart::coordsToPixel $c 1 1] x1 y1
    set xScale [expr {$x1 - $x0}]
    set yScale [expr {$y1 - $y0}]
    set coords {}
    foreach number $numbers value $values {
	lappend coords [expr {$x0 + $number * $xScale}] [expr {$y0 + $value * $yScale}]
    }
    return $coords
}

# ::frameview::sweepMark --
#	A vertical line across chart c at frame number, tagged tag.
proc ::frameview::sweepMark {c number yMax colour dash tag} {
    lassign [::Plotchart::coordsToPixel $c $number 0] x y0
    lassign [::Plotchart::coordsToPixel $c $number $yMax] - y1
    $c create line $x $y0 $x $y1 -fill $colour -width 2 -dash $dash -tags [list sweepMark $tag]
}

# ::frameview::sweepChartClicked --
#	A click at x, y on a chart shows the frame measured nearest it.
proc ::frameview::sweepChartClicked {figure x y} {
    variable sweepView
    variable w
    if {[sweepFrameCount] == 0} {
	return
    }
    lassign [::Plotchart::pixelToCoords $w(sweep,$figure) $x $y] number
    set best {}
    set bestAway {}
    for {set i 0} {$i < [sweepFrameCount]} {incr i} {
	set away [expr {abs([sweepNumber $i] - $number)}]
	if {$best eq "" || $away < $bestAway} {
	    set best $i
	    set bestAway $away
	}
    }
    showSweepFrame $best
}

# ::frameview::sweepBreakChosen --
#	A break chosen in the list shows its frame.
proc ::frameview::sweepBreakChosen {} {
    variable w
    set chosen [$w(sweepBreaks) curselection]
    if {$chosen eq ""} {
	return
    }
    showSweepFrame [lindex [sweepBreakList] [expr {2 * $chosen}]]
}

# ::frameview::showSweepFrame --
#	Shows frame index of the sweep through the window's command.
proc ::frameview::showSweepFrame {index} {
    variable sweepView
    if {$sweepView(choose) ne ""} {
	{*}$sweepView(choose) [sweepFile $index] [sweepFrameIndex $index]
    }
}

# ::frameview::exportSweep --
#	Writes the sweep's CSV to path; says so, or what went wrong with
#	which file, in the status line. A frame, or a file that is not a
#	sweep's CSV, is not written over (writeProblem). Returns 1 when
#	written.
proc ::frameview::exportSweep {path} {
    return [exportCsv $path "the sweep" "a sweep's CSV" \
	    ::frameview::isSweepCsv ::frameview::writeSweepCsv]
}

# ::frameview::exportSweepDialog --
#	Asks where to export the sweep's CSV.
proc ::frameview::exportSweepDialog {} {
    variable top
    set file [shownFile]
    set options [list -parent $top.sweep -title "Export the sweep" \
	    -defaultextension .csv -filetypes {{{CSV files} .csv} {{All files} *}}]
    if {$file ne ""} {
	lappend options -initialdir [file dirname $file] \
		-initialfile [file rootname [fileName $file]]_sweep.csv
    }
    set path [tk_getSaveFile {*}$options]
    if {$path ne ""} {
	exportSweep $path
    }
}
