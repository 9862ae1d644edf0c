# SPDX-License-Identifier: BSD-3-Clause
# sweep.tcl --
#
#	The sweep at a glance: the figures of each frame of a series (mean,
#	maximum, overloads, pixels above a threshold), worked out in the
#	background by the native sweep command, and the header keys that
#	must run on smoothly from frame to frame, checked as the figures
#	come. The Sweep window (draw/sweep.tcl) and --stats read them here;
#	no Tk.

namespace eval ::frameview {
    # The sweep: files (absolute paths, in order), named (as given, for
    # messages and the CSV), numbers (each frame's number: its number in
    # the series, else its place from 1), frames (each one's frame in its
    # file, from 0; {} when every file holds one), figures (index -> the native
    # command's dict), failures (index -> message), breaks (index ->
    # {key value expected ...}), threshold, running (whether the
    # native sweep is at work), quietMs (how long after the frame on
    # screen was last read the sweep waits) and resume (the timer that
    # lets it go on).
    variable sweep
    array set sweep {files {} named {} numbers {} frames {} threshold 100
	running 0 quietMs 200 resume {}}
    variable sweepFigures
    array set sweepFigures {}
    variable sweepFailures
    array set sweepFailures {}
    variable sweepBreaks
    array set sweepBreaks {}
    # ADSC's keys compared from frame to frame: the oscillation's start,
    # which advances by its range, PHI with it where the header keeps the
    # two equal, and those that stay put.
    variable sweepSteadyKeys {OSC_RANGE DISTANCE WAVELENGTH TIME TWOTHETA
	BEAM_CENTER_X BEAM_CENTER_Y SIZE1 SIZE2}
    variable sweepKeys [concat OSC_START PHI $sweepSteadyKeys]
    # Each format's keys compared: the start angle, its step (advancing
    # the start each frame), the angle kept equal to the start where the
    # header does, and the keys that stay put. CBF's are its header lines'
    # ("# Start_angle 0.0000 deg."); an Eiger master's are its goniometer's
    # omega and the geometry its reader gives.
    variable sweepFormatKeys [dict create \
	ADSC [list OSC_START OSC_RANGE PHI $sweepSteadyKeys] \
	CBF {Start_angle Angle_increment {} {Angle_increment Detector_distance
	    Wavelength Beam_xy Exposure_time}} \
	Eiger {Omega Omega_increment {} {Omega_increment Detector_distance
	    Wavelength Beam_center_x Beam_center_y}}]
    # The header lines the native sweep keeps: ADSC's and CBF's.
    variable sweepHeaderKeys [concat $sweepKeys {Start_angle Angle_increment
	Detector_distance Wavelength Beam_xy Exposure_time}]
}

# ::frameview::startSweep --
#	Measures the frames of files (named as given), numbered as numbers
#	says, counting the pixels above threshold; what was measured before
#	is forgotten. Each frame done announces sweepChanged.
#	frames, when given, says which frame of its file each is (from 0):
#	frame N of an Eiger master.
proc ::frameview::startSweep {files named numbers threshold {frames {}}} {
    variable sweep
    variable sweepHeaderKeys
    stopSweep
    array set sweep [list files {} named {} numbers {} frames {} \
	    threshold $threshold running 1]
    clearSweepFigures
    ::frameview::sweep start figures $threshold $sweepHeaderKeys ::frameview::sweepFrameDone
    addToSweep $files $named $numbers $frames
}

# ::frameview::clearSweepFigures --
#	Forgets the figures, failures and breaks of the sweep.
proc ::frameview::clearSweepFigures {} {
    variable sweepFigures
    variable sweepFailures
    variable sweepBreaks
    array unset sweepFigures
    array unset sweepFailures
    array unset sweepBreaks
}

# ::frameview::addToSweep --
#	More frames, after those of the sweep.
proc ::frameview::addToSweep {files named numbers {frames {}}} {
    variable sweep
    if {!$sweep(running) || ![llength $files]} {
	return
    }
    if {[llength $frames] && ![llength $sweep(frames)]} {
	# Frames of one file each so far: frame 0 of each.
	set sweep(frames) [lrepeat [llength $sweep(files)] 0]
    }
    if {[llength $sweep(frames)] && ![llength $frames]} {
	set frames [lrepeat [llength $files] 0]
    }
    lappend sweep(files) {*}$files
    lappend sweep(named) {*}$named
    lappend sweep(numbers) {*}$numbers
    if {[llength $frames]} {
	lappend sweep(frames) {*}$frames
	::frameview::sweep add figures -frames $frames {*}$files
    } else {
	::frameview::sweep add figures {*}$files
    }
}

