# SPDX-License-Identifier: BSD-3-Clause
# compressed.tcl --
#
#	Compressed frames (name.img.gz, name.img.bz2, name.img.xz): each is
#	decompressed into a private temporary folder and frameRead reads the
#	plain copy. A copy belongs to the photo it was read into and lives
#	until the next frame replaces it there, or until the program ends,
#	however it ends.

namespace eval ::frameview {
    # The programs that decompress each suffix but .gz (Tcl's own zlib),
    # with the Debian package that has them.
    variable decompressors {.bz2 {bzip2 bzip2} .xz {xz xz-utils}}
    # Photo -> {archive signature copy}: the copy of the frame the photo
    # shows, and the one being read into it.
    variable frameCopies
    array set frameCopies {}
    variable pendingCopies
    array set pendingCopies {}
    # The private folder, made on first use, the channel to its watcher
    # and the number of copies made so far (which names them).
    variable copyFolder {}
    variable copyWatcher {}
    variable copyCount 0
}

# ::frameview::readableFrame --
#	The file frameRead is to read for path when it is read into holder (a
#	photo): path itself, or a plain copy of the archive path, the copy
#	holder has when the archive has not changed since, else a new one
#	that becomes holder's by keepReadCopy. An archive that cannot be
#	decompressed is an error naming it.
proc ::frameview::readableFrame {holder path} {
    variable frameCopies
    variable pendingCopies
    set suffix [compressionSuffix $path]
    if {$suffix eq ""} {
	return $path
    }
    set signature [archiveSignature $path]
    set copy [currentCopy $holder $path $signature]
    if {$copy ne ""} {
	return $copy
    }
    # The copy read ahead for this archive, unchanged since, is handed over.
    set aheadHolder ::frameview::aheadCopy
    if {$holder ne $aheadHolder} {
	set copy [currentCopy $aheadHolder $path $signature]
	if {$copy ne ""} {
	    dropReadCopy $holder
	    set pendingCopies($holder) $frameCopies($aheadHolder)
	    unset frameCopies($aheadHolder)
	    return $copy
	}
    }
    set copy [newCopyName $path]
    if {[catch {decompress $path $suffix $copy} message options]} {
	file delete -force -- $copy
	return -options $options $message
    }
    set pendingCopies($holder) [list $path $signature $copy]
    return $copy
}

# ::frameview::currentCopy --
#	The copy holder has of the archive path, when the archive still has
#	signature and the copy is still there; else "".
proc ::frameview::currentCopy {holder path signature} {
    variable frameCopies
    if {[info exists frameCopies($holder)]} {
	lassign $frameCopies($holder) archive known copy
	if {$archive eq $path && $known eq $signature && [file isfile $copy]} {
	    return $copy
	}
    }
    return {}
}

# ::frameview::prepareCopy --
#	Decompresses the archive path ahead of its read, into the copy of
#	the holder ::frameview::aheadCopy, which readableFrame hands over to
#	the photo that reads path next. A plain frame, or an archive the
#	copy is of already, needs nothing; an archive that cannot be
#	decompressed is an error naming it.
proc ::frameview::prepareCopy {path} {
    variable frameCopies
    set holder ::frameview::aheadCopy
    if {[compressionSuffix $path] eq ""} {
	return
    }
    # The photo shows this archive already: its copy is there.
    foreach {photo entry} [array get frameCopies] {
	if {[lindex $entry 0] eq $path && $photo ne $holder} {
	    return
	}
    }
    keepReadCopy $holder [readableFrame $holder $path]
}

# ::frameview::archiveSignature --
#	What tells that a file changed: its device, inode, size and times of
#	change to the nanosecond (fileIdentity), as a frame rewritten in the
#	second it was read in keeps its size and its time in seconds.
proc ::frameview::archiveSignature {path} {
    if {[catch {fileIdentity $path} identity]} {
	return {}
    }
    return $identity
}

# ::frameview::keepReadCopy --
#	holder now shows the frame read from readable: its new copy, if any,
#	replaces the one it had, which is removed.
proc ::frameview::keepReadCopy {holder readable} {
    variable frameCopies
    variable pendingCopies
    if {[info exists pendingCopies($holder)]} {
	set kept $pendingCopies($holder)
	unset pendingCopies($holder)
    } elseif {[info exists frameCopies($holder)]
	    && [lindex $frameCopies($holder) 2] eq $readable} {
	return
    } else {
	set kept {}
    }
    releaseCopy $holder
    if {$kept ne ""} {
	set frameCopies($holder) $kept
    }
}

