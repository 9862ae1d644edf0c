# SPDX-License-Identifier: BSD-3-Clause
# thumbnails.tcl --
#
#	frameview --thumbnails DIR ... FILE...: a PNG of each frame, shrunk
#	by the strongest pixel of each block as the zoomed-out view shows it,
#	made by worker processes (this program again, one frame at a time
#	through a pipe) while this one shows the progress on stderr. None of
#	them loads Tk: the frames are read into the frame store and their
#	PNGs drawn and encoded natively, so a run needs no display.

namespace eval ::frameview {
    # The program the workers run.
    variable thumbnailProgram [file join [file dirname [file dirname [file normalize [info script]]]] \
	    frameview.tcl]
    # The run: todo (frames left, each {path thumbnail}), busy (worker ->
    # its frame), counts, start time, and how progress was last shown.
    variable thumbs
    # Workers at most, whatever -j asks: each holds a frame in memory.
    variable maxThumbnailJobs 128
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
	if {[catch {parseWorkerArguments [lrange $arguments 1 end]} settings]} {
	    printMessage $settings
	    return 2
	}
	thumbnailWorker {*}$settings
	return 0
    }
    if {[catch {parseThumbnailArguments $arguments} options]} {
	printMessage $options
	return 2
    }
    return [makeThumbnails $options]
}

# ::frameview::parseWorkerArguments --
#	The worker's size, window, folder of partial files and colour map
#	from its command line (which --thumbnails writes); an error of one
#	line when someone else got it wrong.
proc ::frameview::parseWorkerArguments {arguments} {
    set needs "--thumbnail-worker needs SIZE MIN MAX FOLDER MAP (frameview --thumbnails starts it)"
    if {[llength $arguments] != 5} {
	error $needs
    }
    lassign $arguments size min max folder colours
    if {[catch {wholeNumber $size "SIZE"} size]} {
	error "$needs: $size"
    }
    set problem [parseWindow $min $max window]
    if {$problem ne ""} {
	error "$needs: MIN and MAX must be $problem"
    }
    if {$folder eq "" || ![file isdirectory [absolutePath $folder]]} {
	error "$needs: no folder \"$folder\""
    }
    if {[catch {checkColourMap $colours} message]} {
	error "$needs: $message"
    }
    list $size $window $folder $colours
}