# ::frameview::stopSweep --
#	Ends the background work; what was measured stays.
proc ::frameview::stopSweep {} {
    variable sweep
    ::frameview::sweep cancel figures
    after cancel $sweep(resume)
    set sweep(resume) {}
    set sweep(running) 0
}

# ::frameview::sweepGiveWay --
#	The frame on screen is about to be read: the sweep's workers start
#	nothing new until quietMs after the last such read (stepping or
#	playing), so that the step has the processors and the memory's
#	bandwidth to itself.
proc ::frameview::sweepGiveWay {} {
    variable sweep
    if {!$sweep(running)} {
	return
    }
    ::frameview::sweep hold figures
    after cancel $sweep(resume)
    set sweep(resume) [after $sweep(quietMs) ::frameview::resumeSweep]
}

::frameview::listen frameReading ::frameview::sweepGiveWay

# ::frameview::resumeSweep --
#	The user has been quiet for a while: the sweep goes on.
proc ::frameview::resumeSweep {} {
    variable sweep
    set sweep(resume) {}
    if {[::frameview::sweep exists figures]} {
	::frameview::sweep release figures
    }
}

# ::frameview::sweepFrameDone --
#	The native sweep measured frame index (outcome ok, with its figures)
#	or could not read it (error, with the message naming the file).
proc ::frameview::sweepFrameDone {index outcome result} {
    variable sweep
    variable sweepFigures
    variable sweepFailures
    if {$outcome eq "ok"} {
	dict set result header [comparedKeys $result]
	set sweepFigures($index) $result
	checkSweepAround $index
    } else {
	set sweepFailures($index) [asNamed $result [lindex $sweep(named) $index]]
	# The next frame measured compares with the one before this one.
	set next [measuredNeighbour $index 1]
	if {$next ne ""} {
	    checkSweepAround $next
	}
    }
    announce sweepChanged $index
}

# ::frameview::comparedKeys --
#	The keys compared from frame to frame of a measured frame (the
#	native sweep's dict), as {key value ...}: ADSC's header values as
#	written; CBF's numbers without their units (Beam_xy as "(x, y)");
#	an Eiger master's omega and the geometry its reader gives.
proc ::frameview::comparedKeys {figures} {
    set header [dict get $figures header]
    switch -- [dict get $figures format] {
	CBF {
	    set pairs {}
	    foreach {key value} $header {
		if {$key eq "Beam_xy"} {
		    regexp {^\([^)]*\)} $value value
		} elseif {$key in {Start_angle Angle_increment Detector_distance
			Wavelength Exposure_time}} {
		    set value [lindex [split $value] 0]
		} else {
		    continue
		}
		lappend pairs $key $value
	    }
	    return $pairs
	}
	Eiger {
	    set pairs [dict filter $header key Omega Omega_increment]
	    set geometry [dict get $figures geometry]
	    foreach {key name} {Detector_distance distance Wavelength wavelength
		    Beam_center_x beamColumn Beam_center_y beamRow} {
		if {[dict get $geometry $name] ne ""} {
		    lappend pairs $key [dict get $geometry $name]
		}
	    }
	    return $pairs
	}
    }
    return $header
}

# ::frameview::sweepFormat --
#	The format whose keys frame index is compared by: ADSC, CBF or
#	Eiger.
proc ::frameview::sweepFormat {index} {
    variable sweepFigures
    variable sweepFormatKeys
    set format [dict get $sweepFigures($index) format]
    expr {[dict exists $sweepFormatKeys $format] ? $format : "ADSC"}
}

# ::frameview::measuredNeighbour --
#	The index of the nearest frame measured after (step 1) or before
#	(step -1) index, or "".
proc ::frameview::measuredNeighbour {index step} {
    variable sweep
    variable sweepFigures
    set count [llength $sweep(files)]
    for {set i [expr {$index + $step}]} {$i >= 0 && $i < $count} {incr i $step} {
	if {[info exists sweepFigures($i)]} {
	    return $i
	}
    }
    return {}
}

# ::frameview::checkSweepAround --
#	The breaks of frame index against the frame measured before it, and
#	of the one measured after it against index.
proc ::frameview::checkSweepAround {index} {
    foreach {earlier later} [list [measuredNeighbour $index -1] $index \
	    $index [measuredNeighbour $index 1]] {
	if {$later ne ""} {
	    checkSweepFrame $earlier $later
	}
    }
}