# ::frameview::dropReadCopy --
#	The frame read into holder was refused: its new copy goes, the one
#	of the frame on screen stays.
proc ::frameview::dropReadCopy {holder} {
    variable pendingCopies
    if {[info exists pendingCopies($holder)]} {
	file delete -force -- [lindex $pendingCopies($holder) 2]
	unset pendingCopies($holder)
    }
}

# ::frameview::releaseCopy --
#	Removes holder's copy, for a photo that is deleted or shows a plain
#	frame now.
proc ::frameview::releaseCopy {holder} {
    variable frameCopies
    dropReadCopy $holder
    if {[info exists frameCopies($holder)]} {
	file delete -force -- [lindex $frameCopies($holder) 2]
	unset frameCopies($holder)
    }
}

# ::frameview::heldCopy --
#	{archive signature copy} of the copy holder shows; {} when none.
proc ::frameview::heldCopy {holder} {
    variable frameCopies
    if {[info exists frameCopies($holder)]} {
	return $frameCopies($holder)
    }
    return {}
}

# ::frameview::offerCopy --
#	copy, made for path from what signature tells, is what holder is
#	to read next: keepReadCopy makes it holder's once read, dropReadCopy
#	removes it.
proc ::frameview::offerCopy {holder path signature copy} {
    variable pendingCopies
    dropReadCopy $holder
    set pendingCopies($holder) [list $path $signature $copy]
}

# ::frameview::plainCopyOf --
#	The file that holds the pixels of path as shown: its copy when path
#	is an archive on screen, else path.
proc ::frameview::plainCopyOf {path} {
    variable frameCopies
    foreach {holder entry} [array get frameCopies] {
	if {[lindex $entry 0] eq $path} {
	    return [lindex $entry 2]
	}
    }
    return $path
}

# ::frameview::newCopyName --
#	A fresh name in the private folder for the copy of archive.
proc ::frameview::newCopyName {archive} {
    variable copyCount
    incr copyCount
    inFolder [privateFolder $archive] $copyCount.img
}

# ::frameview::privateFolder --
#	The folder of this process's copies under TMPDIR (or /tmp), readable
#	by the user alone, made on first use by mktemp. A folder that is gone
#	or is no longer the one made (another may stand at its path now) is
#	left alone and a new one made. One watcher per process removes the
#	current folder, and ends the decompressors still running, when the
#	process ends without cleaning up (a signal, a crash): Tcl itself has
#	no signal handling. A normal exit removes the folder at once.
proc ::frameview::privateFolder {archive} {
    variable copyFolder
    variable copyFolderId
    if {$copyFolder ne "" && [folderIdentity $copyFolder] eq $copyFolderId} {
	return $copyFolder
    }
    if {$copyFolder ne ""} {
	# Whatever stands at its path now is not this process's to remove.
	catch {tellWatcher d}
    }
    set copyFolder {}
    set copyFolderId {}
    set base /tmp
    if {[info exists ::env(TMPDIR)] && $::env(TMPDIR) ne ""} {
	set base $::env(TMPDIR)
    }
    # mktemp reads TMPDIR itself: no word of this command comes from it.
    if {[catch {exec mktemp -d --tmpdir frameview.XXXXXXXXXX} folder]} {
	regsub {\nchild process exited abnormally$} $folder {} folder
	regsub {^mktemp: } [lindex [split [string trim $folder] \n] 0] {} reason
	error "couldn't decompress \"$archive\": no temporary folder in\
		\"$base\": $reason" {} {FRAMEVIEW DECOMPRESS TMPDIR}
    }
    # A relative TMPDIR gives a relative folder, which may start with "|"
    # (Tcl's open would run it) or "~".
    set folder [absolutePath $folder]
    try {
	if {[string first \n $folder] >= 0} {
	    error "its name \"$folder\" has a line break"
	}
	tellWatcher d$folder
    } on error {message} {
	file delete -force -- $folder
	error "couldn't decompress \"$archive\": no temporary folder in\
		\"$base\": $message" {} {FRAMEVIEW DECOMPRESS TMPDIR}
    }
    set copyFolder $folder
    set copyFolderId [folderIdentity $folder]
    removeCopiesAtExit
    return $folder
}

