# SPDX-License-Identifier: BSD-3-Clause
# socket.tcl --
#
#	The control socket: beamline software drives the viewer as it drives
#	adxv, by lines of text on a TCP port of the loopback interface. A
#	line is a command word and its argument, read with string commands
#	alone: nothing a client sends is ever run as Tcl. Only clients of the
#	viewer's own user (and of the users --socket-users names) are served:
#	any local account can reach a port on loopback. A client's lines are
#	taken a few at a time, so that a flood of them leaves the viewer
#	answering; frames and settings asked for faster than they can be
#	shown are coalesced: only the latest of each is shown.

namespace eval ::frameview {
    # servers: the listening channels; port: the one they listen on;
    # pending: the path load_image asked for last, not read yet (wanted
    # says whether there is one); stack and window: the stack depth and
    # the window {min max} asked for last, not set yet (stackWanted and
    # windowWanted); timer: the idle handler that shows them; loading: it
    # is running; users: the uids served besides the viewer's own;
    # refused: connections refused as of another user; refusal: the last
    # line refused, while the status line may still say so.
    variable remote
    array set remote {
	servers {} port {} pending {} wanted 0 stack 1 stackWanted 0
	window {} windowWanted 0 timer {} loading 0 users {} refused 0
	refusal {}
    }
    # Per client channel: 1 while the rest of an overlong line is dropped.
    variable remoteDropping
    array set remoteDropping {}
    # The clients whose further lines wait for the viewer to be idle.
    variable remotePaused
    array set remotePaused {}
    # Per client channel: the contrast bound {command value problem} held,
    # as it would cross the other bound, until the client's next bound.
    variable remoteHeld
    array set remoteHeld {}
    # Per client channel: 1 while the spot lines of a load_spots refused
    # are dropped.
    variable remoteSpotPack
    array set remoteSpotPack {}
    # Commands adxv's clients send whose meaning no documentation of adxv
    # gives: refused as not supported, rather than guessed at.
    variable unsupportedCommands {
	define_type load_spots end_of_pack box stride increment_files
	increment_slabs
    }
    # The longest line read, in bytes: a longer one is dropped.
    variable remoteLineLimit 65536
    # Lines of a client taken before the viewer's other events have a turn.
    variable remoteLinesPerTurn 16
    # Clients connected at once: each holds a file handle.
    variable remoteClientLimit 16
    # The port when --socket names none (adxv's).
    variable defaultSocketPort 8100
}

# ::frameview::listenOnSocket --
#	Listens on port (0: one the system picks) of 127.0.0.1, and of ::1
#	where the system has IPv6 on loopback. Returns the port; an error
#	naming it when it cannot be listened on, on either: a client that
#	connects to ::1 must not find another user's server there.
proc ::frameview::listenOnSocket {port} {
    variable remote
    # A port the system picked for 127.0.0.1 may be taken on ::1.
    for {set tries 0} {$tries < 5} {incr tries} {
	set servers [listenOnLoopback $port]
	if {[llength $servers]} {
	    break
	}
    }
    if {![llength $servers]} {
	error "cannot listen on a port of both 127.0.0.1 and ::1"
    }
    lappend remote(servers) {*}$servers
    set remote(port) [lindex [fconfigure [lindex $servers 0] -sockname] 2]
    return $remote(port)
}

