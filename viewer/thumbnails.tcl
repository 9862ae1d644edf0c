# thumbnails.tcl --
#
#	frameview --thumbnails DIR ... FILE...: a PNG of each frame, shrunk
#	by the strongest pixel of each block as the zoomed-out view shows it,
#	made by worker processes (this program again, one frame at a time
#	through a pipe) while this one shows the progress on stderr.

namespace eval ::frameview {
    # The program the workers run.
    variable thumbnailProgram [file join [file dirname [file normalize [info script]]] frameview.tcl]
    # The run: todo (frames left, each {path thumbnail}), busy (worker ->
    # its frame), counts, start time, and how progress was last shown.
    variable thumbs
}

# ::frameview::isThumbnailRun --
#	Whether the command line asks for thumbnails (or is a worker's).
proc ::frameview::isThumbnailRun {arguments} {
    expr {"--thumbnails" in $arguments || [lindex $arguments 0] eq "--thumbnail-worker"}
}

# ::frameview::thumbnailMain --
#	The thumbnail program: returns its exit status, 2 for a usage error,
#	1 when a frame failed.
proc ::frameview::thumbnailMain {arguments} {
    if {[lindex $arguments 0] eq "--thumbnail-worker"} {
	thumbnailWorker {*}[lrange $arguments 1 end]
	return 0
    }
    # No window: the event loop that waits for the workers would show
    # Tk's main one.
    wm withdraw .
    if {[catch {parseThumbnailArguments $arguments} options]} {
	puts stderr "frameview: $options"
	return 2
    }
    return [makeThumbnails $options]
}

# ::frameview::parseThumbnailArguments --
#	A dict: folder, size, window, jobs, force, files; an error with the
#	usage when the arguments make no sense.
proc ::frameview::parseThumbnailArguments {arguments} {
    set options [dict create folder {} size 512 window {0 0} jobs {} force 0 files {}]
    while {[llength $arguments]} {
	set arguments [lassign $arguments argument]
	switch -- $argument {
	    --thumbnails - --size - -j {
		if {![llength $arguments]} {
		    error "$argument needs [dict get {--thumbnails {a folder DIR} --size PIXELS -j JOBS} $argument]\n[usage]"
		}
		set arguments [lassign $arguments value]
		switch -- $argument {
		    --thumbnails {dict set options folder $value}
		    --size {dict set options size [wholeNumber $value "--size needs pixels, a whole number"]}
		    -j {dict set options jobs [wholeNumber $value "-j needs a number of jobs, a whole number"]}
		}
	    }
	    --window {
		set arguments [parseWindowOption $arguments options]
	    }
	    --force {
		dict set options force 1
	    }
	    -h - --help {
		error [usage]
	    }
	    default {
		if {[string match -* $argument]} {
		    error "unexpected argument \"$argument\"\n[usage]"
		}
		dict lappend options files $argument
	    }
	}
    }
    if {![llength [dict get $options files]]} {
	error "--thumbnails needs frame FILEs\n[usage]"
    }
    return $options
}

# ::frameview::thumbnailName --
#	The thumbnail's file name for a frame: its name without .img and
#	without a compression suffix, as PNG.
proc ::frameview::thumbnailName {path} {
    set name [withoutCompression [fileName $path]]
    if {[string match *.img $name]} {
	set name [string range $name 0 end-4]
    }
    return $name.png
}

# ::frameview::writeThumbnail --
#	Reads the frame at path into photo through window, shrinks it to at
#	most size pixels on the long side and writes it to output as PNG,
#	through a name of its own so that an interrupted write never passes
#	for a thumbnail.
proc ::frameview::writeThumbnail {photo path output size window} {
    try {
	set frame [loadIntoPhoto $photo [literalPath $path] $window 0]
	set factor [shrinkToFit [dict get $frame width] [dict get $frame height] $size $size]
	if {$factor > 1} {
	    shrinkPhoto $photo $photo $factor
	}
	set partial [file join [file dirname $output] .[file tail $output].[pid]]
	if {[catch {
	    $photo write [literalPath $partial] -format png
	    file rename -force -- [literalPath $partial] [literalPath $output]
	} message]} {
	    file delete -force -- [literalPath $partial]
	    error "couldn't write thumbnail \"$output\": $message"
	}
    } finally {
	releaseCopy $photo
    }
}