# ::frameview::folderIdentity --
#	What tells the folder made from another at its path: device, inode,
#	owner and mode; {} when there is no folder there.
proc ::frameview::folderIdentity {folder} {
    if {[catch {file lstat $folder info}] || $info(type) ne "directory"} {
	return {}
    }
    list $info(dev) $info(ino) $info(uid) [expr {$info(mode) & 07777}]
}

# ::frameview::tellWatcher --
#	Sends the watcher a line, starting it first. It reads lines until the
#	pipe from this process closes, whatever ended it: "dPATH" names the
#	folder to remove then (an empty path: none), "+PID" a decompressor
#	to end, "-PID" one that ended. It ignores the signals a terminal
#	sends the whole group.
proc ::frameview::tellWatcher {line} {
    variable copyWatcher
    if {$copyWatcher eq ""} {
	set script {
	    trap '' HUP INT QUIT TERM
	    dir= pids=
	    while IFS= read -r line; do
		case $line in
		d*) dir=${line#d} ;;
		+*) pids="$pids ${line#+}" ;;
		-*) left=
		    for p in $pids; do [ "$p" = "${line#-}" ] || left="$left $p"; done
		    pids=$left ;;
		esac
	    done
	    for p in $pids; do kill -KILL "$p"; done
	    [ -z "$dir" ] || rm -rf -- "$dir"
	}
	if {[catch {open |[list sh -c $script frameview-cleanup \
		>/dev/null 2>/dev/null] w} watcher]} {
	    error "couldn't start its watcher: $watcher"
	}
	set copyWatcher $watcher
    }
    puts $copyWatcher $line
    flush $copyWatcher
}

# ::frameview::removeCopiesAtExit --
#	Makes exit remove the private folder first. Tcl's exit is the hook
#	for this: tclsh and wish end through it as well.
proc ::frameview::removeCopiesAtExit {} {
    if {[info commands ::frameview::exitWithCopies] ne ""} {
	return
    }
    rename ::exit ::frameview::exitWithCopies
    proc ::exit {{status 0}} {
	catch ::frameview::removePrivateFolder
	::frameview::exitWithCopies $status
    }
}

# ::frameview::removePrivateFolder --
#	Removes every copy and the private folder, and lets its watcher go.
proc ::frameview::removePrivateFolder {} {
    variable copyFolder
    variable copyFolderId
    variable copyWatcher
    variable frameCopies
    variable pendingCopies
    array unset frameCopies
    array unset pendingCopies
    if {$copyFolder ne ""} {
	if {[folderIdentity $copyFolder] eq $copyFolderId} {
	    file delete -force -- $copyFolder
	}
	set copyFolder {}
	set copyFolderId {}
    }
    if {$copyWatcher ne ""} {
	catch {puts $copyWatcher d}
	catch {close $copyWatcher}
	set copyWatcher {}
    }
}

# ::frameview::decompress --
#	Writes the frame in archive (compressed as suffix says) to copy: as
#	much of the stream as frameRead is to read of it (copyPiece).
proc ::frameview::decompress {archive suffix copy} {
    variable decompressors
    if {$suffix ne ".gz"} {
	lassign [dict get $decompressors $suffix] program package
	if {[auto_execok $program] eq ""} {
	    error "couldn't decompress \"$archive\": no $program program\
		    (Debian package $package)" {} {FRAMEVIEW DECOMPRESS NOPROGRAM}
	}
    }
    set in [openArchive $archive]
    set copy [absolutePath $copy]
    try {
	if {[catch {open $copy {WRONLY CREAT EXCL BINARY} 0600} out]} {
	    copyFailed $archive $copy $out
	}
	try {
	    fconfigure $out -buffersize 1048576
	    set bound [dict create archive $archive copy $copy out $out]
	    if {$suffix eq ".gz"} {
		gunzipChannel $archive $in bound
	    } else {
		runDecompressor $archive $suffix $in bound
	    }
	} finally {
	    # What is still buffered may not fit either.
	    if {[catch {close $out} message]} {
		copyFailed $archive $copy $message
	    }
	}
    } finally {
	close $in
    }
}

# ::frameview::openArchive --
#	An archive opened for binary reading, when it is a regular file, as
#	frameRead reads only those: a FIFO would wait for a writer. The open
#	does not wait either, and the channel stays non-blocking (which
#	changes nothing for a regular file), so that a FIFO put in its place
#	in between cannot make this process or a decompressor wait.
proc ::frameview::openArchive {archive} {
    set path [absolutePath $archive]
    if {[catch {file stat $path info} message]} {
	error "couldn't open frame file \"$archive\": [openFailure $message]" {} \
		{FRAMEVIEW DECOMPRESS OPEN}
    }
    if {$info(type) ne "file"} {
	notRegular $archive
    }
    if {[catch {open $path {RDONLY NONBLOCK}} in]} {
	error "couldn't open frame file \"$archive\": [openFailure $in]" {} \
		{FRAMEVIEW DECOMPRESS OPEN}
    }
    fconfigure $in -translation binary
    return $in
}

