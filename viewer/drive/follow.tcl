# SPDX-License-Identifier: BSD-3-Clause
# follow.tcl --
#
#	Following a folder the detector writes into: the newest frame is
#	shown once it has stopped growing, polled from a listing and sizes.
#	A frame still being written is never shown and never reported in a
#	dialog; stepping back, or opening another frame, pauses, and the
#	Follow toggle (L) resumes.

namespace eval ::frameview {
    # on: following now (the toggles show it); folder: the one followed,
    # as an absolute path, and named, as it was named;
    # folderSeen: whether the folder has been there while followed;
    # interval: ms between polls; timer: the pending poll.
    # seen: {path size mtime} of the newest frame at the last poll, which
    # is read when the next poll sees the same; shown: that of the frame
    # following showed; failures: reads of seen that failed, the last
    # one's message in error; reported: a frame that stayed bad, told in
    # problem.
    variable follow
    array set follow {
	on 0 folder {} named {} folderSeen 0 interval 500 timer {} seen {} shown {}
	failures 0 reported {} problem {} error {}
    }
    # Failed reads of a frame that no longer grows before it is reported.
    variable followPatience 4
    # What the polls know of the folder followed, so that a poll looks at
    # each name once: folder, names (a dict of them), highest (series ->
    # {number name} of its last frame), pending (names listed but not yet
    # taken into highest) and the folder's time of change when it was
    # listed.
    variable listing
    array set listing {folder {} names {} highest {} pending {} changed {}}
    # How many new names a poll takes at most: a folder of tens of
    # thousands of frames is taken in over several turns of the event
    # loop, so that the viewer answers the user meanwhile.
    variable namesPerTurn 500
}

# ::frameview::startFollowing --
#	Follows folder, polling every interval ms (the last interval when
#	not given), from the frame on screen on.
proc ::frameview::startFollowing {folder {interval {}}} {
    variable follow
    stopPolling
    set follow(named) $folder
    set folder [absolutePath $folder]
    if {$interval ne ""} {
	set follow(interval) $interval
    }
    set follow(folder) $folder
    set follow(on) 1
    # A folder not there yet is waited for: collection software makes it
    # when it writes the first frame.
    set follow(folderSeen) [file isdirectory $folder]
    set follow(seen) {}
    set follow(failures) 0
    set follow(reported) {}
    set follow(problem) {}
    set file [shownFile]
    set follow(shown) [expr {$file eq "" ? {} : [frameSignature $file]}]
    set follow(timer) [after 0 ::frameview::pollFolder]
}

# ::frameview::pauseFollowing --
#	Stops following, if it is on, until the user resumes it.
proc ::frameview::pauseFollowing {} {
    variable follow
    if {$follow(on)} {
	set follow(on) 0
	followPaused
    }
}

proc ::frameview::followPaused {} {
    stopPolling
    setStatus "following paused (L resumes)"
}

# ::frameview::following --
#	Whether a folder is followed now (not paused, not stopped).
proc ::frameview::following {} {
    variable follow
    return $follow(on)
}

# ::frameview::followedFolder --
#	The folder followed last, as an absolute path; "" before any.
proc ::frameview::followedFolder {} {
    variable follow
    return $follow(folder)
}

# ::frameview::frameShownByUser --
#	The user put another frame on screen (Open, a step): following would
#	undo it, so it pauses.
proc ::frameview::frameShownByUser {} {
    pauseFollowing
}

# ::frameview::followPlayStarted --
#	Playing back through the series is a look at earlier frames:
#	following would undo it, so it pauses.
proc ::frameview::followPlayStarted {direction} {
    if {$direction < 0} {
	pauseFollowing
    }
}
::frameview::listen playStarted ::frameview::followPlayStarted

# ::frameview::stopFollowing --
#	Stops following for good, with why in the status line.
proc ::frameview::stopFollowing {why} {
    variable follow
    set follow(on) 0
    stopPolling
    setStatus "stopped following $follow(named): $why"
}

proc ::frameview::stopPolling {} {
    variable follow
    if {$follow(timer) ne ""} {
	after cancel $follow(timer)
	set follow(timer) {}
    }
}

# ::frameview::toggleFollowing --
#	Key L: follows, or pauses following.
proc ::frameview::toggleFollowing {} {
    variable follow
    stopPlaying
    set follow(on) [expr {!$follow(on)}]
    followToggled
}

# ::frameview::followToggled --
#	follow(on) was flipped (by a toggle or by L): follows the folder of
#	the frame on screen (the one named last when there is none), or
#	pauses.
proc ::frameview::followToggled {} {
    variable follow
    if {!$follow(on)} {
	followPaused
	return
    }
    set folder $follow(folder)
    set file [shownFile]
    if {$file ne ""} {
	set folder [file dirname $file]
    }
    if {$folder eq ""} {
	set follow(on) 0
	bell
	setStatus "nothing to follow: open a frame of the folder first"
	return
    }
    startFollowing $folder
}