# ::frameview::thumbnailWorker --
#	A worker: for each line {path thumbnail} on stdin, writes that
#	thumbnail and answers "written" or "failed MESSAGE" on stdout.
proc ::frameview::thumbnailWorker {size min max} {
    fconfigure stdin -encoding utf-8 -translation lf
    fconfigure stdout -encoding utf-8 -translation lf -buffering line
    set photo [image create photo]
    while {[gets stdin line] >= 0} {
	lassign [unescapeLine $line] path output
	if {[catch {writeThumbnail $photo $path $output $size [list $min $max]} message]} {
	    puts "failed [escapeLine $message]"
	} else {
	    puts written
	}
    }
    image delete $photo
}

# ::frameview::escapeLine --
#	text on one line: backslashes and line ends written as \\, \n, \r.
proc ::frameview::escapeLine {text} {
    string map {\\ \\\\ \n \\n \r \\r} $text
}

proc ::frameview::unescapeLine {line} {
    string map {\\\\ \\ \\n \n \\r \r} $line
}

# ::frameview::makeThumbnails --
#	Writes the thumbnails options ask for, -j workers at a time; returns
#	the exit status.
proc ::frameview::makeThumbnails {options} {
    variable thumbs
    set folder [dict get $options folder]
    if {[catch {file mkdir [literalPath $folder]} message]} {
	puts stderr "frameview: $message"
	return 1
    }
    array unset thumbs
    array set thumbs {
	todo {} written 0 current 0 failed 0 finished 0 shownAt 0 lineLength 0
    }
    set thumbs(total) [llength [dict get $options files]]
    set thumbs(terminal) [expr {![catch {fconfigure stderr -mode}]}]
    set thumbs(started) [clock milliseconds]
    planThumbnails $folder [dict get $options files] [dict get $options force]
    set jobs [dict get $options jobs]
    if {$jobs eq ""} {
	set jobs [processorCount]
    }
    set jobs [expr {min($jobs, [llength $thumbs(todo)])}]
    for {set k 0} {$k < $jobs} {incr k} {
	startThumbnailWorker [dict get $options size] [dict get $options window]
    }
    if {$jobs > 0} {
	vwait ::frameview::thumbs(finished)
    }
    showThumbnailSummary
    expr {$thumbs(failed) > 0}
}

# ::frameview::planThumbnails --
#	Sorts the frames into thumbnails to write and thumbnails up to date
#	(not older than their frame; all are rewritten when forced); two
#	frames of the same name fail, as their thumbnails would collide.
proc ::frameview::planThumbnails {folder files force} {
    variable thumbs
    set frameOf [dict create]
    foreach path $files {
	set output [file join $folder [thumbnailName $path]]
	if {[dict exists $frameOf $output]} {
	    thumbnailFailed "\"$path\" and \"[dict get $frameOf $output]\" would both make \"$output\""
	    continue
	}
	dict set frameOf $output $path
	if {!$force && [thumbnailUpToDate $path $output]} {
	    incr thumbs(current)
	} else {
	    lappend thumbs(todo) [list $path $output]
	}
    }
}

proc ::frameview::thumbnailUpToDate {path output} {
    expr {![catch {file mtime [literalPath $output]} made]
	    && ![catch {file mtime [literalPath $path]} changed] && $changed <= $made}
}

# ::frameview::processorCount --
#	The processors this process may run on (a batch system's share).
proc ::frameview::processorCount {} {
    if {[catch {exec nproc} count] || ![string is integer -strict $count] || $count < 1} {
	return 1
    }
    return $count
}

# ::frameview::startThumbnailWorker --
#	Starts a worker and gives it its first frame.
proc ::frameview::startThumbnailWorker {size window} {
    variable thumbnailProgram
    variable thumbs
    set worker [open |[list [info nameofexecutable] $thumbnailProgram \
	    --thumbnail-worker $size {*}$window 2>@stderr] r+]
    fconfigure $worker -encoding utf-8 -translation lf -buffering line
    fileevent $worker readable [list ::frameview::thumbnailAnswered $worker]
    set thumbs(busy,$worker) {}
    giveThumbnailWork $worker
}