proc ::frameview::notRegular {archive} {
    error "couldn't open frame file \"$archive\": not a regular file" {} \
	    {FRAMEVIEW DECOMPRESS OPEN}
}

# ::frameview::copyFailed --
#	The error for a copy that could not be written (a full or read-only
#	temporary folder): it names the archive and the folder.
proc ::frameview::copyFailed {archive copy message} {
    error "couldn't decompress \"$archive\" into the temporary folder\
	    \"[file dirname $copy]\": [openFailure $message]" {} \
	    {FRAMEVIEW DECOMPRESS WRITE}
}

namespace eval ::frameview {
    # The most of a stream that frameRead could read: the largest header
    # length (five digits) and frame (four-digit sizes); its header text
    # ends within that too (99999 pieces of 511 bytes).
    variable maxCopyBytes [expr {99999 + 2 * 9999 * 9999}]
    # Where a header has to end for the copy to be cut to its frame: the
    # largest header length.
    variable headerLimit 99999
}

# ::frameview::copyPiece --
#	Appends the next piece of a decompressed stream to the copy that
#	boundVar (a dict: archive, copy, out) describes, as much as frameRead
#	is to read: it reads no further than header and pixels, so nothing
#	after them is written, and a stream that is no frame goes no further
#	than the largest frame. Returns 1 once the copy is complete.
proc ::frameview::copyPiece {boundVar data} {
    variable maxCopyBytes
    variable headerLimit
    upvar 1 $boundVar bound
    if {![dict exists $bound limit]} {
	dict set bound written 0
	dict set bound head {}
	dict set bound limit $maxCopyBytes
    }
    set head [dict get $bound head]
    set written [dict get $bound written]
    if {$written < $headerLimit && [string length $head] == $written} {
	append head [string range $data 0 [expr {$headerLimit - $written - 1}]]
	set needed [frameExtent $head]
	if {$needed >= 0} {
	    dict set bound limit [expr {min($needed, $maxCopyBytes)}]
	    set head {}
	}
	dict set bound head $head
    }
    set room [expr {[dict get $bound limit] - $written}]
    if {[string length $data] > $room} {
	set data [string range $data 0 [expr {$room - 1}]]
    }
    if {[catch {puts -nonewline [dict get $bound out] $data} message]} {
	copyFailed [dict get $bound archive] [dict get $bound copy] $message
    }
    dict set bound written [incr written [string length $data]]
    expr {$written >= [dict get $bound limit]}
}

# ::frameview::gunzipChannel --
#	Copies the gzip stream in to the copy boundVar describes, through
#	Tcl's zlib, in large pieces, until the copy is complete. Members
#	one after another make one stream, as gzip reads them; anything else
#	after a member is ignored, as gzip does. An archive that ends before
#	its stream does is an error (Tcl's zlib channel transform would spin
#	on it).
proc ::frameview::gunzipChannel {archive in boundVar} {
    upvar 1 $boundVar bound
    fconfigure $in -buffersize 1048576
    set stream [zlib stream gunzip]
    try {
	# The bytes of the member before this piece that may hold the start
	# of its trailer, and the size of what the member made so far.
	set before {}
	set made 0
	while {1} {
	    set input [read $in 1048576]
	    if {[string length $input] < 1048576 && ![eof $in]} {
		# Only a FIFO or a device swapped in has nothing yet.
		notRegular $archive
	    }
	    if {[string length $input] == 0} {
		break
	    }
	    while {[string length $input]} {
		if {[catch {$stream put $input} message]} {
		    gzipCorrupt $archive $message
		}
		# A get returns a part of what a put made.
		while {1} {
		    if {[catch {$stream get 1048576} data]} {
			gzipCorrupt $archive $data
		    }
		    # (string length, not eq: a comparison would make the bytes text.)
		    if {[string length $data] == 0} {
			break
		    }
		    incr made [string length $data]
		    if {[copyPiece bound $data]} {
			return
		    }
		}
		if {![$stream eof]} {
		    set before [string range $before$input end-6 end]
		    break
		}
		# The member ends with its CRC-32 and size, which zlib checked:
		# what follows them is the rest of the input.
		set trailer [binary format ii [$stream checksum] [expr {$made & 0xffffffff}]]
		set window $before$input
		set end [string first $trailer $window]
		if {$end < 0} {
		    return
		}
		set input [string range $window [expr {$end + 8}] end]
		if {[string length $input] < 2 && ![eof $in]} {
		    # The next member's magic may be in the next piece.
		    append input [read $in [expr {2 - [string length $input]}]]
		}
		if {[string range $input 0 1] ne "\x1f\x8b"} {
		    return
		}
		$stream reset
		set before {}
		set made 0
	    }
	}
	if {![$stream eof]} {
	    error "couldn't decompress \"$archive\": the archive is truncated" \
		    {} {FRAMEVIEW DECOMPRESS TRUNCATED}
	}
    } finally {
	$stream close
    }
}