# ::frameview::pollFolder --
#	One look at the folder: shows its newest frame once it has stopped
#	growing, and comes back after the interval.
proc ::frameview::pollFolder {} {
    variable follow
    set follow(timer) {}
    if {!$follow(on)} {
	return
    }
    if {![file isdirectory $follow(folder)]} {
	if {[file exists $follow(folder)]} {
	    stopFollowing "not a folder"
	} elseif {$follow(folderSeen)} {
	    stopFollowing "no such folder"
	} else {
	    setStatus "waiting for $follow(named)"
	    set follow(timer) [after $follow(interval) ::frameview::pollFolder]
	}
	return
    }
    set follow(folderSeen) 1
    if {[catch {newestFrame $follow(folder)} newest]} {
	stopFollowing $newest
	return
    }
    if {$newest ne ""} {
	considerFrame $newest
    }
    if {$follow(on)} {
	showFollowStatus
	# A folder still being taken in goes on at the next turn.
	set wait [expr {[followedFolderPending] ? 0 : $follow(interval)}]
	set follow(timer) [after $wait ::frameview::pollFolder]
    }
}

# ::frameview::frameSignature --
#	{path size mtime} of a file, which changes while it is written; ""
#	when it is gone.
proc ::frameview::frameSignature {path} {
    if {[catch {file stat $path info}]} {
	return {}
    }
    list $path $info(size) $info(mtime)
}

# ::frameview::considerFrame --
#	Shows path when it looks as it did at the last poll and is not the
#	frame shown already or one that stayed bad.
proc ::frameview::considerFrame {path} {
    variable follow
    variable followPatience
    set signature [frameSignature $path]
    # An Eiger master's frames come as its data files do: the last one
    # whole is its newest (none before its first data file is whole).
    set index 0
    if {[string match *_master.h5 $path] || [string match *.nxs $path]} {
	if {[catch {::frameview::framesInFile $path} counts]} {
	    set counts {0 0}
	}
	set index [expr {[lindex $counts 0] - 1}]
	if {$index < 0} {
	    return
	}
	lappend signature $index
    }
    if {$signature eq "" || $signature eq $follow(shown)
	    || $signature eq $follow(reported)} {
	return
    }
    if {$signature ne $follow(seen)} {
	# New, or still growing: read it when it stays as it is.
	set follow(seen) $signature
	set follow(failures) 0
	return
    }
    if {[showFollowedFrame $path $index]} {
	set follow(shown) $signature
	set follow(failures) 0
	set follow(problem) {}
    } elseif {[incr follow(failures)] >= $followPatience} {
	set follow(reported) $signature
	set follow(problem) $follow(error)
    }
}

# ::frameview::showFollowedFrame --
#	Shows frame index of path as a step in a series would (the user's window, zoom and
#	transpose stay), with any error kept for the status line instead of
#	a dialog. Returns 1 when the frame is shown.
proc ::frameview::showFollowedFrame {path {index 0}} {
    variable follow
    set follow(error) {}
    if {[catch {loadFrame $path [windowChoice] $index} message]} {
	set follow(error) $message
	return 0
    }
    return 1
}

# ::frameview::newestFrame --
#	The newest frame in folder, or "" when it has none: of a folder that
#	holds one series, the one of the highest number; else the last frame
#	of the series written last. Folders grow large: a poll lists only
#	the names it has not seen, and looks at the last frame of each
#	series alone.
proc ::frameview::newestFrame {folder} {
    variable listing
    if {$folder ne $listing(folder)} {
	array set listing [list folder $folder names {} highest {} pending {} changed {}]
    }
    # A folder whose entries have not changed since the last listing
    # needs none. Its time of change counts in seconds, from a clock of
    # the kernel's that may lag this one's by a little: one changed in the
    # second before it was looked at may change again within that second,
    # unseen, so only an older time of change is trusted.
    set now [clock seconds]
    set changed [expr {[catch {file mtime $folder} time] ? {} : $time}]
    if {![llength $listing(pending)]
	    && ($changed eq "" || $changed ne $listing(changed))} {
	listFolderAgain $folder
	set listing(changed) [expr {$changed ne "" && $changed < $now - 1 ? $changed : {}}]
    }
    takePendingNames
    if {[llength $listing(pending)]} {
	# Not all of the folder is known yet: no newest frame to tell.
	return {}
    }
    set lastFrames [lmap entry [dict values $listing(highest)] {lindex $entry 1}]
    switch -- [llength $lastFrames] {
	0 {return {}}
	1 {set newest [lindex $lastFrames 0]}
	default {set newest [lastModified $folder $lastFrames]}
    }
    inFolder $folder $newest
}

# ::frameview::listFolderAgain --
#	Lists the frames of folder not known yet, for takePendingNames, or
#	all of them again when one of those known went.
proc ::frameview::listFolderAgain {folder} {
    variable listing
    lassign [listNewFrames $folder [frameExtensions] $listing(names)] names seen
    if {$seen < [dict size $listing(names)]} {
	# A frame went (or is no file now): start again from all of them.
	set listing(names) {}
	set listing(highest) {}
	lassign [listNewFrames $folder [frameExtensions] {}] names
    }
    # The first listing is the dict of names as it stands; later ones
    # add a few names, in place (a merge would copy the whole dict).
    if {![dict size $listing(names)]} {
	set listing(names) $names
    } else {
	dict for {name -} $names {
	    dict set listing(names) $name {}
	}
    }
    set listing(pending) [dict keys $names]
}