# ::frameview::parseThumbnailArguments --
#	A dict: folder, size, window, colours, jobs, force, files; an error with the
#	usage when the arguments make no sense. "--" ends the options.
proc ::frameview::parseThumbnailArguments {arguments} {
    set options [dict create folder {} size 512 window {0 0} colours inverted jobs {} force 0 files {}]
    while {[llength $arguments]} {
	set arguments [lassign $arguments argument]
	switch -- $argument {
	    --thumbnails {
		dict set options folder [takeValue arguments --thumbnails "a folder DIR"]
	    }
	    --colours {
		dict set options colours [colourOption [takeValue arguments --colours "a colour map MAP"]]
	    }
	    --size {
		set size [takeValue arguments --size PIXELS]
		dict set options size [wholeNumber $size "--size needs pixels, a whole number"]
	    }
	    -j {
		set jobs [takeValue arguments -j JOBS]
		dict set options jobs [wholeNumber $jobs "-j needs a number of jobs, a whole number"]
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
	    -- {
		dict lappend options files {*}$arguments
		break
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

# ::frameview::thumbnailPath --
#	Where the thumbnail of the frame at path goes in folder.
proc ::frameview::thumbnailPath {folder path} {
    inFolder $folder [thumbnailName $path]
}

# ::frameview::partialPath --
#	The file the worker with processId writes output's thumbnail to
#	before it is renamed into place: in the run's private folder, where
#	no one else can plant a link or a file of that name.
proc ::frameview::partialPath {private output processId} {
    inFolder $private [fileName $output].$processId
}

# ::frameview::notRegularThumbnail --
#	Whether something other than a regular file or a link (which the
#	rename replaces) is at output: a directory would take the thumbnail in.
proc ::frameview::notRegularThumbnail {output} {
    expr {![catch {file lstat [absolutePath $output] info}] && $info(type) ni {file link}}
}

# ::frameview::writeThumbnail --
#	Reads the frame at path into the store under key, draws it through
#	window, shrunk to at most size pixels on the long side, and writes it
#	to output as PNG, through a partial file in the private folder so
#	that an interrupted write never passes for a thumbnail.
proc ::frameview::writeThumbnail {key path output size window private {colours inverted}} {
    if {[catch {store load $key [absolutePath $path]} frame options]} {
	return -options $options [asNamed $frame $path]
    }
    set factor [shrinkToFit [dict get $frame width] [dict get $frame height] $size $size]
    set png [framePng $key -window $window -shrink $factor -colours $colours]
    set partial [partialPath [absolutePath $private] $output [pid]]
    if {[catch {
	writePartial $png $partial
	holdForTest
	putInPlace $partial $output
    } message options]} {
	file delete -force -- $partial
	error "couldn't write thumbnail \"$output\": [openFailure $message [dict get $options -errorcode]]"
    }
}

# ::frameview::writePartial --
#	Writes the PNG bytes data to a new file partial. The file is made
#	here and nowhere else (EXCL: no link or file of that name is followed
#	or reused); its permissions are the umask's, as for any file the
#	user writes.
proc ::frameview::writePartial {data partial} {
    set partial [absolutePath $partial]
    set f [open $partial {WRONLY CREAT EXCL BINARY} 0666]
    if {[catch {puts -nonewline $f $data; flush $f} message options]} {
	catch {close $f}
	return -options $options $message
    }
    # A write that fails (a full disk) shows at the flush above.
    close $f
}

# ::frameview::holdForTest --
#	Tests stop a worker here, with its partial file written, by naming a
#	FIFO in FRAMEVIEW_THUMBNAIL_TEST_HOLD: the open waits for a writer.
proc ::frameview::holdForTest {} {
    if {[info exists ::env(FRAMEVIEW_THUMBNAIL_TEST_HOLD)]} {
	close [open [absolutePath $::env(FRAMEVIEW_THUMBNAIL_TEST_HOLD)] r]
    }
}

# ::frameview::thumbnailWorker --
#	A worker: says "ready" once it runs, then for each line {path
#	thumbnail} on stdin writes that thumbnail and answers "written" or
#	"failed MESSAGE" on stdout, until stdin ends or the run that started
#	it is gone. Each frame replaces the last in the store.
proc ::frameview::thumbnailWorker {size window private colours} {
    fconfigure stdin -encoding utf-8 -translation lf
    fconfigure stdout -encoding utf-8 -translation lf -buffering line
    set key ::frameview::thumbnail
    if {![catch {puts ready}]} {
	while {[gets stdin line] >= 0} {
	    lassign [unescapeLine $line] path output
	    if {[catch {writeThumbnail $key $path $output $size $window $private $colours} message]} {
		set answer "failed [escapeLine $message]"
	    } else {
		set answer written
	    }
	    if {[catch {puts $answer}]} {
		break
	    }
	}
    }
    store drop $key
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
    variable maxThumbnailJobs
    set folder [dict get $options folder]
    if {$folder eq "" || [catch {file mkdir [absolutePath $folder]} message]} {
	if {$folder eq ""} {
	    set message "--thumbnails needs a folder DIR, not an empty name"
	}
	printMessage [asNamed $message $folder]
	return 1
    }
    array unset thumbs
    array set thumbs {
	todo {} written 0 current 0 failed 0 finished 0 shownAt 0 lineLength 0
	deaths {} everReady 0 refusedNoted 0 private {} watcher {}
    }
    set thumbs(total) [llength [dict get $options files]]
    set thumbs(terminal) [expr {![catch {fconfigure stderr -mode}]}]
    set thumbs(started) [clock milliseconds]
    set thumbs(size) [dict get $options size]
    set thumbs(window) [dict get $options window]
    set thumbs(colours) [dict get $options colours]
    planThumbnails $folder [dict get $options files] [dict get $options force]
    set jobs [dict get $options jobs]
    if {$jobs eq ""} {
	set jobs [processorCount]
    }
    set jobs [expr {min($jobs, [llength $thumbs(todo)])}]
    if {$jobs > $maxThumbnailJobs} {
	puts stderr "frameview: -j $jobs capped at $maxThumbnailJobs workers"
	set jobs $maxThumbnailJobs
    }
    set thumbs(jobs) $jobs
    if {$jobs > 0} {
	if {[catch {makePrivateFolder $folder} message]} {
	    clearProgressLine
	    printMessage "couldn't write thumbnails into \"$folder\": $message"
	    incr thumbs(failed) [llength $thumbs(todo)]
	    set thumbs(todo) {}
	} else {
	    try {
		for {set k 0} {$k < $jobs && [llength $thumbs(todo)]} {incr k} {
		    startThumbnailWorker
		}
		if {[llength [array names thumbs busy,*]]} {
		    vwait ::frameview::thumbs(finished)
		}
		# Left when no worker could be started at all (a fork that failed).
		if {[llength $thumbs(todo)]} {
		    incr thumbs(failed) [llength $thumbs(todo)]
		    thumbnailNote "[llength $thumbs(todo)] frames not made: no worker to make them"
		    set thumbs(todo) {}
		}
	    } finally {
		removePrivateThumbnailFolder
	    }
	}
    }
    showThumbnailSummary
    expr {$thumbs(failed) > 0}
}

# ::frameview::makePrivateFolder --
#	The run's folder for partial files, inside folder (a rename within
#	one file system is what makes a thumbnail appear whole), readable by
#	the user alone, with a watcher that removes it when this process
#	ends without doing so (Ctrl+C, a kill): Tcl has no signal handling.
proc ::frameview::makePrivateFolder {folder} {
    variable thumbs
    # Absolute: exec would take a name starting with "<" or ">" as a
    # redirection.
    set template [inFolder [absolutePath $folder] .frameview.XXXXXXXXXX]
    if {[catch {exec mktemp -d $template} private]} {
	# mktemp: failed to create directory via template '...': Reason
	set reason [lindex [split [string trim $private] \n] 0]
	regsub {^.*: } $reason {} reason
	error [string tolower $reason 0 0]
    }
    # (mktemp names it as the template does: absolute.)
    set thumbs(private) [absolutePath $private]
    # The watcher reads until the pipe from this process closes, whatever
    # ended it; it ignores the signals a terminal sends the whole group.
    set script {trap '' HUP INT QUIT TERM; while read -r line; do :; done; rm -rf -- "$1"}
    set thumbs(watcher) [open |[list sh -c $script frameview-thumbnails $thumbs(private) \
	    >/dev/null 2>/dev/null] w]
}

proc ::frameview::removePrivateThumbnailFolder {} {
    variable thumbs
    if {$thumbs(private) ne ""} {
	file delete -force -- $thumbs(private)
	set thumbs(private) {}
    }
    if {$thumbs(watcher) ne ""} {
	catch {close $thumbs(watcher)}
	set thumbs(watcher) {}
    }
}

# ::frameview::planThumbnails --
#	Sorts the frames into thumbnails to write and thumbnails up to date
#	(not older than their frame; all are rewritten when forced). Fail
#	here: two frames of the same name, as their thumbnails would
#	collide; a frame that is no regular file, which a worker would wait
#	on (a FIFO); a thumbnail name taken by something else than a file.
proc ::frameview::planThumbnails {folder files force} {
    variable thumbs
    set frameOf [dict create]
    foreach path $files {
	set output [thumbnailPath $folder $path]
	if {[dict exists $frameOf $output]} {
	    thumbnailFailed "\"$path\" and \"[dict get $frameOf $output]\" would both make \"$output\""
	    continue
	}
	dict set frameOf $output $path
	# A frame that is not there is the worker's to name, as frameRead does.
	if {![catch {file stat [absolutePath $path] info}] && $info(type) ne "file"} {
	    thumbnailFailed "couldn't open frame file \"$path\": not a regular file"
	    continue
	}
	if {[notRegularThumbnail $output]} {
	    thumbnailFailed "couldn't write thumbnail \"$output\": not a regular file"
	    continue
	}
	if {!$force && [thumbnailUpToDate $path $output]} {
	    incr thumbs(current)
	} else {
	    lappend thumbs(todo) [list $path $output]
	}
    }
}

# ::frameview::thumbnailUpToDate --
#	Whether output is a file (not a link to one) not older than the frame.
proc ::frameview::thumbnailUpToDate {path output} {
    expr {![catch {file lstat [absolutePath $output] made}] && $made(type) eq "file"
	    && ![catch {file mtime [absolutePath $path]} changed] && $changed <= $made(mtime)}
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
proc ::frameview::startThumbnailWorker {} {
    variable thumbnailProgram
    variable thumbs
    if {[catch {open |[list [info nameofexecutable] $thumbnailProgram --thumbnail-worker \
	    $thumbs(size) {*}$thumbs(window) $thumbs(private) $thumbs(colours) 2>@stderr] r+} worker]} {
	clearProgressLine
	printMessage "couldn't start a thumbnail worker: $worker"
	return
    }
    fconfigure $worker -encoding utf-8 -translation lf -buffering line
    fileevent $worker readable [list ::frameview::thumbnailAnswered $worker]
    set thumbs(busy,$worker) {}
    set thumbs(ready,$worker) 0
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
    if {$line eq "ready"} {
	set thumbs(ready,$worker) 1
	set thumbs(everReady) 1
	return
    }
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
#	A worker died. One that never got going (the system would start no
#	more processes, or memory ran out) leaves its frame to the others. Otherwise its frame
#	goes to a new worker, and fails when it ends that one too.
proc ::frameview::workerEnded {worker} {
    variable thumbs
    set work $thumbs(busy,$worker)
    set ready $thumbs(ready,$worker)
    set processId [pid $worker]
    stopThumbnailWorker $worker 0
    if {$work eq ""} {
	checkThumbnailsFinished
	return
    }
    lassign $work path output
    file delete -force -- [partialPath $thumbs(private) $output $processId]
    set others [llength [array names thumbs busy,*]]
    if {!$ready && $others} {
	set thumbs(todo) [linsert $thumbs(todo) 0 $work]
	set thumbs(jobs) $others
	if {!$thumbs(refusedNoted) && 1 in [lmap name [array names thumbs ready,*] {set thumbs($name)}]} {
	    set thumbs(refusedNoted) 1
	    thumbnailNote "a thumbnail worker could not start; going on with fewer"
	}
	return
    }
    if {!$ready && !$thumbs(everReady)} {
	set left [expr {1 + [llength $thumbs(todo)]}]
	incr thumbs(failed) $left
	set thumbs(todo) {}
	thumbnailNote "no thumbnail worker could start; $left [expr {$left == 1 ? "frame" : "frames"}] not made"
	checkThumbnailsFinished
	return
    }
    dict incr thumbs(deaths) $output
    if {[dict get $thumbs(deaths) $output] >= 2} {
	thumbnailFailed "the workers making \"$output\" of \"$path\" ended twice; skipped"
    } else {
	thumbnailNote "the worker making \"$output\" of \"$path\" ended; trying again"
	set thumbs(todo) [linsert $thumbs(todo) 0 $work]
    }
    if {[llength $thumbs(todo)] && $others < $thumbs(jobs)} {
	startThumbnailWorker
    }
    checkThumbnailsFinished
}

# ::frameview::stopThumbnailWorker --
#	Lets worker go; the run is finished when it was the last one, unless
#	last is 0.
proc ::frameview::stopThumbnailWorker {worker {last 1}} {
    variable thumbs
    unset thumbs(busy,$worker) thumbs(ready,$worker)
    catch {close $worker}
    # (Not when it ended: workerEnded may start another first.)
    if {$last} {
	checkThumbnailsFinished
    }
}

proc ::frameview::checkThumbnailsFinished {} {
    variable thumbs
    if {![llength [array names thumbs busy,*]]} {
	set thumbs(finished) 1
    }
}

# ::frameview::thumbnailNote --
#	Tells something on stderr, on a line of its own, that is no failure.
proc ::frameview::thumbnailNote {message} {
    clearProgressLine
    printMessage $message
}

# ::frameview::thumbnailFailed --
#	Tells a failure on stderr, on a line of its own.
proc ::frameview::thumbnailFailed {message} {
    variable thumbs
    incr thumbs(failed)
    clearProgressLine
    printMessage $message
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