proc ::frameview::gzipCorrupt {archive message} {
    error "couldn't decompress \"$archive\": the archive is corrupt ($message)" \
	    {} {FRAMEVIEW DECOMPRESS CORRUPT}
}

# ::frameview::runDecompressor --
#	Copies what the program for suffix (in decompressors) makes of in
#	(its -dc) to the copy boundVar
#	describes, through a pipe, until the copy is complete; then the
#	program is ended. It reads the archive itself and writes only to the
#	pipe, so it also ends when this process goes (its next write fails),
#	and the watcher ends it as well. Its complaint, said of the archive,
#	is the error.
proc ::frameview::runDecompressor {archive suffix in boundVar} {
    variable decompressors
    upvar 1 $boundVar bound
    # The program from the table alone: a pipeline runs it.
    lassign [dict get $decompressors $suffix] program
    lassign [chan pipe] complaints errors
    try {
	if {[catch {open |[list $program -dc <@ $in 2>@ $errors] rb} pipe]} {
	    error "couldn't decompress \"$archive\": couldn't run $program: $pipe" \
		    {} {FRAMEVIEW DECOMPRESS RUN}
	}
    } finally {
	close $errors
    }
    set said {}
    set ended 0
    try {
	set pids [pid $pipe]
	foreach id $pids {
	    catch {tellWatcher +$id}
	}
	fconfigure $pipe -translation binary -buffersize 1048576
	fconfigure $complaints -blocking 0 -translation binary
	while {1} {
	    if {[catch {read $pipe 1048576} data]} {
		error "couldn't decompress \"$archive\": $program's output could\
			not be read: [openFailure $data]" {} {FRAMEVIEW DECOMPRESS READ}
	    }
	    # A long complaint must not fill its pipe and stop the program.
	    append said [read $complaints]
	    set said [string range $said 0 4095]
	    if {[string length $data] == 0 && [eof $pipe]} {
		break
	    }
	    if {[copyPiece bound $data]} {
		return
	    }
	}
	set ended 1
	foreach id $pids {
	    catch {tellWatcher -$id}
	}
	if {![catch {close $pipe}]} {
	    return
	}
	set status $::errorCode
	append said [read $complaints]
	set reason [decompressorReason $program $said $status]
	error "couldn't decompress \"$archive\": $reason" {} \
		{FRAMEVIEW DECOMPRESS CORRUPT}
    } finally {
	if {!$ended} {
	    # The copy is complete (or could not be written): the rest of
	    # the stream is not wanted.
	    catch {exec kill -KILL {*}$pids}
	    foreach id $pids {
		catch {tellWatcher -$id}
	    }
	    catch {close $pipe}
	}
	close $complaints
    }
}

# ::frameview::decompressorReason --
#	What went wrong, from what program said and its exit status (an
#	errorCode): the first line of its complaint, else how it ended.
proc ::frameview::decompressorReason {program said status} {
    # bzip2 and xz name themselves and their standard input in it.
    set reason [lindex [split [string trim $said] \n] 0]
    regsub {^[^:\s]+: } $reason {} reason
    regsub {^\(stdin\): } $reason {} reason
    set reason [string map {(stdin) {the archive}} [string trimright $reason ".;"]]
    if {$reason ne ""} {
	return [string tolower $reason 0 0]
    }
    switch -- [lindex $status 0] {
	CHILDSTATUS {
	    return "$program failed (exit status [lindex $status 2]) and said nothing"
	}
	CHILDKILLED {
	    return "$program was killed by [lindex $status 2]"
	}
    }
    return "$program failed"
}