# ::frameview::followedFolderPending --
#	How many names of the folder followed are still to be taken in.
proc ::frameview::followedFolderPending {} {
    variable listing
    llength $listing(pending)
}

# ::frameview::takePendingNames --
#	Takes up to namesPerTurn of the names listed into the last frame of
#	each series.
proc ::frameview::takePendingNames {} {
    variable listing
    variable namesPerTurn
    set names [lrange $listing(pending) 0 $namesPerTurn-1]
    set listing(pending) [lrange $listing(pending) $namesPerTurn end]
    foreach name $names {
	lassign [seriesOfName $name] series number
	if {![dict exists $listing(highest) $series]
		|| $number > [lindex [dict get $listing(highest) $series] 0]} {
	    dict set listing(highest) $series [list $number $name]
	}
    }
}

# ::frameview::seriesOfName --
#	{series number} of a frame's file name: the series its stem and plain
#	extension, or the name itself when it is in none (number 0).
proc ::frameview::seriesOfName {name} {
    set parts [seriesName $name]
    if {$parts eq ""} {
	return [list $name 0]
    }
    lassign $parts stem digits extension
    list $stem[withoutCompression $extension] [seriesNumber $digits]
}

# ::frameview::lastModified --
#	Of the names in folder, the one modified last (the last in dictionary
#	order among those of the same second).
proc ::frameview::lastModified {folder names} {
    set newest {}
    set newestTime {}
    foreach name [lsort -dictionary $names] {
	if {[catch {file mtime [inFolder $folder $name]} time]} {
	    continue
	}
	if {$newestTime eq "" || $time >= $newestTime} {
	    set newest $name
	    set newestTime $time
	}
    }
    return $newest
}

# ::frameview::showFollowStatus --
#	The status line while following: the folder, a frame that stayed bad
#	(before the rest, which a narrow window cuts off), the frame's status
#	and its age.
proc ::frameview::showFollowStatus {} {
    variable follow
    set text "following $follow(named)"
    if {$follow(problem) ne ""} {
	append text "    $follow(problem)"
    }
    set pending [followedFolderPending]
    if {$pending} {
	append text "    reading the folder ($pending names to go)"
    }
    set file [shownFile]
    if {$file eq ""} {
	append text "    no frame yet"
    } else {
	if {![catch {file mtime $file} time]} {
	    append text "    written [ageText [expr {[clock seconds] - $time}]] ago"
	}
    }
    setStatus $text
}

# ::frameview::ageText --
#	An age in seconds as a person says it.
proc ::frameview::ageText {seconds} {
    set seconds [expr {max(0, $seconds)}]
    if {$seconds < 120} {
	return "$seconds s"
    } elseif {$seconds < 7200} {
	return "[expr {$seconds / 60}] min"
    }
    return "[expr {$seconds / 3600}] h"
}

# ::frameview::parseFollowOption --
#	Takes --follow DIR or --poll SECONDS from the command line into the
#	options dict in optionsVar; returns the arguments left.
proc ::frameview::parseFollowOption {option arguments optionsVar} {
    upvar 1 $optionsVar options
    set value [takeValue arguments $option [dict get {--follow {a folder DIR} --poll SECONDS} $option]]
    if {$option eq "--follow"} {
	dict set options follow $value
    } elseif {![string is double -strict $value] || !($value >= 0.01 && $value <= 3600)} {
	error "--poll needs seconds from 0.01 to 3600, not \"$value\""
    } else {
	dict set options poll [expr {max(10, int(round($value * 1000)))}]
    }
    return $arguments
}

# ::frameview::followProblem --
#	What makes the folder of --follow in the options one the viewer
#	cannot follow (a file, a folder it cannot read), or "". A folder not
#	there yet is none: it is waited for.
proc ::frameview::followProblem {options} {
    if {![dict exists $options follow]} {
	return {}
    }
    if {[dict get $options follow] eq ""} {
	return "--follow needs a folder DIR, not an empty name"
    }
    set folder [absolutePath [dict get $options follow]]
    if {[file exists $folder] && ![file isdirectory $folder]} {
	return "--follow: \"[dict get $options follow]\" is not a folder"
    }
    if {[file isdirectory $folder] && ![file readable $folder]} {
	return "--follow: the folder \"[dict get $options follow]\" cannot be read"
    }
    return {}
}

# ::frameview::followFromCommandLine --
#	Starts following the folder the options name, if any.
proc ::frameview::followFromCommandLine {options} {
    if {[dict exists $options follow]} {
	set interval [expr {[dict exists $options poll] ? [dict get $options poll] : {}}]
	startFollowing [dict get $options follow] $interval
    }
}