# ::frameview::checkSweepFrame --
#	Keeps the breaks of frame later against frame earlier ("": none
#	before it, so none).
proc ::frameview::checkSweepFrame {earlier later} {
    variable sweep
    variable sweepFigures
    variable sweepBreaks
    unset -nocomplain sweepBreaks($later)
    if {$earlier eq ""} {
	return
    }
    set frames [expr {[lindex $sweep(numbers) $later] - [lindex $sweep(numbers) $earlier]}]
    set format [sweepFormat $earlier]
    if {[sweepFormat $later] ne $format} {
	# Frames of another detector: no key of one is the other's.
	set found [list format [sweepFormat $later] $format]
    } else {
	set found [headerBreaks [dict get $sweepFigures($earlier) header] \
		[dict get $sweepFigures($later) header] $frames $format]
    }
    if {[llength $found]} {
	set sweepBreaks($later) $found
    }
}

# ::frameview::headerBreaks --
#	What does not run on smoothly from a frame's header pairs (before)
#	to those of the frame frames later (after), by the keys of format
#	(sweepFormatKeys): {key value expected ...}, value "" for a key that
#	went missing. The start (ADSC's OSC_START) must advance by frames
#	times its step (OSC_RANGE), within a twentieth of the step (at least
#	0.002 degrees, as headers give three decimals); PHI the same, when
#	before keeps it equal to OSC_START. The steady keys must stay
#	within a thousandth of their value (at least one unit of the last
#	decimal the header writes), whole numbers (SIZE1, SIZE2) exactly,
#	anything not a number as the same text.
proc ::frameview::headerBreaks {before after frames {format ADSC}} {
    variable sweepFormatKeys
    lassign [dict get $sweepFormatKeys $format] startKey rangeKey withStart steadyKeys
    set found {}
    if {[dict exists $before $startKey] && [dict exists $before $rangeKey]
	    && [string is double -strict [dict get $before $startKey]]
	    && [string is double -strict [dict get $before $rangeKey]]} {
	set start [dict get $before $startKey]
	set range [dict get $before $rangeKey]
	set expected [expr {$start + $frames * $range}]
	set tolerance [expr {max(abs($range) / 20.0, 0.002)}]
	set angleKeys $startKey
	if {$withStart ne "" && [dict exists $before $withStart]
		&& [string is double -strict [dict get $before $withStart]]
		&& abs([dict get $before $withStart] - $start) <= $tolerance} {
	    lappend angleKeys $withStart
	}
	foreach key $angleKeys {
	    set value [headerValue $after $key]
	    if {![string is double -strict $value] || abs($value - $expected) > $tolerance} {
		lappend found $key $value [formatLike $expected $start]
	    }
	}
    }
    foreach key $steadyKeys {
	if {![dict exists $before $key]} {
	    continue
	}
	set was [dict get $before $key]
	set value [headerValue $after $key]
	if {![steadyValue $was $value]} {
	    lappend found $key $value $was
	}
    }
    return $found
}

# ::frameview::headerValue --
#	The text of key in a frame's header pairs, "" when it has none (as
#	written: never through expr, which would make "0.100" 0.1).
proc ::frameview::headerValue {pairs key} {
    if {[dict exists $pairs $key]} {
	return [dict get $pairs $key]
    }
    return {}
}

# ::frameview::steadyValue --
#	Whether value is was as a steady header key has it (headerBreaks).
proc ::frameview::steadyValue {was value} {
    if {[string is entier -strict $was] && [string is entier -strict $value]} {
	return [expr {$was == $value}]
    }
    if {[string is double -strict $was] && [string is double -strict $value]} {
	set tolerance [expr {max(abs($was) / 1000.0, [lastPlace $was])}]
	return [expr {abs($value - $was) <= $tolerance}]
    }
    return [expr {$was eq $value}]
}

# ::frameview::lastPlace --
#	One unit of the last decimal place text (a number) writes: 0.01 for
#	"90.00", 1 for "90".
proc ::frameview::lastPlace {text} {
    if {[regexp {\.(\d+)$} $text -> decimals]} {
	return [expr {10.0 ** -[string length $decimals]}]
    }
    return 1.0
}

# ::frameview::formatLike --
#	value written with as many decimals as the header's text like.
proc ::frameview::formatLike {value like} {
    set decimals [expr {[regexp {\.(\d+)$} $like -> digits] ? [string length $digits] : 0}]
    format %.*f $decimals $value
}

