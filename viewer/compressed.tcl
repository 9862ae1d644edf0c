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

proc ::frameview::compressionSuffixes {} {
    return {.gz .bz2 .xz}
}

# ::frameview::compressionSuffix --
#	".gz", ".bz2" or ".xz" when name is compressed that way, else "".
proc ::frameview::compressionSuffix {name} {
    set suffix [file extension $name]
    if {$suffix in [compressionSuffixes]} {
	return $suffix
    }
    return ""
}

# ::frameview::withoutCompression --
#	name without its compression suffix.
proc ::frameview::withoutCompression {name} {
    string range $name 0 end-[string length [compressionSuffix $name]]
}

# ::frameview::extensionVariants --
#	The extensions a frame of a series may have when the series has
#	extension: that one first, then the same plain and compressed.
proc ::frameview::extensionVariants {extension} {
    set plain [withoutCompression $extension]
    set variants [list $extension]
    foreach suffix [list {} {*}[compressionSuffixes]] {
	if {"$plain$suffix" ni $variants} {
	    lappend variants $plain$suffix
	}
    }
    return $variants
}

# ::frameview::frameExtensions --
#	The extensions of frame files: .img, plain or compressed.
proc ::frameview::frameExtensions {} {
    set extensions {.img}
    foreach suffix [compressionSuffixes] {
	lappend extensions .img$suffix
    }
    return $extensions
}

proc ::frameview::frameFileTypes {} {
    return [list [list {ADSC frames} [frameExtensions]] {{All files} *}]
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
    if {[info exists frameCopies($holder)]} {
	lassign $frameCopies($holder) archive known copy
	if {$archive eq $path && $known eq $signature && [file isfile $copy]} {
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

# ::frameview::archiveSignature --
#	What tells that an archive changed: its size and time of change.
proc ::frameview::archiveSignature {path} {
    if {[catch {file stat $path info}]} {
	return {}
    }
    list $info(size) $info(mtime)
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
    file join [privateFolder $archive] $copyCount.img
}

# ::frameview::privateFolder --
#	The folder of this process's copies under TMPDIR (or /tmp), readable
#	by the user alone, made on first use with a watcher that removes it
#	when the process ends without cleaning up (a signal, a crash): Tcl
#	itself has no signal handling. A normal exit removes it at once.
proc ::frameview::privateFolder {archive} {
    variable copyFolder
    variable copyWatcher
    if {$copyFolder ne "" && [file isdirectory $copyFolder]} {
	return $copyFolder
    }
    if {[catch {exec mktemp -d --tmpdir frameview.XXXXXXXXXX} folder]} {
	error "couldn't decompress \"$archive\": no temporary folder: $folder"
    }
    # The watcher reads until the pipe from this process closes, whatever
    # ended it; it ignores the signals a terminal sends the whole group.
    set script {trap '' HUP INT QUIT TERM; while read -r line; do :; done; rm -rf -- "$1"}
    set copyWatcher [open |[list sh -c $script frameview-cleanup $folder \
	    >/dev/null 2>/dev/null] w]
    set copyFolder $folder
    removeCopiesAtExit
    return $folder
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
    variable copyWatcher
    variable frameCopies
    variable pendingCopies
    array unset frameCopies
    array unset pendingCopies
    if {$copyFolder ne ""} {
	file delete -force -- $copyFolder
	set copyFolder {}
    }
    if {$copyWatcher ne ""} {
	catch {close $copyWatcher}
	set copyWatcher {}
    }
}

# ::frameview::decompress --
#	Writes the frame in archive (compressed as suffix says) to copy.
proc ::frameview::decompress {archive suffix copy} {
    variable decompressors
    if {$suffix ne ".gz"} {
	lassign [dict get $decompressors $suffix] program package
	if {[auto_execok $program] eq ""} {
	    error "couldn't decompress \"$archive\": no $program program\
		    (Debian package $package)" {} {FRAMEVIEW DECOMPRESS NOPROGRAM}
	}
    }
    if {[catch {openFrameFile $archive} in]} {
	error "couldn't open frame file \"$archive\": [openFailure $in]" {} \
		{FRAMEVIEW DECOMPRESS OPEN}
    }
    try {
	set out [open $copy {WRONLY CREAT EXCL BINARY} 0600]
	try {
	    if {$suffix eq ".gz"} {
		gunzipChannel $archive $in $out
	    } else {
		runDecompressor $archive $program $in $out
	    }
	} finally {
	    close $out
	}
    } finally {
	close $in
    }
}

# ::frameview::openFailure --
#	The reason in Tcl's message for a file that could not be opened.
proc ::frameview::openFailure {message} {
    if {[lindex $::errorCode 0] eq "POSIX"} {
	return [string tolower [lindex $::errorCode end]]
    }
    return $message
}

# ::frameview::gunzipChannel --
#	Copies the gzip stream in to out through Tcl's zlib, in large pieces:
#	an archive that ends before its stream does is an error (Tcl's zlib
#	channel transform would spin on it).
proc ::frameview::gunzipChannel {archive in out} {
    fconfigure $in -buffersize 1048576
    fconfigure $out -buffersize 1048576
    set stream [zlib stream gunzip]
    try {
	while {![$stream eof] && ![eof $in]} {
	    if {[catch {$stream put [read $in 1048576]} message]} {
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
		if {[catch {puts -nonewline $out $data} message]} {
		    error "couldn't decompress \"$archive\": $message" {} {FRAMEVIEW DECOMPRESS WRITE}
		}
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
#	Copies what program makes of in (its -dc) to out; its complaint,
#	said of the archive, is the error.
proc ::frameview::runDecompressor {archive program in out} {
    if {![catch {exec $program -dc <@ $in >@ $out} message]} {
	return
    }
    # The first line is the reason; bzip2 and xz name themselves and
    # their standard input in it.
    set reason [lindex [split [string trim $message] \n] 0]
    regsub {^[^:\s]+: } $reason {} reason
    regsub {^\(stdin\): } $reason {} reason
    set reason [string map {(stdin) {the archive}} [string trimright $reason ".;"]]
    if {$reason eq ""} {
	set reason "$program failed"
    }
    error "couldn't decompress \"$archive\": [string tolower $reason 0 0]" {} \
	    {FRAMEVIEW DECOMPRESS CORRUPT}
}