# ::frameview::giveThumbnailWork --
#	Sends worker the next frame, or lets it go when there is none.
proc ::frameview::giveThumbnailWork {worker} {
    variable thumbs
    if {![llength $thumbs(todo)]} {
	stopThumbnailWorker $worker
	return
    }
    set thumbs(todo) [lassign $thumbs(todo) work]
    set thumbs(busy,$worker) $work
    if {[catch {puts $worker [escapeLine $work]}]} {
	workerEnded $worker
    }
}

# ::frameview::thumbnailAnswered --
#	A worker's answer for its frame: counted, a failure told; then its
#	next frame.
proc ::frameview::thumbnailAnswered {worker} {
    variable thumbs
    if {[catch {gets $worker line} length] || $length < 0} {
	workerEnded $worker
	return
    }
    set work $thumbs(busy,$worker)
    set thumbs(busy,$worker) {}
    if {$line eq "written"} {
	incr thumbs(written)
    } else {
	thumbnailFailed [unescapeLine [string range $line 7 end]]
    }
    showThumbnailProgress
    giveThumbnailWork $worker
}

# ::frameview::workerEnded --
#	A worker died: its frame failed; without workers the rest fail too.
proc ::frameview::workerEnded {worker} {
    variable thumbs
    set work $thumbs(busy,$worker)
    stopThumbnailWorker $worker
    if {$work ne ""} {
	thumbnailFailed "the worker making \"[lindex $work 1]\" of \"[lindex $work 0]\" ended"
    }
    if {![llength [array names thumbs busy,*]]} {
	foreach work $thumbs(todo) {
	    thumbnailFailed "no worker left for \"[lindex $work 0]\""
	}
	set thumbs(todo) {}
	set thumbs(finished) 1
    }
}

proc ::frameview::stopThumbnailWorker {worker} {
    variable thumbs
    unset thumbs(busy,$worker)
    catch {close $worker}
    if {![llength [array names thumbs busy,*]]} {
	set thumbs(finished) 1
    }
}

# ::frameview::thumbnailFailed --
#	Tells a failure on stderr, on a line of its own.
proc ::frameview::thumbnailFailed {message} {
    variable thumbs
    incr thumbs(failed)
    clearProgressLine
    puts stderr "frameview: $message"
}

# ::frameview::showThumbnailProgress --
#	Frames done of all, the rate and the time left: in place on a
#	terminal (a few times a second), else a line every few seconds.
proc ::frameview::showThumbnailProgress {} {
    variable thumbs
    set now [clock milliseconds]
    if {$now - $thumbs(shownAt) < ($thumbs(terminal) ? 200 : 5000)} {
	return
    }
    set thumbs(shownAt) $now
    set done [expr {$thumbs(written) + $thumbs(failed) + $thumbs(current)}]
    set made [expr {$thumbs(written) + $thumbs(failed)}]
    set seconds [expr {max(0.001, ($now - $thumbs(started)) / 1000.0)}]
    set rate [expr {$made / $seconds}]
    set text [format "thumbnails: %d of %d frames, %.1f frames/s" $done $thumbs(total) $rate]
    if {$rate > 0} {
	append text ", [ageText [expr {round(($thumbs(total) - $done) / $rate)}]] left"
    }
    if {$thumbs(terminal)} {
	puts -nonewline stderr "\r[format %-*s $thumbs(lineLength) $text]"
	flush stderr
	set thumbs(lineLength) [string length $text]
    } else {
	puts stderr $text
    }
}

# ::frameview::clearProgressLine --
#	Blanks the progress line on a terminal, for a line of another kind.
proc ::frameview::clearProgressLine {} {
    variable thumbs
    if {$thumbs(terminal) && $thumbs(lineLength)} {
	puts -nonewline stderr "\r[string repeat { } $thumbs(lineLength)]\r"
	set thumbs(lineLength) 0
	set thumbs(shownAt) 0
    }
}

proc ::frameview::showThumbnailSummary {} {
    variable thumbs
    clearProgressLine
    set seconds [expr {([clock milliseconds] - $thumbs(started)) / 1000.0}]
    set made [expr {$thumbs(written) + $thumbs(failed)}]
    puts stderr [format "thumbnails: %d %s in %.1f s (%.1f frames/s): %d written, %d up to date, %d failed" \
	    $thumbs(total) [expr {$thumbs(total) == 1 ? "frame" : "frames"}] $seconds [expr {$made / max(0.001, $seconds)}] \
	    $thumbs(written) $thumbs(current) $thumbs(failed)]
}