# ::frameview::sweepFrameCount, sweepFile, sweepNumber, sweepIndexOf --
#	The frames of the sweep; the file and number of one; the index of a
#	file's frame ("" when it is none of them).
proc ::frameview::sweepFrameCount {} {
    variable sweep
    llength $sweep(files)
}
proc ::frameview::sweepFile {index} {
    variable sweep
    lindex $sweep(files) $index
}
proc ::frameview::sweepNumber {index} {
    variable sweep
    lindex $sweep(numbers) $index
}
proc ::frameview::sweepIndexOf {path {frame 0}} {
    variable sweep
    set index [lsearch -exact $sweep(files) $path]
    if {$index >= 0 && [llength $sweep(frames)]} {
	foreach at [lsearch -all -exact $sweep(files) $path] {
	    if {[lindex $sweep(frames) $at] == $frame} {
		return $at
	    }
	}
	return {}
    }
    expr {$index < 0 ? "" : $index}
}

# ::frameview::sweepFrameIndex --
#	Which frame of its file frame index of the sweep is (from 0).
proc ::frameview::sweepFrameIndex {index} {
    variable sweep
    expr {[llength $sweep(frames)] ? [lindex $sweep(frames) $index] : 0}
}

# ::frameview::sweepThreshold, sweepRunning --
proc ::frameview::sweepThreshold {} {
    variable sweep
    return $sweep(threshold)
}
proc ::frameview::sweepRunning {} {
    variable sweep
    return $sweep(running)
}

# ::frameview::sweepPending --
#	Frames added and not measured yet.
proc ::frameview::sweepPending {} {
    if {![::frameview::sweep exists figures]} {
	return 0
    }
    ::frameview::sweep pending figures
}

# ::frameview::sweepFigure --
#	A figure (mean, maximum, overloads, above) of frame index, or ""
#	when it is not measured (yet, or at all).
proc ::frameview::sweepFigure {index name} {
    variable sweepFigures
    if {![info exists sweepFigures($index)]} {
	return {}
    }
    dict get $sweepFigures($index) $name
}

# ::frameview::sweepFailure --
#	Why frame index could not be measured, or "".
proc ::frameview::sweepFailure {index} {
    variable sweepFailures
    expr {[info exists sweepFailures($index)] ? $sweepFailures($index) : ""}
}

# ::frameview::sweepBreakList --
#	The frames where the header does not run on, in order: {index
#	{key value expected ...} ...}.
proc ::frameview::sweepBreakList {} {
    variable sweepBreaks
    set list {}
    foreach index [lsort -integer [array names sweepBreaks]] {
	lappend list $index $sweepBreaks($index)
    }
    return $list
}

# ::frameview::sweepBreakText --
#	A frame's break in words: "frame 361: OSC_START 90.00, expected
#	36.10", each key that broke.
proc ::frameview::sweepBreakText {index found} {
    set parts {}
    foreach {key value expected} $found {
	if {$value eq ""} {
	    lappend parts "$key missing, expected $expected"
	} else {
	    lappend parts "$key $value, expected $expected"
	}
    }
    return "frame [sweepNumber $index]: [join $parts {; }]"
}

# ::frameview::sweepCsvKeys --
#	The keys the CSV carries: those compared of each format measured,
#	ADSC's when none is.
proc ::frameview::sweepCsvKeys {} {
    variable sweepFigures
    variable sweepFormatKeys
    variable sweepKeys
    set formats {}
    foreach index [array names sweepFigures] {
	set format [sweepFormat $index]
	if {$format ni $formats} {
	    lappend formats $format
	}
    }
    if {![llength $formats]} {
	return $sweepKeys
    }
    set keys {}
    foreach format [dict keys $sweepFormatKeys] {
	if {$format ni $formats} {
	    continue
	}
	lassign [dict get $sweepFormatKeys $format] start range withStart steady
	foreach key [concat $start $withStart $steady] {
	    if {$key ni $keys} {
		lappend keys $key
	    }
	}
    }
    return $keys
}

# ::frameview::sweepCsvHeader --
#	The CSV's header row.
proc ::frameview::sweepCsvHeader {threshold {keys {}}} {
    variable sweepKeys
    if {![llength $keys]} {
	set keys $sweepKeys
    }
    join [concat frame file mean maximum overloads above_$threshold $keys break] ,
}

# ::frameview::isSweepCsv --
#	Whether the file at path starts as the sweep's CSV does.
proc ::frameview::isSweepCsv {path} {
    string match "frame,file,mean,maximum,overloads,above_*" [firstBytes $path 48]
}

