# SPDX-License-Identifier: BSD-3-Clause
# socket.tcl --
#
#	The control socket: beamline software drives the viewer as it drives
#	adxv, by lines of text on a TCP port of the loopback interface. A
#	line is a command word and its argument, read with string commands
#	alone: nothing a client sends is ever run as Tcl. Frames asked for
#	faster than they can be read are coalesced: only the latest is read.

namespace eval ::frameview {
    # servers: the listening channels; port: the one they listen on;
    # pending: the path load_image asked for last, not read yet (wanted
    # says whether there is one); timer: the idle handler that reads it;
    # loading: a queued read is running (its dialog may serve more lines).
    variable remote
    array set remote {
	servers {} port {} pending {} wanted 0 timer {} loading 0
    }
    # Per client channel: 1 while the rest of an overlong line is dropped.
    variable remoteDropping
    array set remoteDropping {}
    # The longest line read, in bytes: a longer one is dropped.
    variable remoteLineLimit 65536
    # The port when --socket names none (adxv's).
    variable defaultSocketPort 8100
}

# ::frameview::listenOnSocket --
#	Listens on port (0: one the system picks) of 127.0.0.1, and of ::1
#	where the system has it. Returns the port; an error naming it when
#	it cannot be listened on.
proc ::frameview::listenOnSocket {port} {
    variable remote
    if {[catch {socket -server ::frameview::acceptClient -myaddr 127.0.0.1 $port} server]} {
	regsub {^couldn't open socket: } $server {} reason
	error "cannot listen on port $port: $reason"
    }
    lappend remote(servers) $server
    set port [lindex [fconfigure $server -sockname] 2]
    # IPv6 is a convenience: a system without it still has the viewer.
    if {![catch {socket -server ::frameview::acceptClient -myaddr ::1 $port} server6]} {
	lappend remote(servers) $server6
    }
    set remote(port) $port
    return $port
}

# ::frameview::closeSocket --
#	Stops listening; clients connected stay until they go.
proc ::frameview::closeSocket {} {
    variable remote
    foreach server $remote(servers) {
	catch {close $server}
    }
    set remote(servers) {}
    set remote(port) {}
}

# ::frameview::acceptClient --
#	A new client: its lines are read as they come, without blocking the
#	viewer.
proc ::frameview::acceptClient {channel address port} {
    variable remoteDropping
    # Bytes, so that what is buffered counts as the limit does; each line
    # is taken as UTF-8 once whole.
    fconfigure $channel -blocking 0 -buffering line -translation binary
    set remoteDropping($channel) 0
    chan event $channel readable [list ::frameview::readClient $channel]
}

# ::frameview::readClient --
#	Takes every whole line the client has sent. A line longer than the
#	limit is dropped, also one that never ends: what is buffered of it
#	is thrown away at the limit, and the rest up to its newline after.
#	A client that goes is closed, a line it left unfinished dropped.
proc ::frameview::readClient {channel} {
    variable remoteDropping
    variable remoteLineLimit
    while 1 {
	if {[catch {gets $channel line} length]} {
	    dropClient $channel
	    return
	}
	if {$length < 0} {
	    if {[eof $channel]} {
		dropClient $channel
		return
	    }
	    if {[chan pending input $channel] > $remoteLineLimit} {
		if {!$remoteDropping($channel)} {
		    noteLongLine
		}
		set remoteDropping($channel) 1
		# Only what is buffered, which holds no newline: the end of
		# the line, and the lines after it, are still to come.
		catch {read $channel [chan pending input $channel]}
	    }
	    return
	}
	if {[eof $channel]} {
	    # The line ended with the connection, not a newline: cut short.
	    dropClient $channel
	    return
	}
	if {$remoteDropping($channel)} {
	    set remoteDropping($channel) 0
	    continue
	}
	if {[string length $line] > $remoteLineLimit} {
	    noteLongLine
	    continue
	}
	alertsInStatus {
	    socketCommand [encoding convertfrom utf-8 [string trimright $line \r]]
	}
    }
}

proc ::frameview::noteLongLine {} {
    setStatus "socket: dropped a line longer than 64 KB"
}

proc ::frameview::dropClient {channel} {
    variable remoteDropping
    unset -nocomplain remoteDropping($channel)
    catch {close $channel}
}

# ::frameview::socketCommand --
#	Does what one line from a client asks. Unknown commands and bad
#	arguments are named in the status line and change nothing.
proc ::frameview::socketCommand {line} {
    # The command word, then the argument: the rest after one space, as
    # it is (a path may hold spaces, or start with one).
    if {![regexp {^[ \t]*([^ \t]+)(?:[ \t](.*))?$} $line -> command argument]} {
	return
    }
    set word [string trim $argument]
    switch -- $command {
	load_image {
	    if {$argument eq ""} {
		setStatus "socket: load_image needs a PATH"
		return
	    }
	    queueLoad $argument
	}
	contrast_min - contrast_max {
	    socketContrast $command $word
	}
	slabs - set_slabs {
	    socketStack $command $word
	}
	slab - set_slab {
	    socketSlab $command $word
	}
	save_image {
	    if {$argument eq ""} {
		setStatus "socket: save_image needs a PATH"
		return
	    }
	    # The frame asked for before the save is the one saved, stacked
	    # as a slabs before it asked.
	    loadQueuedNow
	    restackNow
	    if {[shownFile] eq ""} {
		setStatus "socket: save_image: no frame to save"
		return
	    }
	    # adxv's clients ask for what is on screen: the view.
	    saveView $argument
	}
	raise_window {
	    variable top
	    wm deiconify $top
	    raise $top
	}
	exit {
	    if {$word ne ""} {
		setStatus "socket: exit takes no argument, not \"[shortText $word]\""
		return
	    }
	    quit
	}
	default {
	    setStatus "socket: unknown command \"[shortText $command]\""
	}
    }
}

# ::frameview::shortText --
#	A client's text cut to fit the status line.
proc ::frameview::shortText {text} {
    if {[string length $text] > 60} {
	return "[string range $text 0 56]..."
    }
    return $text
}

# ::frameview::socketContrast --
#	contrast_min or contrast_max N: one bound of the user's window, the
#	other staying as it is.
proc ::frameview::socketContrast {command value} {
    lassign [windowBounds] min max
    if {$command eq "contrast_min"} {
	set min $value
    } else {
	set max $value
    }
    if {[parseWindow $min $max window] ne ""} {
	setStatus "socket: $command needs a whole number from -2147483648 to 2147483647, not \"[shortText $value]\""
	return
    }
    set problem [orderProblem {*}$window]
    if {$problem ne ""} {
	setStatus "socket: $command [shortText $value]: the window needs $problem"
	return
    }
    setWindow {*}$window
}

# ::frameview::socketStack --
#	slabs or set_slabs N: N frames stacked from now on (1: none).
proc ::frameview::socketStack {command value} {
    set problem [stackDepthProblem $value]
    if {$problem ne ""} {
	setStatus "socket: $command needs [shortText $problem]"
	return
    }
    # The frame asked for before is the one stacked.
    loadQueuedNow
    setStack $value
}

# ::frameview::socketSlab --
#	slab or set_slab N: frame number N of the series on screen (the
#	frame load_image asked for last), the stack starting there.
proc ::frameview::socketSlab {command value} {
    loadQueuedNow
    set problem [goToFrame $value]
    if {$problem ne ""} {
	setStatus "socket: $command: [shortText $problem]"
    }
}

# ::frameview::queueLoad --
#	load_image: path is read once the viewer is idle, unless a later
#	load_image replaces it first.
proc ::frameview::queueLoad {path} {
    variable remote
    set remote(pending) $path
    set remote(wanted) 1
    if {$remote(timer) eq "" && !$remote(loading)} {
	set remote(timer) [after idle ::frameview::loadQueued]
    }
}

# ::frameview::loadQueuedNow --
#	Reads the frame queued, if any, at once.
proc ::frameview::loadQueuedNow {} {
    variable remote
    if {$remote(timer) ne ""} {
	after cancel $remote(timer)
	loadQueued
    }
}

# ::frameview::loadQueued --
#	Opens the frame queued as the user's open would, keeping the user's
#	window; and then any queued while it was read (an error dialog
#	serves the socket while it waits).
proc ::frameview::loadQueued {} {
    variable remote
    set remote(timer) {}
    if {$remote(loading)} {
	return
    }
    set remote(loading) 1
    try {
	while {$remote(wanted)} {
	    set path $remote(pending)
	    set remote(wanted) 0
	    set remote(pending) {}
	    alertsInStatus {openFrame $path -keepWindow}
	}
    } finally {
	set remote(loading) 0
    }
}

# ::frameview::alertsInStatus --
#	Runs script in the caller's frame with every alert it raises said in
#	the status line instead: nobody may be at the screen to close a
#	dialog when a client drives the viewer, and the client's next lines
#	must not wait behind one.
proc ::frameview::alertsInStatus {script} {
    variable alertCommand
    set saved $alertCommand
    set alertCommand ::frameview::statusAlert
    try {
	uplevel 1 $script
    } finally {
	set alertCommand $saved
    }
}

# ::frameview::statusAlert --
#	An alert (tk_messageBox's options) as a message in the status line.
proc ::frameview::statusAlert {args} {
    setStatus "socket: [dict get $args -message]"
}

# ::frameview::parseSocketOption --
#	Takes --socket and the port after it, if the next argument is one,
#	into the options dict in optionsVar; returns the arguments left.
proc ::frameview::parseSocketOption {arguments optionsVar} {
    upvar 1 $optionsVar options
    variable defaultSocketPort
    set port $defaultSocketPort
    if {[regexp {^0*([1-9][0-9]{0,4})$} [lindex $arguments 0] -> digits]
	    && $digits <= 65535} {
	set port $digits
	set arguments [lrange $arguments 1 end]
    }
    dict set options socket $port
    return $arguments
}

# ::frameview::socketFromCommandLine --
#	Listens on the port the options name, if any; a port taken ends the
#	program with status 1.
proc ::frameview::socketFromCommandLine {options} {
    if {![dict exists $options socket]} {
	return
    }
    if {[catch {listenOnSocket [dict get $options socket]} message]} {
	puts stderr "frameview: $message"
	exit 1
    }
}
