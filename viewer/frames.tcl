# SPDX-License-Identifier: BSD-3-Clause
# frames.tcl --
#
#	Frame files: loading a frame into a photo through the frame store,
#	and writing PNGs. The format itself is read only by the native
#	module, with frameRead's own decoding; the rules of file names are in
#	names.tcl.

# ::frameview::fileSignature --
#	What tells that a file changed: its device, inode, size and times of
#	change to the nanosecond (fileIdentity), as a frame rewritten in the
#	second it was read in keeps its size and its time in seconds; {} when
#	it cannot be read.
proc ::frameview::fileSignature {path} {
    if {[catch {fileIdentity $path} identity]} {
	return {}
    }
    return $identity
}

# ::frameview::trimPhoto --
#	Cuts a photo down to width x height (to nothing when either is 0)
#	without fixing its size, so that later frames can still grow it.
proc ::frameview::trimPhoto {photo width height} {
    if {$width <= 0 || $height <= 0} {
	$photo blank
	$photo configure -width 1 -height 1
    } elseif {[image width $photo] != $width || [image height $photo] != $height} {
	$photo configure -width $width -height $height
    } else {
	return
    }
    $photo configure -width 0 -height 0
}

# ::frameview::savePng --
#	Headless use: writes the frame at path to a PNG through window,
#	shrunk by a whole factor as the zoomed-out view shows it (each PNG
#	pixel the strongest of its block); a factor of 1 gives one PNG pixel
#	per frame pixel. With overloads, the overloaded pixels (the blocks
#	that hold one) are in the signal colour, over the colour map
#	(inverted: frameRead's own image). The frame is the stack from path
#	on when the stack's setting has one. Drawn from the frame store and
#	encoded natively: no Tk, no display.
proc ::frameview::savePng {output path window transposed {shrink 1} {overloads 0}
	{colours inverted}} {
    variable overloadColour
    set key ::frameview::saved
    try {
	storeStacked $key $path
	set png [framePng $key -window $window -transpose $transposed -shrink $shrink \
		-colours $colours -overloads [expr {$overloads ? $overloadColour : ""}]]
	writeInPlace $output $png {-translation binary}
    } finally {
	store drop $key
    }
}

# ::frameview::storeStacked --
#	Loads the frame at path into the store under key, or the stack from
#	it when the stack's setting has one (stackMembers); returns the
#	store's info. An error names path as given.
proc ::frameview::storeStacked {key path} {
    set members [stackMembers [absolutePath $path]]
    if {[llength $members] > 1} {
	set failed [catch {store stack $key [stackMode] {*}$members} info options]
    } else {
	set failed [catch {store load $key [lindex $members 0]} info options]
    }
    if {$failed} {
	return -options $options [asNamed $info $path]
    }
    return $info
}

# ::frameview::writePng --
#	Writes photo as a PNG to output, through writeInPlace.
proc ::frameview::writePng {photo output} {
    writeInPlace $output [$photo data -format png] {-translation binary}
}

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


# ::frameview::deviceInode --
#	{device inode} of the file at path, through any link: what tells one
#	file however it is named; "" when there is none.
proc ::frameview::deviceInode {path} {
    if {$path eq "" || [catch {file stat [absolutePath $path] info}]} {
	return {}
    }
    list $info(dev) $info(ino)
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
