# SPDX-License-Identifier: BSD-3-Clause
# frames.tcl --
#
#	Writing files beside the frames: whole or not at all, through a
#	partial file renamed into place, and never over a frame of the
#	series on screen. The format itself is read only by the native
#	module, with frameRead's own decoding; the rules of file names are in
#	names.tcl.

# ::frameview::writeInPlace --
#	Writes data to output through a partial file beside it, made afresh
#	(never a file or link someone else put there) with the channel
#	options given, and renamed into place once whole, so that a failed
#	write leaves what was at output as it was. Only a regular file (or a
#	link, which the rename replaces) is replaced.
proc ::frameview::writeInPlace {output data channelOptions} {
    set target [absolutePath $output]
    if {[file exists $target] && [file type $target] ni {file link}} {
	error "couldn't write \"$output\": it is a [file type $target], not a file"
    }
    if {[catch {createPartialFile $target partial} channel]} {
	error "couldn't write \"$output\": $channel"
    }
    try {
	fconfigure $channel {*}$channelOptions
	puts -nonewline $channel $data
	close $channel
	set channel {}
	putInPlace $partial $target
    } on error {message} {
	set reason [openFailure $message]
	if {$channel ne ""} {
	    catch {close $channel}
	}
	file delete -force -- $partial
	error "couldn't write \"$output\": $reason"
    }
}

# ::frameview::openFailure --
#	The reason in an error from a file command, without the file or
#	channel names Tcl's message adds ("no space left on device"): from
#	errorCode, the global one when not given.
proc ::frameview::openFailure {message {errorCode {}}} {
    if {$errorCode eq ""} {
	set errorCode $::errorCode
    }
    if {[lindex $errorCode 0] eq "POSIX" && [llength $errorCode] >= 3} {
	return [string tolower [lindex $errorCode end] 0 0]
    }
    return $message
}

# ::frameview::putInPlace --
#	Renames the finished file partial to output. A link at output is
#	removed first: a rename onto a link to a folder would move the file
#	into the folder. Anything else there but a file is refused.
proc ::frameview::putInPlace {partial output} {
    set partial [absolutePath $partial]
    set target [absolutePath $output]
    if {![catch {file lstat $target info}]} {
	switch -- $info(type) {
	    file {}
	    link {file delete -- $target}
	    default {error "not a regular file"}
	}
    }
    file rename -force -- $partial $target
}

# ::frameview::createPartialFile --
#	A new file beside path, opened for writing, created by this call
#	alone (O_EXCL: a name someone planted is passed over), its name in
#	the variable partialVar. An error says why, without the name.
proc ::frameview::createPartialFile {path partialVar} {
    upvar 1 $partialVar partial
    set path [absolutePath $path]
    set stem [inFolder [file dirname $path] .[fileName $path]]
    for {set try 0} {1} {incr try} {
	set partial $stem.[pid].[expr {int(rand() * 1e9)}]
	if {![catch {open $partial {WRONLY CREAT EXCL BINARY} 0666} channel]} {
	    return $channel
	}
	if {[lindex $::errorCode 1] ne "EEXIST" || $try >= 100} {
	    error [openFailure $channel]
	}
    }
}

# ::frameview::firstBytes --
#	Up to count bytes from the start of the regular file at path; ""
#	for anything else. The open does not wait (a FIFO put there since).
proc ::frameview::firstBytes {path count} {
    set path [absolutePath $path]
    if {[catch {file stat $path info}] || $info(type) ne "file"
	    || [catch {open $path {RDONLY NONBLOCK}} channel]} {
	return {}
    }
    try {
	fconfigure $channel -translation binary
	return [read $channel $count]
    } on error {} {
	return {}
    } finally {
	close $channel
    }
}

# ::frameview::isPng --
#	Whether the file at path starts as a PNG does (its signature).
proc ::frameview::isPng {path} {
    expr {[firstBytes $path 8] eq "\x89PNG\r\n\x1a\n"}
}

# ::frameview::exportCsv --
#	Writes an export (what: "the profile") to path with the command
#	write, given the path; says so, or what went wrong with which file,
#	in the status line. A frame, or a file isCsv does not take for one of
#	kind, is not written over (writeProblem). Returns 1 when written.
proc ::frameview::exportCsv {path what kind isCsv write} {
    set problem [writeProblem $path $isCsv $kind]
    if {$problem ne ""} {
	setStatus "couldn't export $what to \"$path\": $problem"
	return 0
    }
    if {[catch {{*}$write $path} message]} {
	# The writer names the file itself; the status line says it once.
	regsub {^couldn't write "[^"]*": } $message {} message
	setStatus "couldn't export $what to \"$path\": $message"
	return 0
    }
    setStatus "exported $what to $path"
    return 1
}

# ::frameview::writeProblem --
#	Why the viewer must not write its picture or export to output, or
#	"": output is the frame on screen or another the viewer steps to
#	from it (told by device and inode, so that a link or another
#	spelling is no way round), or a file there already that isIt (a
#	command given the path) does not take for a kind as written before.
proc ::frameview::writeProblem {output isIt kind} {
    set identity [deviceInode $output]
    if {$identity eq ""} {
	return {}
    }
    set shown [shownFile]
    if {$shown ne ""} {
	if {[deviceInode $shown] eq $identity} {
	    return "it is the frame on screen"
	}
	foreach frame [framesSteppedTo $shown] {
	    if {[deviceInode $frame] eq $identity} {
		return "it is [fileName $frame], a frame of the series on screen"
	    }
	}
    }
    if {[file isfile [absolutePath $output]] && ![{*}$isIt $output]} {
	return "it is not $kind (only $kind is written over)"
    }
    return {}
}