# ::frameview::listenOnLoopback --
#	The servers on port of 127.0.0.1 and of ::1 (none there when the
#	system has no IPv6 on loopback); an empty list when port was 0 and
#	the one picked is taken on ::1, an error naming the port when it
#	cannot be listened on.
proc ::frameview::listenOnLoopback {port} {
    if {[catch {socket -server ::frameview::acceptClient -myaddr 127.0.0.1 $port} server]} {
	regsub {^couldn't open socket: } $server {} reason
	error "cannot listen on port $port: $reason"
    }
    set picked [lindex [fconfigure $server -sockname] 2]
    if {![catch {socket -server ::frameview::acceptClient -myaddr ::1 $picked} server6 options]} {
	return [list $server $server6]
    }
    lassign [dict get $options -errorcode] kind code
    if {$kind ne "POSIX" || $code in {EADDRNOTAVAIL EAFNOSUPPORT EPROTONOSUPPORT
	    ENETUNREACH EHOSTUNREACH}} {
	# No IPv6 on loopback (the address cannot even be looked up).
	return [list $server]
    }
    close $server
    if {$port == 0 && $code eq "EADDRINUSE"} {
	return {}
    }
    regsub {^couldn't open socket: } $server6 {} reason
    error "cannot listen on port $picked of ::1: $reason"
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

# ::frameview::socketServers, socketClients, refusedConnections --
#	The channels listening, the channels of the clients connected, and
#	the connections refused as of another user since the viewer started.
proc ::frameview::socketServers {} {
    variable remote
    return $remote(servers)
}
proc ::frameview::socketClients {} {
    variable remoteDropping
    return [array names remoteDropping]
}
proc ::frameview::refusedConnections {} {
    variable remote
    return $remote(refused)
}

# ::frameview::admitSocketUsers --
#	Serves the users named (--socket-users) besides the viewer's own;
#	an unknown name is an error naming it, and changes nothing.
proc ::frameview::admitSocketUsers {names} {
    variable remote
    set uids {}
    foreach name $names {
	if {[catch {userId $name} uid]} {
	    error "--socket-users: $uid"
	}
	lappend uids $uid
    }
    set remote(users) $uids
}

# ::frameview::acceptClient --
#	A new client: refused at once, with a line saying why, unless it is
#	of a user served and there is room for it; else its lines are read
#	as they come, without blocking the viewer.
proc ::frameview::acceptClient {channel address port} {
    variable remoteDropping
    # Bytes, so that what is buffered counts as the limit does; each line
    # is taken as UTF-8 once whole.
    fconfigure $channel -blocking 0 -buffering line -translation binary
    set refusal [clientRefusal $channel]
    if {$refusal ne ""} {
	catch {
	    puts $channel "frameview: refused: $refusal"
	    close $channel
	}
	return
    }
    set remoteDropping($channel) 0
    chan event $channel readable [list ::frameview::readClient $channel]
}

# ::frameview::clientRefusal --
#	Why the client on channel is not served, or "" when it is. The
#	client's user is asked of the system before any line is read; one
#	refused as of another user is counted in the status line, one the
#	system could not tell of said with the system's reason.
proc ::frameview::clientRefusal {channel} {
    variable remote
    variable remoteDropping
    variable remoteClientLimit
    if {[array size remoteDropping] >= $remoteClientLimit} {
	setStatus "socket: refused a client: $remoteClientLimit are connected already"
	return "$remoteClientLimit clients are connected already"
    }
    if {[catch {socketClientUser $channel} uid]} {
	# Not the client's doing: every client is refused until it is put right.
	setStatus "socket: refused a client: $uid"
	return $uid
    }
    if {$uid >= 0 && ($uid == [userId] || $uid in $remote(users))} {
	return ""
    }
    set count [incr remote(refused)]
    setStatus "socket: refused $count [expr {$count == 1 ? "connection" : "connections"}]\
	    from other users"
    return "this viewer serves its own user only"
}

# ::frameview::readClient --
#	Takes the whole lines the client has sent, a few at a time: with more
#	waiting, the client's next lines wait for the viewer to be idle, so
#	that keys and drawing go between. A line longer than the limit is
#	dropped, also one that never ends: what is buffered of it is thrown
#	away at the limit, and the rest up to its newline after. A client
#	that goes is closed, a line it left unfinished dropped.
proc ::frameview::readClient {channel} {
    variable remoteDropping
    variable remoteLineLimit
    variable remoteLinesPerTurn
    for {set taken 0} {$taken < $remoteLinesPerTurn} {incr taken} {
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
	    # Nothing more for now: what the lines asked for is shown.
	    queueApply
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
	    socketCommand [encoding convertfrom utf-8 [string trimright $line \r]] $channel
	}
	if {![info exists remoteDropping($channel)]} {
	    # The line ended the viewer, or the client with it.
	    return
	}
    }
    pauseClient $channel
}

# ::frameview::pauseClient, resumeClient --
#	The client's further lines wait until the viewer is idle (drawn,
#	its keys answered), then are read on: from a timer set when idle,
#	as a read's update idletasks runs idle handlers and would take them
#	inside that read, to the flood's end.
proc ::frameview::pauseClient {channel} {
    variable remotePaused
    chan event $channel readable {}
    set remotePaused($channel) [after idle [list ::frameview::resumeWhenDue $channel]]
}

proc ::frameview::resumeWhenDue {channel} {
    variable remotePaused
    set remotePaused($channel) [after 0 [list ::frameview::resumeClient $channel]]
}

proc ::frameview::resumeClient {channel} {
    variable remotePaused
    unset -nocomplain remotePaused($channel)
    chan event $channel readable [list ::frameview::readClient $channel]
    readClient $channel
}

proc ::frameview::noteLongLine {} {
    setStatus "socket: dropped a line longer than 64 KB"
}

proc ::frameview::dropClient {channel} {
    variable remoteDropping
    variable remotePaused
    variable remoteSpotPack
    if {[info exists remotePaused($channel)]} {
	after cancel $remotePaused($channel)
	unset remotePaused($channel)
    }
    unset -nocomplain remoteDropping($channel) remoteSpotPack($channel)
    catch {close $channel}
    refuseHeldBound $channel
    queueApply
}

# ::frameview::socketCommand --
#	Does what one line from a client (its channel, "" for none) asks.
#	Unknown commands and bad arguments are named in the status line and
#	change nothing. Frames, windows and stacks are shown once the viewer
#	is idle, the latest of each; a command that depends on them (slab,
#	save_image) shows them first, so that commands keep their order.
proc ::frameview::socketCommand {line {client {}}} {
    variable unsupportedCommands
    variable remoteSpotPack
    # The command word, then the argument: the rest after one space, as
    # it is (a path may hold spaces, or start with one).
    if {![regexp {^[ \t]*([^ \t]+)(?:[ \t](.*))?$} $line -> command argument]} {
	return
    }
    set word [string trim $argument]
    if {[info exists remoteSpotPack($client)]} {
	if {[spotPackLine $command $line]} {
	    return
	}
	unset remoteSpotPack($client)
    }
    switch -- $command {
	load_image {
	    if {![pathTaken $command $argument]} {
		return
	    }
	    queueLoad $argument
	}
	contrast_min - contrast_max {
	    socketContrast $command $word $client
	}
	slabs - set_slabs {
	    socketStack $command $word
	}
	slab - set_slab {
	    socketSlab $command $word
	}
	save_image {
	    if {![pathTaken $command $argument]} {
		return
	    }
	    # The frame asked for before the save is the one saved, stacked
	    # and windowed as asked before.
	    applyQueuedNow
	    readPendingNow
	    if {[shownFile] eq ""} {
		refuseLine "socket: save_image: no frame to save"
		return
	    }
	    # adxv's clients ask for what is on screen: the view.
	    saveView $argument
	}
	raise_window {
	    variable top
	    lineTaken
	    wm deiconify $top
	    raise $top
	}
	exit {
	    if {$word ne ""} {
		refuseLine "socket: exit takes no argument, not \"[shortText $word]\""
		return
	    }
	    quit
	}
	default {
	    if {$command in $unsupportedCommands} {
		refuseLine "socket: $command is not supported"
		# Its spots follow it, a line each: dropped, not each refused.
		if {$command eq "load_spots"} {
		    set remoteSpotPack($client) 1
		}
		return
	    }
	    refuseLine "socket: unknown command \"[shortText $command]\""
	}
    }
}

# ::frameview::spotPackLine --
#	Whether a line after a load_spots refused is one of its spots
#	(numbers alone) or the end_of_pack that ends them, and is dropped.
proc ::frameview::spotPackLine {command line} {
    return [expr {$command eq "end_of_pack"
	    || [regexp {^[ \t]*[-+0-9.eE]+([ \t]+[-+0-9.eE]+)*[ \t]*$} $line]}]
}

# ::frameview::refuseLine, lineTaken --
#	A line refused is said in the status line, until a line taken after
#	it: the viewer's reads of the frame on screen keep the status line's
#	message, which would say the refusal again after a good command.
proc ::frameview::refuseLine {message} {
    variable remote
    set remote(refusal) $message
    setStatus $message
}

proc ::frameview::lineTaken {} {
    variable remote
    if {$remote(refusal) ne "" && [statusMessage] eq $remote(refusal)} {
	setStatus {}
    }
    set remote(refusal) {}
}

# ::frameview::pathTaken --
#	Whether path, the argument of command, names a file: a path holds
#	no NUL character, and one cut at it would name another file.
proc ::frameview::pathTaken {command path} {
    if {$path eq ""} {
	refuseLine "socket: $command needs a PATH"
	return 0
    }
    if {[string first \0 $path] >= 0} {
	refuseLine "socket: $command: a path holds no NUL character, not\
		\"[shortText [string map {\0 \\0} $path]]\""
	return 0
    }
    lineTaken
    return 1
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
#	contrast_min or contrast_max N from client: one bound of the user's
#	window, the other staying as it is, or as a line before asked for
#	it. A bound that would cross the other is held: the client's next
#	bound is taken with it, and the pair, when it makes a window, is
#	shown (contrast_min 300, contrast_max 1000 from a window of 0 to
#	243); a held bound that the next does not make good is refused then,
#	or when the client goes.
proc ::frameview::socketContrast {command value client} {
    variable remoteHeld
    if {[parseWindow $value $value bounds] ne ""} {
	refuseLine "socket: $command needs a whole number from -2147483648 to 2147483647, not \"[shortText $value]\""
	return
    }
    set bound [lindex $bounds 0]
    if {[info exists remoteHeld($client)]} {
	lassign $remoteHeld($client) heldCommand heldBound
	if {$heldCommand ne $command} {
	    set pair [expr {$command eq "contrast_min" ? [list $bound $heldBound]
		    : [list $heldBound $bound]}]
	    if {[orderProblem {*}$pair] eq ""} {
		unset remoteHeld($client)
		takeSocketWindow $pair
		return
	    }
	}
	# Said, and left in the status line for this bound alone.
	refuseHeldBound $client
	set refused 1
    }
    set window [askedWindow]
    lset window [expr {$command eq "contrast_min" ? 0 : 1}] $bound
    set problem [orderProblem {*}$window]
    if {$problem ne ""} {
	set remoteHeld($client) [list $command $bound $problem]
	return
    }
    takeSocketWindow $window [info exists refused]
}

# ::frameview::askedWindow --
#	The window {min max} a contrast line changes: the one the lines asked
#	for last while it waits to be set, else the one on screen.
proc ::frameview::askedWindow {} {
    variable remote
    return [expr {$remote(windowWanted) ? $remote(window) : [windowBounds]}]
}

# ::frameview::takeSocketWindow --
#	The window {min max} the clients' lines asked for, set once the
#	viewer is idle; the status line's refusal kept when one was just said.
proc ::frameview::takeSocketWindow {window {keepRefusal 0}} {
    variable remote
    if {!$keepRefusal} {
	lineTaken
    }
    set remote(window) $window
    set remote(windowWanted) 1
    queueApply
}

# ::frameview::refuseHeldBound --
#	The bound client holds, if any, refused with a line: it crossed the
#	other bound when it came, and no bound of the client's made it good.
proc ::frameview::refuseHeldBound {client} {
    variable remoteHeld
    if {![info exists remoteHeld($client)]} {
	return
    }
    lassign $remoteHeld($client) command bound problem
    unset remoteHeld($client)
    refuseLine "socket: $command $bound: the window needs $problem"
}

# ::frameview::socketWindowAsked, socketWindowPending --
#	The window {min max} the clients' contrast lines asked for last
#	("" before any), and whether it still waits to be set.
proc ::frameview::socketWindowAsked {} {
    variable remote
    return $remote(window)
}
proc ::frameview::socketWindowPending {} {
    variable remote
    return $remote(windowWanted)
}

# ::frameview::socketStack --
#	slabs or set_slabs N: N frames stacked from now on (1: none).
proc ::frameview::socketStack {command value} {
    variable remote
    set problem [stackDepthProblem $value]
    if {$problem ne ""} {
	refuseLine "socket: $command needs [shortText $problem]"
	return
    }
    lineTaken
    set remote(stack) $value
    set remote(stackWanted) 1
    queueApply
}

# ::frameview::socketSlab --
#	slab or set_slab N: frame number N of the series on screen (the
#	frame load_image asked for last), the stack starting there.
proc ::frameview::socketSlab {command value} {
    applyQueuedNow
    if {[regexp {^[-+]?[0-9]+$} $value] && [scan $value %lld] < 1} {
	refuseLine "socket: $command: a frame number is at least 1, not \"[shortText $value]\""
	return
    }
    set problem [goToFrame $value]
    if {$problem ne ""} {
	refuseLine "socket: $command: [shortText $problem]"
	return
    }
    lineTaken
}

# ::frameview::readPendingNow --
#	The frame on screen read now if a new stack or window waits for the
#	viewer to be idle.
proc ::frameview::readPendingNow {} {
    restackNow
    if {[reloadPending]} {
	reloadNow
    }
}

# ::frameview::queueLoad --
#	load_image: path is read once the viewer is idle, unless a later
#	load_image replaces it first.
proc ::frameview::queueLoad {path} {
    variable remote
    set remote(pending) $path
    set remote(wanted) 1
    queueApply
}

# ::frameview::queueApply, applyWhenDue --
#	What the lines asked for is shown once the viewer is idle: from a
#	timer set when idle, as pauseClient resumes, so that a frame the
#	user opens meanwhile is read whole before a client's (a read's
#	update idletasks would run it inside that read).
proc ::frameview::queueApply {} {
    variable remote
    if {$remote(timer) eq "" && !$remote(loading)
	    && ($remote(wanted) || $remote(stackWanted) || $remote(windowWanted))} {
	set remote(timer) [after idle ::frameview::applyWhenDue]
    }
}

proc ::frameview::applyWhenDue {} {
    variable remote
    set remote(timer) [after 0 ::frameview::applyQueued]
}

# ::frameview::applyQueued --
#	Shows what the lines asked for, unless a client has more lines
#	waiting: those may ask for another frame, and each frame shown
#	would only be replaced. The client's last line taken asks again.
proc ::frameview::applyQueued {} {
    variable remote
    variable remotePaused
    set remote(timer) {}
    if {[array size remotePaused]} {
	return
    }
    applyQueuedNow
}

# ::frameview::applyQueuedNow --
#	Shows at once what the lines asked for, if anything: the stack and
#	window asked for last, then the frame, opened as the user's open
#	would, keeping the user's window; and then any asked for while it
#	was read (an error dialog serves the socket while it waits). The
#	stack and the frame are read before a command that depends on them.
proc ::frameview::applyQueuedNow {} {
    variable remote
    if {$remote(timer) ne ""} {
	after cancel $remote(timer)
	set remote(timer) {}
    }
    if {$remote(loading)} {
	return
    }
    set remote(loading) 1
    try {
	while {$remote(wanted) || $remote(stackWanted) || $remote(windowWanted)} {
	    if {$remote(stackWanted)} {
		set remote(stackWanted) 0
		alertsInStatus {setStack $remote(stack)}
	    }
	    if {$remote(windowWanted)} {
		set remote(windowWanted) 0
		alertsInStatus {setWindow {*}$remote(window)}
	    }
	    if {$remote(wanted)} {
		set path $remote(pending)
		set remote(wanted) 0
		set remote(pending) {}
		alertsInStatus {openFrame $path -keepWindow}
	    }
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

# ::frameview::socketUserNames --
#	The names of --socket-users NAME,...: a list, empty names left out;
#	an error with the usage when there are none.
proc ::frameview::socketUserNames {text} {
    set names [lsearch -all -inline -not -exact [split $text ,] {}]
    if {![llength $names]} {
	error "--socket-users needs user names NAME,..., not \"$text\"\n[usage]"
    }
    return $names
}

# ::frameview::socketFromCommandLine --
#	Listens on the port the options name, if any, for the users they
#	name too; an unknown user ends the program with status 2, a port
#	taken with status 1.
proc ::frameview::socketFromCommandLine {options} {
    if {![dict exists $options socket]} {
	return
    }
    if {[dict exists $options socketUsers]
	    && [catch {admitSocketUsers [dict get $options socketUsers]} message]} {
	printMessage $message
	exit 2
    }
    if {[catch {listenOnSocket [dict get $options socket]} message]} {
	printMessage $message
	exit 1
    }
}