# ::frameview::csvField --
#	text as a CSV field: quoted when it holds a comma, quote or line end.
proc ::frameview::csvField {text} {
    if {[regexp {[",\r\n]} $text]} {
	return "\"[string map {\" \"\"} $text]\""
    }
    return $text
}

# ::frameview::sweepCsv --
#	The sweep as CSV: a row a frame measured, in the sweep's order (a
#	frame that could not be read has none): its number, file as named,
#	figures, the header keys compared and its break in words.
proc ::frameview::sweepCsv {} {
    variable sweep
    variable sweepFigures
    variable sweepBreaks
    set keys [sweepCsvKeys]
    set lines [list [sweepCsvHeader $sweep(threshold) $keys]]
    set count [llength $sweep(files)]
    for {set i 0} {$i < $count} {incr i} {
	if {![info exists sweepFigures($i)]} {
	    continue
	}
	set figures $sweepFigures($i)
	set header [dict get $figures header]
	set row [list [lindex $sweep(numbers) $i] [lindex $sweep(named) $i] \
		[format %.3f [dict get $figures mean]] [dict get $figures maximum] \
		[dict get $figures overloads] [dict get $figures above]]
	foreach key $keys {
	    lappend row [headerValue $header $key]
	}
	set break {}
	if {[info exists sweepBreaks($i)]} {
	    set break [sweepBreakText $i $sweepBreaks($i)]
	}
	lappend row $break
	lappend lines [join [lmap field $row {csvField $field}] ,]
    }
    return [join $lines \n]\n
}

# ::frameview::writeSweepCsv --
#	Writes the sweep's CSV (UTF-8) to output, whole or not at all.
proc ::frameview::writeSweepCsv {output} {
    writeInPlace $output [sweepCsv] {-encoding utf-8 -translation lf}
}

# ::frameview::seriesSweepFiles --
#	The frames of path's series in order of their numbers, as {files
#	numbers frames}; path alone (numbered 1) when it is in no series;
#	the frames of a file of several (an Eiger master), numbered from 1,
#	with frames their place in it.
proc ::frameview::seriesSweepFiles {path} {
    set inFile [fileFrameCount $path]
    if {$inFile > 1} {
	set numbers {}
	set frames {}
	for {set k 0} {$k < $inFile} {incr k} {
	    lappend numbers [expr {$k + 1}]
	    lappend frames $k
	}
	return [list [lrepeat $inFile $path] $numbers $frames]
    }
    set folder [file dirname $path]
    set members [lsort -integer -stride 2 -index 1 [seriesMembers $path]]
    if {![llength $members]} {
	return [list [list $path] 1]
    }
    set files {}
    set numbers {}
    foreach {name number} $members {
	lappend files [inFolder $folder $name]
	lappend numbers $number
    }
    list $files $numbers {}
}

# ::frameview::fileFrameCount --
#	The frames the file at path holds (an Eiger master's every frame);
#	1 for a file that cannot be read, whose failure the sweep names.
proc ::frameview::fileFrameCount {path} {
    if {[catch {::frameview::framesInFile $path} counts]} {
	return 1
    }
    lindex $counts 1
}

# ::frameview::sweepFrameList --
#	files as a sweep measures them, as {files named frames}: an Eiger
#	master's every frame (frames their places in it), one a file else.
#	Each is opened on this thread, where an Eiger master that cannot be
#	read is named with the reader's own words.
proc ::frameview::sweepFrameList {files} {
    set paths {}
    set named {}
    set frames {}
    foreach file $files {
	set inFile [fileFrameCount $file]
	for {set k 0} {$k < max(1, $inFile)} {incr k} {
	    lappend paths [absolutePath $file]
	    lappend named $file
	    lappend frames $k
	}
    }
    list $paths $named $frames
}

# ::frameview::sweepNumbers --
#	The numbers of files taken as a sweep in their order: their numbers
#	in their series when each has one and they rise (a frame missing is
#	a gap the oscillation must skip), else their places from 1.
proc ::frameview::sweepNumbers {files} {
    set numbers {}
    set last {}
    foreach file $files {
	set number [frameNumber $file]
	if {$number eq "" || ($last ne "" && $number <= $last)} {
	    set numbers {}
	    for {set i 1} {$i <= [llength $files]} {incr i} {
		lappend numbers $i
	    }
	    return $numbers
	}
	lappend numbers $number
	set last $number
    }
    return $numbers
}

# ::frameview::thresholdProblem --
#	What is wrong with text as the level pixels are counted above: ""
#	for a whole number 0 to 65535.
proc ::frameview::thresholdProblem {text} {
    set text [string trim $text]
    if {![regexp {^[0-9]+$} $text] || [scan $text %d] > 65535} {
	return "a whole number 0 to 65535, not \"$text\""
    }
    return {}
}
