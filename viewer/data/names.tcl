# SPDX-License-Identifier: BSD-3-Clause
# names.tcl --
#
#	The rules of frame file names, in one place: names from outside made
#	absolute, so that each is opened as the file it names (Tcl 8.6 reads
#	a leading "~" as a home folder, and open a leading "|" as a
#	pipeline), the extensions of plain and compressed frames, numbered
#	series (name_001.img, ...) and the names of thumbnails.

# ::frameview::absolutePath --
#	The name from outside (the command line, a client, a dialog, a spot
#	list, a folder listing) as the absolute path that is opened, taken
#	as it is: Tcl's open runs a name starting with "|" as a pipeline,
#	its file commands read a leading "~" as a home folder and exec a
#	leading "<" or ">" as a redirection. A name that starts with "/"
#	does none of that. The current folder is put before a relative name
#	as a string: file join and file normalize would expand "~" again.
proc ::frameview::absolutePath {name} {
    if {$name eq ""} {
	error "an empty file name"
    }
    if {[string index $name 0] eq "/"} {
	return $name
    }
    set here [pwd]
    if {$here eq "/"} {
	return /$name
    }
    return $here/$name
}

# ::frameview::asNamed --
#	text (a message) with the absolute path made of name said as name,
#	as the user typed it.
proc ::frameview::asNamed {text name} {
    if {$name eq ""} {
	return $text
    }
    string map [list [absolutePath $name] $name] $text
}

# ::frameview::fileName --
#	The last part of a path, as the user named it.
proc ::frameview::fileName {path} {
    # As a string: file tail reads a leading "~" as a home folder.
    set trimmed [string trimright $path /]
    string range $trimmed [string last / $trimmed]+1 end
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
#	The endings of frame files' names: .img and .cbf, plain or
#	compressed, and the masters of Eiger collections (_master.h5; their
#	data files are no frames of their own) and NeXus files.
proc ::frameview::frameExtensions {} {
    set extensions {}
    foreach extension {.img .cbf} {
	lappend extensions $extension
	foreach suffix [compressionSuffixes] {
	    lappend extensions $extension$suffix
	}
    }
    lappend extensions _master.h5 .nxs
    return $extensions
}

proc ::frameview::frameFileTypes {} {
    set adsc [lsearch -all -inline [frameExtensions] .img*]
    set cbf [lsearch -all -inline [frameExtensions] .cbf*]
    return [list [list {Detector frames} [frameExtensions]] [list {ADSC frames} $adsc] \
	    [list {CBF frames} $cbf] {{Eiger masters} {_master.h5 .nxs}} {{All files} *}]
}

# ::frameview::seriesName --
#	A numbered series' file name (name_001.img, name_002.img, ...) cut
#	into stem ("name_"), digits and extension (with a compression
#	suffix: ".img.gz"); "" when it is none.
proc ::frameview::seriesName {path} {
    set name [fileName $path]
    set suffix [compressionSuffix $name]
    # By string search, not a regular expression: a followed folder's
    # thousands of names go through here.
    set plain [withoutCompression $name]
    set dot [string last . $plain]
    set underscore [string last _ $plain $dot]
    if {$dot < 0 || $underscore < 0} {
	return {}
    }
    set digits [string range $plain $underscore+1 $dot-1]
    if {![regexp {^[0-9]+$} $digits]} {
	return {}
    }
    list [string range $plain 0 $underscore] $digits [string range $plain $dot end]$suffix
}

# ::frameview::seriesNumber --
#	The number the digits of a series name stand for: decimal whatever
#	their leading zeros, and as long as they are (a wide scan would stop
#	at 2^63).
proc ::frameview::seriesNumber {digits} {
    scan $digits %lld
}

# ::frameview::frameNumber --
#	The number of a file in its series, or "" when its name has none.
proc ::frameview::frameNumber {path} {
    set parts [seriesName $path]
    if {$parts eq ""} {
	return {}
    }
    return [seriesNumber [lindex $parts 1]]
}

# ::frameview::thumbnailName --
#	The thumbnail's file name for a frame: its name without .img, .cbf,
#	.h5 or .nxs and without a compression suffix, as PNG.
proc ::frameview::thumbnailName {path} {
    set name [withoutCompression [fileName $path]]
    foreach extension {.img .cbf .h5 .nxs} {
	if {[string match *$extension $name]} {
	    set name [string range $name 0 end-[string length $extension]]
	    break
	}
    }
    return $name.png
}

# ::frameview::inFolder --
#	folder/name, name taken as it is: file join reads a name starting
#	with "~" as a home directory and drops the folder.
proc ::frameview::inFolder {folder name} {
    return [string range [file join $folder x] 0 end-1]$name
}
